/*
 * Tests the FST layer. Keys or key/value entries go into fst::Builder, finish() writes a byte
 * image, and Image::open or fst_set_from_bytes turns that image into a readable Image. Reads then
 * go through contains, get, stream, prefix_search and fuzzy_search. The cases check CRC-32C
 * against its portable form, byte-exact images, the builder's ordering rules, random round trips,
 * damaged and truncated images, the Levenshtein automaton's state limit and results, and saving
 * and loading files. Images opened here are built ascending because the builder refuses a key
 * below the one before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/fst/detail/automaton.hpp"
#include "core/fst/detail/builder.hpp"
#include "core/fst/detail/crc32c.hpp"
#include "core/fst/detail/image.hpp"
#include "core/fst/fst.hpp"
#include "core/unicode/unicode.hpp"

namespace fst = vesk::core::fst;
using vesk::core::Error;

namespace {

// Renders bytes as lowercase two-digit hex separated by spaces, so a mismatching image prints
// readably; for example, "\x0A\xFF" gives "0a ff".
std::string hex(const std::string& s) {
    // The table is indexed by a nibble: the high nibble is c >> 4 and the low nibble is c & 15.
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// This is the inverse of hex. Any character outside 0-9 and a-f is skipped, including spaces and
// uppercase letters. Digits pair up in order, and an odd digit at the end is dropped.
std::string unhex(std::string_view h) {
    std::string out;
    // acc holds the pending high nibble, or -1 when none is pending.
    int acc = -1;
    for (char c : h) {
        int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (v < 0) continue;
        if (acc < 0) {
            acc = v;
        } else {
            out.push_back(static_cast<char>(acc * 16 + v));
            acc = -1;
        }
    }
    return out;
}

// The first byte is the version: later tests write 1 or 2 into byte 0 and read version() back.
// That makes these hand-made images version 3.
const std::string kHeader = unhex("03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

// Footer fields are written as 8 little-endian bytes; the tests write the key count and then the
// root address this way.
std::string u64le(uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// Keys go in as given, so callers must pass them ascending or insert throws.
std::string build_set_bytes(const std::vector<std::string>& keys) {
    fst::Builder b(fst::FstKind::Set);
    for (const auto& k : keys) b.insert(k);
    return b.finish();
}

std::string build_map_bytes(const std::vector<fst::Entry>& entries) {
    fst::Builder b(fst::FstKind::Map);
    for (const auto& [k, v] : entries) b.insert(k, v);
    return b.finish();
}

// Opens bytes that should be valid and records a non-fatal failure if open refuses them.
fst::Image open_ok(std::string bytes) {
    auto img = fst::Image::open(std::move(bytes));
    EXPECT_TRUE(img.has_value());
    return std::move(*img);
}

// The keys of a reference map in order, and its entries, as the builders take them.
std::pair<std::vector<std::string>, std::vector<fst::Entry>> keys_and_entries(
    const std::map<std::string, uint64_t>& ref) {
    // std::map orders std::string keys with char_traits<char>, which compares bytes as unsigned.
    // That matches the builder's order, so these vectors can be inserted directly.
    std::pair<std::vector<std::string>, std::vector<fst::Entry>> out;
    for (const auto& [k, v] : ref) {
        out.first.push_back(k);
        out.second.emplace_back(k, v);
    }
    return out;
}

// An empty prefix matches every key, so stream hands over all keys in stored order.
std::vector<std::string> all_keys(const fst::Image& img) {
    std::vector<std::string> out;
    img.stream(fst::PrefixAutomaton(""), [&](std::string_view k) { out.emplace_back(k); });
    return out;
}

}  // namespace

// ---------------------------------------------------------------- CRC-32C

TEST(Crc32c, PublishedCheckValueAndBothPathsAgree) {
    // Both the main routine and the portable routine must give the standard check value for
    // "123456789".
    EXPECT_EQ(fst::crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(fst::crc32c_portable("123456789", 9), 0xE3069283u);
    std::mt19937_64 rng(7);
    std::string data(4099, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    // Offsets that are not multiples of 8 and lengths around 8 and 64 put the start and the tail
    // of the data at many alignments.
    for (size_t off : {0, 1, 3, 7}) {
        for (size_t len : {0, 1, 7, 8, 9, 63, 64, 1000, 4090}) {
            EXPECT_EQ(fst::crc32c(data.data() + off, len), fst::crc32c_portable(data.data() + off, len));
            // Continuing a sum equals summing the whole.
            const uint32_t part = fst::crc32c(data.data() + off, len / 2);
            // The third argument continues from an earlier sum. Summing the first half and then
            // the rest must equal the portable sum of the whole.
            EXPECT_EQ(fst::crc32c(data.data() + off + len / 2, len - len / 2, part),
                      fst::crc32c_portable(data.data() + off, len));
        }
    }
}

// ------------------------------------------------------- worked images

struct Golden {
    const char* name;
    bool is_map;
    std::vector<fst::Entry> input;
    std::string expected;  // whole image except, when check is empty, the checksum
    // When this is true, expected holds all bytes including the 4-byte checksum; when false,
    // expected stops before them and only the masked-CRC check below covers them.
    bool full_checksum;
};

// Each image is a 16-byte header, then the node bytes, then the key count, the root address and a
// 4-byte checksum. The root address is the last byte of the node area: in "no keys" the nodes
// occupy 16..18 and the root is 18, and in "ab ac" they occupy 16..22 and the root is 22. The
// "empty key" image has no node bytes and root 0, 36 bytes in all.
TEST(FstBuilder, WritesTheWorkedImagesByteForByte) {
    const Golden cases[] = {
        {"no keys", false, {}, kHeader + unhex("00 00 00") + u64le(0) + u64le(18) + unhex("54 6b 2d 0f"), true},
        {"empty key", false, {{"", 0}}, kHeader + u64le(1) + u64le(0) + unhex("c4 67 95 36"), true},
        // clang-format off
        {"ab ac", false, {{"ab", 0}, {"ac", 0}},
         kHeader + unhex("00 00 63 62 10 02 c5") + u64le(2) + u64le(22) + unhex("6d d0 c3 36"), true},
        {"a=1 ab=2", true, {{"a", 1}, {"ab", 2}},
         kHeader + unhex("00 01 00 62 11 41 01 01 11 85") + u64le(2) + u64le(25) + unhex("6f 46 f4 b7"), true},
        {"ab cb", false, {{"ab", 0}, {"cb", 0}},
         kHeader + unhex("00 10 9a 01 01 63 61 10 02") + u64le(2) + u64le(24), false},
        {"cat cats dog", false, {{"cat", 0}, {"cats", 0}, {"dog", 0}},
         kHeader + unhex("00 73 10 41 c1 c5 00 10 97 c4 01 05 64 63 10 02") + u64le(3) + u64le(31), false},
        {"a=5 ab=3", true, {{"a", 5}, {"ab", 3}},
         kHeader + unhex("02 00 00 62 11 41 03 01 11 85") + u64le(2) + u64le(25), false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got;
        if (c.is_map) {
            got = build_map_bytes(c.input);
        } else {
            std::vector<std::string> keys;
            for (const auto& e : c.input) keys.push_back(e.first);
            got = build_set_bytes(keys);
        }
        if (c.full_checksum) {
            EXPECT_EQ(hex(got), hex(c.expected));
        } else {
            // ASSERT here so that the substr below never reaches past the end.
            ASSERT_EQ(got.size(), c.expected.size() + 4);
            EXPECT_EQ(hex(got.substr(0, c.expected.size())), hex(c.expected));
        }
        // Whichever way the checksum was given, it is the masked CRC-32C of the rest.
        const uint32_t stored = static_cast<uint8_t>(got[got.size() - 4]) |
                                static_cast<uint8_t>(got[got.size() - 3]) << 8 |
                                static_cast<uint8_t>(got[got.size() - 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(got[got.size() - 1])) << 24;
        // The last four bytes, read little-endian, must be mask_crc of the CRC-32C of everything
        // before them.
        EXPECT_EQ(stored, fst::mask_crc(fst::crc32c(got.data(), got.size() - 4)));
    }
    // The "ab cb" image is 16 + 9 + 8 + 8 = 41 bytes before the checksum, and 45 with it.
    EXPECT_EQ(build_set_bytes({"ab", "cb"}).size(), 45u);
}

TEST(FstReader, ReadsTheWorkedImages) {
    auto m = open_ok(build_map_bytes({{"a", 5}, {"ab", 3}}));
    EXPECT_EQ(m.get("a"), 5u);
    EXPECT_EQ(m.get("ab"), 3u);
    EXPECT_EQ(m.get("b"), std::nullopt);
    // No empty key was inserted, so an empty lookup misses even though the root exists.
    EXPECT_EQ(m.get(""), std::nullopt);
    auto m2 = open_ok(build_map_bytes({{"a", 1}, {"ab", 2}}));
    EXPECT_EQ(m2.get("a"), 1u);
    EXPECT_EQ(m2.get("ab"), 2u);

    auto s = open_ok(build_set_bytes({"cat", "cats", "dog"}));
    EXPECT_TRUE(s.contains("cat"));
    EXPECT_TRUE(s.contains("cats"));
    EXPECT_TRUE(s.contains("dog"));
    // Prefixes ("c", "ca", "do") and extensions ("catss", "dogs") of stored keys are absent: a key
    // must end exactly at a final state.
    for (const char* k : {"", "c", "ca", "catss", "do", "dogs", "x"}) EXPECT_FALSE(s.contains(k)) << k;
    EXPECT_EQ(all_keys(s), (std::vector<std::string>{"cat", "cats", "dog"}));
    EXPECT_TRUE(s.validate());

    // An image with no keys opens, streams nothing and validates.
    auto empty = open_ok(build_set_bytes({}));
    EXPECT_FALSE(empty.contains(""));
    EXPECT_TRUE(all_keys(empty).empty());
    EXPECT_TRUE(empty.validate());

    // Only the empty key is stored, so the root itself is final and "a" has no transition.
    auto only_empty = open_ok(build_set_bytes({""}));
    EXPECT_TRUE(only_empty.contains(""));
    EXPECT_FALSE(only_empty.contains("a"));
    EXPECT_EQ(all_keys(only_empty), std::vector<std::string>{""});
    EXPECT_TRUE(only_empty.validate());
}

TEST(FstBuilder, NodeKindsForUncommonInputsAndWideNodes) {
    // 'Q' is not a common input: its byte sits just below the state byte.
    std::string q = build_set_bytes({"Q"});
    // substr(16, ...) skips the header, so these bytes are the start of the node area.
    EXPECT_EQ(hex(q.substr(16, 4)), "00 10 51 80");
    // Q reached through a one-transition-to-the-preceding-node: "xQ" then "yQ"
    // shares the Q node; the first root edge chain writes the input byte too.
    std::string qq = build_set_bytes({"QQ"});
    EXPECT_EQ(hex(qq.substr(16, 5)), "00 10 51 80 51");
    // Byte 21 is the one right after the five compared above.
    EXPECT_EQ(static_cast<uint8_t>(qq[21]), 0xC0);

    // The counts straddle 32/33, 63/64 and 255/256, the points where the layout checked below
    // changes.
    for (int n : {32, 33, 63, 64, 255, 256}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys;
        for (int b = 0; b < n; ++b) keys.push_back(std::string(1, static_cast<char>(b)));
        std::string img = build_set_bytes(keys);
        // The footer is 20 bytes (8 count, 8 root, 4 checksum), so the byte just before it is the
        // root's last byte, which holds its state.
        const size_t root = img.size() - 20 - 1;  // the root is the last node written
        const uint8_t state = static_cast<uint8_t>(img[root]);
        // Up to 63 transitions the count fits in the state byte. Above that the state is 0 and the
        // count sits in the byte before it, with 256 written as 1.
        if (n <= 63) {
            EXPECT_EQ(state, n);
        } else {
            EXPECT_EQ(state, 0);
            EXPECT_EQ(static_cast<uint8_t>(img[root - 1]), n == 256 ? 1 : n);
        }
        // All targets are the empty final node: deltas of one byte, an index past 32.
        const size_t node_size = 1 + (n > 63 ? 1 : 0) + 1 + (n > 32 ? 256 : 0) + n + n;
        EXPECT_EQ(img.size(), 16 + node_size + 20);
        auto opened = open_ok(img);
        EXPECT_TRUE(opened.validate());
        // Only single bytes below n were inserted, so every other byte must miss.
        for (int b = 0; b < 256; ++b) EXPECT_EQ(opened.contains(std::string(1, static_cast<char>(b))), b < n);
        // Keys were built from byte 0 upward, which is already stored order.
        EXPECT_EQ(all_keys(opened), keys);
    }
}

TEST(FstReader, NodesOfEveryWidthAnswerEveryByte) {
    // A lookup reads a node's inputs whole words at a time, past the last input
    // into the node's own size and state bytes and, at the root, the footer:
    // none of those bytes may pass for an input.
    for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::map<std::string, uint64_t> ref;
        // 97 is odd and so coprime to 256, so i from 0 to 39 gives 40 distinct bytes scattered
        // over the range: 3, 100, 197, 38, ...
        for (int i = 0; i < n; ++i) ref[std::string(1, static_cast<char>((i * 97 + 3) % 256))] = 1000 + i;
        const auto [keys, entries] = keys_and_entries(ref);
        auto set = open_ok(build_set_bytes(keys));
        auto map = open_ok(build_map_bytes(entries));
        for (int b = 0; b < 256; ++b) {
            const std::string key(1, static_cast<char>(b));
            const auto it = ref.find(key);
            EXPECT_EQ(set.contains(key), it != ref.end()) << b;
            // For a miss the map must give nullopt; for a hit it must give the exact value.
            EXPECT_EQ(map.get(key), it == ref.end() ? std::nullopt : std::optional<uint64_t>(it->second)) << b;
        }
    }
}

// ------------------------------------------------------- builder input rules

TEST(FstBuilder, RefusesOutOfOrderAndRepeatedMapKeys) {
    fst::Builder set(fst::FstKind::Set);
    set.insert("b");
    // A set drops a repeat of the last key; key_count stays 1.
    set.insert("b");  // tolerated and ignored
    EXPECT_EQ(set.key_count(), 1u);
    // "a" sorts below the last key "b", so the set refuses it.
    EXPECT_THROW(set.insert("a"), Error);
    set.insert("c");  // a refusal records nothing of the key
    // The refused "a" left no trace, so the count is 2 and all_keys shows only b and c.
    EXPECT_EQ(set.key_count(), 2u);
    auto img = open_ok(set.finish());
    EXPECT_EQ(all_keys(img), (std::vector<std::string>{"b", "c"}));

    fst::Builder map(fst::FstKind::Map);
    map.insert("a", 1);
    try {
        map.insert("a", 2);
        FAIL() << "repeat accepted";
    } catch (const Error& e) {
        // A repeated map key is refused with only the generic "FST error" text.
        EXPECT_EQ(e.text(), "FST error");
    }
    // Bytes compare unsigned: 0xC3 sorts after 'z'.
    fst::Builder order(fst::FstKind::Set);
    order.insert("z");
    // 0xC3 is 195 as an unsigned byte, above 'z' at 122, so the builder accepts it after "z".
    EXPECT_NO_THROW(order.insert("\xC3\xA9"));
}

// Keys in any order, against the rule stated with whole-key comparisons: a
// key below the last accepted one is refused, an equal one is ignored by a
// set and refused by a map, and a refusal keeps nothing (a map's values come
// back exact). The alphabet makes prefixes, repeats, the empty key and bytes
// above 0x7F frequent.
TEST(FstBuilder, AcceptsExactlyTheKeysAboveThePreviousOne) {
    // The alphabet holds NUL, plus 0x7F, 0x80 and 0xFF, where signed and unsigned byte order would
    // disagree.
    const std::string alphabet[] = {std::string(1, '\0'), "a", "b", "\x7F", "\x80", "\xFF"};
    std::mt19937_64 rng(39);
    for (int round = 0; round < 400; ++round) {
        const bool map = round % 2 == 1;
        fst::Builder b(map ? fst::FstKind::Map : fst::FstKind::Set);
        std::optional<std::string> last;
        std::vector<std::pair<std::string, uint64_t>> accepted;
        for (int n = 0; n < 12; ++n) {
            std::string key;
            for (size_t len = rng() % 4; len > 0; --len) key += alphabet[rng() % 6];
            // Cutting the last key gives a proper prefix, which sorts below it, or the whole key,
            // which is a repeat.
            if (last && rng() % 3 == 0) key = last->substr(0, rng() % (last->size() + 1));  // a prefix or a repeat
            // Appending to the last key sorts above it, unless the appended part is empty, which
            // makes a repeat.
            if (last && rng() % 3 == 0) key = *last + key;                                  // an extension
            const uint64_t value = map && rng() % 4 != 0 ? rng() % 1000 : 0;
            // std::string comparison goes through char_traits<char>, which compares bytes as
            // unsigned, the same rule the builder applies.
            const bool refused = last && (key < *last || (key == *last && map));
            const bool ignored = last && key == *last && !map;
            bool threw = false;
            try {
                b.insert(key, value);
            } catch (const Error& e) {
                threw = true;
                EXPECT_EQ(e.text(), "FST error");
            }
            // ASSERT ends the round at the first disagreement, because every later step depends on
            // the builder's state.
            ASSERT_EQ(threw, refused) << round << " " << n;
            if (!refused && !ignored) {
                accepted.emplace_back(key, value);
                last = key;
            }
            // Ignored repeats and refused keys add nothing to key_count.
            ASSERT_EQ(b.key_count(), accepted.size());
        }
        auto img = open_ok(b.finish());
        std::vector<std::string> keys;
        for (const auto& [k, v] : accepted) {
            keys.push_back(k);
            if (map) {
                EXPECT_EQ(img.get(k), v) << round;
            }
        }
        EXPECT_EQ(all_keys(img), keys) << round;
    }
}

TEST(FstSetService, BuildSortsDeduplicatesAndMapKeepsFirstPair) {
    std::vector<std::string> owned = {"b", "a", "b", "Zebra", "apple"};
    std::vector<std::string_view> views(owned.begin(), owned.end());
    auto img = fst::build_set(views);
    EXPECT_EQ(img.key_count(), 4u);
    // "Zebra" comes first because 'Z' (90) sorts below 'a' (97); build_set sorted the views and
    // dropped the second "b".
    EXPECT_EQ(fst::prefix_search(img, ""), (std::vector<std::string>{"Zebra", "a", "apple", "b"}));
    EXPECT_EQ(fst::prefix_search(img, "a"), (std::vector<std::string>{"a", "apple"}));
    EXPECT_TRUE(fst::prefix_search(img, "q").empty());

    // For a repeated key the first pair wins: "a" keeps 1, not 2.
    auto m = fst::build_map({{"a", 1}, {"b", 7}, {"a", 2}});
    EXPECT_EQ(m.key_count(), 2u);
    EXPECT_EQ(m.get("a"), 1u);
    EXPECT_EQ(m.get("b"), 7u);

    std::vector<fst::Entry> e = {{"b", 1}, {"a", 9}, {"b", 0}, {"a", 3}, {"", 5}};
    // Entries are ordered by key, and equal keys keep their input order; for example, {"a",9}
    // stays ahead of {"a",3}.
    fst::sort_key_value_entries(e);
    EXPECT_EQ(e, (std::vector<fst::Entry>{{"", 5}, {"a", 9}, {"a", 3}, {"b", 1}, {"b", 0}}));
}

// ------------------------------------------------------------ round trips

TEST(FstRoundTrip, RandomSetsAndMapsReadBackExactly) {
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, uint64_t> ref;
        // Small alphabets of 4 or 40 byte values give many shared prefixes; 256 covers every byte
        // value.
        const int alphabet = (round % 3 == 0) ? 256 : (round % 3 == 1) ? 4 : 40;
        const int count = static_cast<int>(rng() % 400);
        for (int i = 0; i < count; ++i) {
            std::string k;
            const int len = static_cast<int>(rng() % 7);
            for (int j = 0; j < len; ++j) k.push_back(static_cast<char>(rng() % alphabet));
            uint64_t v;
            // Values include zero, small numbers, values near UINT64_MAX and random bit widths, so
            // outputs of every size are stored.
            switch (rng() % 4) {
                case 0: v = 0; break;
                case 1: v = rng() % 300; break;
                case 2: v = UINT64_MAX - rng() % 3; break;
                default: v = rng() >> (rng() % 64); break;
            }
            ref[k] = v;
        }
        // The 256 keys "\x01" + b give one node with all 256 transitions. Their values b *
        // 0x0101010101 differ in several bytes.
        if (round % 5 == 0) {  // a node with every byte value below one prefix
            for (int b = 0; b < 256; ++b) ref[std::string("\x01") + static_cast<char>(b)] = b * 0x0101010101ull;
        }
        const auto [keys, entries] = keys_and_entries(ref);
        auto set = open_ok(build_set_bytes(keys));
        auto map = open_ok(build_map_bytes(entries));
        EXPECT_EQ(set.key_count(), keys.size());
        EXPECT_EQ(map.key_count(), keys.size());
        EXPECT_TRUE(set.validate());
        EXPECT_TRUE(map.validate());
        EXPECT_EQ(all_keys(set), keys);
        EXPECT_EQ(all_keys(map), keys);
        for (const auto& [k, v] : ref) {
            EXPECT_TRUE(set.contains(k));
            EXPECT_EQ(map.get(k), v);
        }
        // Probes are up to 7 bytes long, one more than any stored key, so many of them miss.
        for (int i = 0; i < 300; ++i) {
            std::string k;
            const int len = static_cast<int>(rng() % 8);
            for (int j = 0; j < len; ++j) k.push_back(static_cast<char>(rng() % alphabet));
            const bool in = ref.count(k) > 0;
            EXPECT_EQ(set.contains(k), in);
            EXPECT_EQ(map.get(k).has_value(), in);
        }
        // The same input always gives the same bytes.
        EXPECT_EQ(build_map_bytes(entries), map.bytes());
    }
}

TEST(FstRoundTrip, ForeignLayoutWithoutIndexOrWithScrambledIndexReads) {
    std::vector<std::string> keys;
    // There are 100 keys "k" + even byte from 0 to 198, so the node after 'k' has 100 transitions,
    // more than 32, and carries a 256-byte index.
    for (int b = 0; b < 200; b += 2) keys.push_back(std::string("k") + static_cast<char>(b));
    std::string img = build_set_bytes(keys);
    // Find the 256-byte index: the node with 100 transitions sits right below the root.
    auto opened = open_ok(img);
    fst::ImageNode root = opened.node(opened.root());
    // The root has the single transition 'k', and its target is that wide node.
    fst::ImageNode wide = opened.node(opened.transition(root, 0).target);
    ASSERT_TRUE(wide.has_index);
    std::string scrambled = img;
    // Overwriting the index with (b * 7) % 256 must not change any answer, and validate still
    // passes.
    for (int b = 0; b < 256; ++b) scrambled[wide.index_lo + b] = static_cast<char>((b * 7) % 256);
    auto s = open_ok(scrambled);
    EXPECT_TRUE(s.validate());
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(s.contains(std::string("k") + static_cast<char>(b)), b < 200 && b % 2 == 0) << b;

    // Version 1 has no index for wide nodes: the same nodes without it read alike.
    std::string v1 =
        img.substr(0, wide.index_lo) + img.substr(wide.index_lo + 256, img.size() - 4 - wide.index_lo - 256);
    v1[0] = 1;
    // Addresses above the removed index move down by 256.
    const uint64_t new_root = opened.root() - 256;
    v1.replace(v1.size() - 8, 8, u64le(new_root));
    auto o1 = open_ok(v1);
    EXPECT_EQ(o1.version(), 1u);
    // A version-1 image has no checksum field, so none is reported.
    EXPECT_FALSE(o1.checksum().has_value());
    EXPECT_TRUE(o1.validate());
    EXPECT_EQ(all_keys(o1), keys);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(o1.contains(std::string("k") + static_cast<char>(b)), b < 200 && b % 2 == 0);
}

// ------------------------------------------------------------ damaged images

TEST(FstOpen, HeaderFooterAndRootRules) {
    const std::string good = build_set_bytes({"ab", "ac"});
    EXPECT_TRUE(fst::Image::open(good).has_value());
    // An empty image and one of 35 zero bytes are refused; the smallest image opened in these
    // tests, the "empty key" one, is 36 bytes.
    EXPECT_FALSE(fst::Image::open("").has_value());
    EXPECT_FALSE(fst::Image::open(std::string(35, '\0')).has_value());
    // Versions 0, 4 and 255 are refused; the builder writes 3.
    for (uint8_t v : {0, 4, 255}) {
        std::string b = good;
        b[0] = static_cast<char>(v);
        EXPECT_FALSE(fst::Image::open(b).has_value()) << int(v);
    }
    // Root 0 only in a version-3 image of exactly 36 bytes.
    std::string root0 = good;
    // The root address is the 8 bytes that end 4 bytes before the end, just ahead of the checksum.
    root0.replace(root0.size() - 12, 8, u64le(0));
    EXPECT_FALSE(fst::Image::open(root0).has_value());
    std::string only_empty = build_set_bytes({""});
    EXPECT_TRUE(fst::Image::open(only_empty).has_value());
    // 32 bytes kept plus 4 zeros keep the length at 36 while the version byte becomes 2.
    std::string v2 = only_empty.substr(0, 32) + std::string(4, '\0');
    v2[0] = 2;  // key count 1, root 0 now in the last 16 bytes of a 36-byte version-2 image
    // Bytes 20..27 take the count and 28..35 the root, a footer with no checksum.
    v2.replace(20, 16, u64le(1) + u64le(0));
    EXPECT_FALSE(fst::Image::open(v2).has_value());
    // A checksum that does not match is kept but never compared.
    std::string bad_crc = good;
    // The XOR flips bits in the last checksum byte only.
    bad_crc.back() ^= 0x55;
    EXPECT_TRUE(fst::Image::open(bad_crc).has_value());
    EXPECT_NO_THROW(fst::fst_set_from_bytes(bad_crc));
}

TEST(FstDamage, CraftedNodesAreRefusedByTheStructuralCheck) {
    // The checksum is four zero bytes; open never compares it, so it does not affect these cases.
    auto image = [](const std::string& nodes, uint64_t count, uint64_t root) {
        return kHeader + nodes + u64le(count) + u64le(root) + std::string(4, '\0');
    };
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"root beyond the node area", image(unhex("00 00 00"), 0, 40)},
        {"root inside the header", image(unhex("00 00 00"), 0, 5)},
        {"output pack size 9", image(unhex("00 19 85"), 1, 18)},
        {"output pack size 15", image(unhex("00 1f 85"), 1, 18)},
        {"delta pack size 0", image(unhex("00 00 85"), 1, 18)},
        {"delta pack size 9", image(unhex("00 90 85"), 1, 18)},
        {"delta reaching into the header", image(unhex("00 00 00 05 10 85"), 1, 21)},
        {"one-prev node with nothing below it", image(unhex("c5"), 1, 16)},
        {"count byte claims more than the area", image(unhex("ff 10 ff 00"), 255, 19)},
        {"inputs not ascending", image(unhex("00 00 62 63 10 02"), 2, 21)},
        {"key count larger than the keys", image(unhex("00 10 85"), 2, 18)},
        {"key count smaller than the keys", image(unhex("00 00 63 62 10 02"), 1, 21)},
        {"root 0 with key count 2", kHeader + u64le(2) + u64le(0) + std::string(4, '\0')},
    };
    // fst_set_from_bytes must refuse every case, with the load prefix in front of the generic
    // text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fst::fst_set_from_bytes(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "FST load error: FST error");
        }
        // Accepted by the open step or not, lookups and streams stay in bounds
        // and report damage as an error, never as a crash.
        if (auto img = fst::Image::open(c.bytes)) {
            try {
                (void)img->contains("ab");
                (void)all_keys(*img);
            } catch (const Error& e) {
                // Read errors carry the bare "FST error" text, without the load prefix.
                EXPECT_EQ(e.text(), "FST error");
            }
        }
    }
    // The sanity case of the helper: a well-formed hand-made image passes.
    EXPECT_NO_THROW(fst::fst_set_from_bytes(image(unhex("00 10 85"), 1, 18)));
}

TEST(FstDamage, ExplodingGraphIsBoundedByTheFooterCount) {
    // 40 nodes, each with two transitions (a, b) to the node below: 2^40 keys
    // from a few hundred bytes, with a footer that claims only 10.
    std::string nodes = unhex("00 00 00");  // address 18: non-final, no transitions... made final below
    nodes[2] = static_cast<char>(0x40);     // final, no transitions
    // prev is the address of the node below, starting at the final node at 18.
    uint64_t prev = 18;
    for (int i = 0; i < 40; ++i) {
        // first is where this node's six bytes start. The first node starts at 19 with prev 18, so
        // d = 1; prev becomes 24, the next node starts at 25, and d stays 1 throughout.
        const uint64_t first = 16 + nodes.size();
        const uint8_t d = static_cast<uint8_t>(first - prev);
        nodes += std::string{static_cast<char>(d), static_cast<char>(d), 'b', 'a', 0x10, 0x02};
        // As in the worked images, each node's address is its last byte, first + 5.
        prev = first + 5;
    }
    // The footer claims 10 keys, while the graph holds 2^40 of them.
    std::string bytes = kHeader + nodes + u64le(10) + u64le(prev) + std::string(4, '\0');
    auto img = fst::Image::open(bytes);
    ASSERT_TRUE(img.has_value());
    EXPECT_FALSE(img->validate());  // 2^40 keys, not 10
    size_t seen = 0;
    try {
        // The stream throws after handing over exactly the footer's count, so it never walks the
        // 2^40 paths.
        img->stream(fst::PrefixAutomaton(""), [&](std::string_view) { ++seen; });
        ADD_FAILURE() << "stream ran to the end";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "FST error");
    }
    EXPECT_EQ(seen, 10u);
    // With the true count the structure is sound (the count fits in u64).
    std::string honest = kHeader + nodes + u64le(uint64_t{1} << 40) + u64le(prev) + std::string(4, '\0');
    EXPECT_TRUE(fst::Image::open(honest)->validate());
}

TEST(FstDamage, EveryTruncationAndByteFlipIsHandled) {
    std::vector<fst::Entry> entries;
    // Each key's value is its byte length times 1000.
    for (const char* k : {"", "a", "ab", "abc", "b", "ba", "zz", "\xC3\xA9t\xC3\xA9", "Q"})
        entries.emplace_back(k, std::string_view(k).size() * 1000);
    // The 40 keys "w" + byte give a node with more than 32 transitions, so the image also holds an
    // index.
    for (int b = 0; b < 40; ++b) entries.emplace_back(std::string("w") + static_cast<char>(b + 60), b);
    // Sorting is needed because build_map_bytes inserts in the given order and the builder refuses
    // a key below the previous one.
    std::sort(entries.begin(), entries.end());
    const std::string good = build_map_bytes(entries);
    EXPECT_NO_THROW(fst::fst_set_from_bytes(good));

    // Each damaged image is either refused with the load text or accepted, and then every read
    // completes and the stream yields key_count keys.
    auto exercise = [](const std::string& bytes) {
        std::optional<fst::Image> opened;
        try {
            opened.emplace(fst::fst_set_from_bytes(bytes));
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "FST load error: FST error");
            return;
        }
        // Accepted: every operation completes without reporting damage.
        const fst::Image& img = *opened;
        (void)img.contains("abc");
        (void)img.get("ba");
        auto keys = all_keys(img);
        EXPECT_EQ(keys.size(), img.key_count());
        (void)fst::fuzzy_search(img, "ab", 2);
    };
    // Every proper prefix length is tried, from 0 to size - 1.
    for (size_t len = 0; len < good.size(); ++len) exercise(good.substr(0, len));
    for (size_t pos = 0; pos < good.size(); ++pos) {
        // For each byte, the low bit, a middle bit, the high bit and all bits are flipped in turn.
        for (uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
            std::string b = good;
            b[pos] = static_cast<char>(b[pos] ^ mask);
            exercise(b);
        }
    }
}

// ------------------------------------------------------- Levenshtein automaton

namespace {

// decode_next advances i past each UTF-8 sequence, giving one code point per character.
std::u32string u32(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) out.push_back(vesk::core::unicode::decode_next(s.data(), s.size(), i));
    return out;
}

// The counting rule evaluated literally: whole rows of n + 1 entries, every
// position, no band and no shortcut. Stops once past `stop`.
uint64_t reference_count(const std::u32string& q, uint32_t d, uint64_t stop) {
    const size_t n = q.size();
    // One row of the edit-distance table after reading x, with every entry capped at d + 1. For
    // example, q = "ab", d = 1 and the start row [0,1,2] read 'a' give [1,0,1].
    auto succ = [&](const std::vector<uint64_t>& r, char32_t x) {
        std::vector<uint64_t> o(n + 1);
        o[0] = r[0] + 1;
        for (size_t i = 1; i <= n; ++i) {
            uint64_t v = std::min({o[i - 1] + 1, r[i] + 1, r[i - 1] + (q[i - 1] == x ? 0 : 1)});
            o[i] = std::min<uint64_t>(v, uint64_t{d} + 1);
        }
        return o;
    };
    // A row stays live while some entry is at most d.
    auto live = [&](const std::vector<uint64_t>& r) { return *std::min_element(r.begin(), r.end()) <= d; };
    // seen removes duplicate rows, and queue visits them breadth first.
    std::map<std::vector<uint64_t>, int> seen;
    std::vector<std::vector<uint64_t>> queue;
    std::vector<uint64_t> start(n + 1);
    for (size_t i = 0; i <= n; ++i) start[i] = i;
    uint64_t count = 0;
    auto add = [&](const std::vector<uint64_t>& r) {
        if (seen.emplace(r, 0).second) {
            queue.push_back(r);
            ++count;
        }
    };
    add(start);
    // The walk stops once count passes stop, so the result is exact only up to stop; anything
    // above only tells that the limit is exceeded.
    for (size_t s = 0; s < queue.size() && count <= stop; ++s) {
        const auto r = queue[s];
        // 0xFFFFFFFF equals no code point of q, so m is the row reached on any non-matching
        // character.
        auto m = succ(r, 0xFFFFFFFF);
        if (live(m)) {
            add(m);
            // A live mismatch row adds 18 to the count beyond the row itself.
            count += 18;
        }
        for (size_t i = 0; i < n; ++i) {
            // Only characters of q at positions whose entry is within d are tried as inputs.
            if (r[i] > d) continue;
            auto t = succ(r, q[i]);
            if (!live(t)) continue;
            add(t);
            // Adds utf8_len - 1 per transition: 0 for ASCII, 1 for a 2-byte character, 3 for a
            // 4-byte one.
            count += vesk::core::unicode::utf8_len(q[i]) - 1;
        }
    }
    return count;
}

const char* kLimitText = "Levenshtein automaton error: Levenshtein automaton exceeds size limit of 10000 states";

}  // namespace

TEST(Levenshtein, StateCountFollowsTheRuleOnRandomQueries) {
    std::mt19937 rng(99);
    const std::vector<std::string> alphabet = {"a", "b", "c", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (int round = 0; round < 300; ++round) {
        std::string q;
        const int len = static_cast<int>(rng() % 7);
        for (int i = 0; i < len; ++i) q += alphabet[rng() % alphabet.size()];
        const uint32_t d = rng() % 4;
        const auto uq = u32(q);
        const uint64_t want = reference_count(uq, d, 10000);
        SCOPED_TRACE(q + " d=" + std::to_string(d) + " want=" + std::to_string(want));
        // Above 10000 counted states the constructor must throw; otherwise its count must equal
        // the reference.
        if (want > 10000) {
            EXPECT_THROW(fst::LevenshteinAutomaton(uq, d), Error);
        } else {
            fst::LevenshteinAutomaton a(uq, d);
            EXPECT_EQ(a.counted_states(), want);
        }
    }
}

TEST(Levenshtein, SizeLimitBoundaries) {
    // An empty query counts 19 per unit of d plus the start row; for example, d = 7 gives 134.
    for (uint32_t d : {0u, 1u, 2u, 7u}) EXPECT_EQ(fst::LevenshteinAutomaton(U"", d).counted_states(), 19u * d + 1);
    // 19 * 526 + 1 = 9995 stays under the limit; d = 527 would give 10014.
    EXPECT_EQ(fst::LevenshteinAutomaton(U"", 526).counted_states(), 9995u);
    struct Refused {
        std::u32string q;
        uint32_t d;
    } refused[] = {{U"", 527}, {U"", UINT32_MAX}, {std::u32string(10000, U'a'), 0}, {U"abc", 1u << 31}};
    for (const auto& r : refused) {
        try {
            fst::LevenshteinAutomaton a(r.q, r.d);
            ADD_FAILURE() << "accepted d=" << r.d;
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), kLimitText);
        }
    }
    // Exactly at the limit: 9,999 ASCII characters at distance 0 give 10,000 rows.
    EXPECT_EQ(fst::LevenshteinAutomaton(std::u32string(9999, U'a'), 0).counted_states(), 10000u);
    // A query that passes the up-front bound but grows past the limit while built.
    std::u32string mixed;
    for (int i = 0; i < 60; ++i) mixed += (i % 2) ? U'\U0001F600' : U'x';
    // The up-front bound passes, yet building the automaton throws once its count grows past the
    // limit.
    EXPECT_LE(fst::levenshtein_state_lower_bound(mixed.size(), 40), 10000u);
    EXPECT_THROW(fst::LevenshteinAutomaton(mixed, 40), Error);
}

TEST(Levenshtein, FuzzySearchFindsExactlyTheKeysWithinDistance) {
    std::mt19937 rng(4242);
    const std::vector<std::string> alphabet = {"a", "b", "c", "d", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    auto word = [&](int max_len) {
        std::string w;
        const int len = static_cast<int>(rng() % (max_len + 1));
        for (int i = 0; i < len; ++i) w += alphabet[rng() % alphabet.size()];
        return w;
    };
    for (int round = 0; round < 25; ++round) {
        std::set<std::string> words;
        for (int i = 0; i < 300; ++i) words.insert(word(6));
        std::vector<std::string_view> views(words.begin(), words.end());
        auto img = fst::build_set(views);
        for (int k = 0; k < 10; ++k) {
            const std::string q = word(5);
            const uint32_t d = rng() % 4;
            std::vector<fst::FuzzyHit> want;
            for (const auto& w : words) {
                // The expected hits come from computing the distance to every word directly.
                const uint32_t dist = fst::levenshtein_distance(u32(q), u32(w));
                if (dist <= d) want.push_back({w, dist});
            }
            // words is a std::set, so stable_sort keeps hits of equal rank in key order.
            std::stable_sort(want.begin(), want.end(), fst::compare_fuzzy_hits);
            auto got = fst::fuzzy_search(img, q, d);
            ASSERT_EQ(got.size(), want.size()) << q << " d=" << d;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].key, want[i].key);
                EXPECT_EQ(got[i].distance, want[i].distance);
            }
        }
    }
    auto km = fst::build_set({"kitten", "mitten"});
    auto h0 = fst::fuzzy_search(km, "kitten", 0);
    ASSERT_EQ(h0.size(), 1u);
    EXPECT_EQ(h0[0].key, "kitten");
    auto h1 = fst::fuzzy_search(km, "kitten", 1);
    ASSERT_EQ(h1.size(), 2u);
    // "kitten", at distance 0, comes first, and "mitten" follows at distance 1.
    EXPECT_EQ(h1[1].key, "mitten");
    EXPECT_EQ(h1[1].distance, 1u);
}

TEST(Levenshtein, InvalidUtf8KeysAreNeverAccepted) {
    // Keys that are not well-formed UTF-8 (a lone continuation byte, an
    // overlong form, a surrogate, a value past U+10FFFF) stay out of fuzzy
    // results even when their byte length is within the distance.
    std::vector<std::string> keys = {"a", "a\x80", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3\xA9"};
    std::sort(keys.begin(), keys.end());
    std::vector<std::string_view> views(keys.begin(), keys.end());
    auto img = fst::build_set(views);
    auto hits = fst::fuzzy_search(img, "", 1);
    std::vector<std::string> got;
    for (auto& h : hits) got.push_back(h.key);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "\xC3\xA9"}));
    // prefix_search also leaves out the keys that are not well-formed UTF-8.
    EXPECT_EQ(fst::prefix_search(img, ""), (std::vector<std::string>{"a", "\xC3\xA9"}));
}

// ------------------------------------------------------------ files

TEST(FstFiles, SaveLoadRoundTripAndOsErrors) {
    auto img = fst::build_set({"alpha", "beta"});
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/vesk_fst_test.fst";
    fst::save_image(path, img.bytes());
    // The cap is 1 MiB, far above the small image saved here.
    constexpr uint64_t kCap = uint64_t{1} << 20;
    auto back = fst::load_set_file(path, kCap);
    EXPECT_EQ(back.bytes(), img.bytes());
    EXPECT_TRUE(back.contains("beta"));
    try {
        fst::load_set_file(dir + "/does/not/exist.fst", kCap);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::OS);
        // OS errors name the operation and path, then the system message and its error number.
        EXPECT_EQ(e.text(), "read " + dir + "/does/not/exist.fst: No such file or directory (os error 2)");
    }
    try {
        fst::save_image(dir + "/does/not/exist.fst", img.bytes());
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::OS);
        EXPECT_EQ(e.text(), "write " + dir + "/does/not/exist.fst: No such file or directory (os error 2)");
    }
    // A file past the load limit is reported with its own size; a device that
    // never ends stops one byte past the limit, all that is known of its size.
    const struct {
        std::string path;
        uint64_t size;
    } too_big[] = {{path, img.bytes().size()}, {"/dev/zero", 11}};
    for (const auto& big : too_big) {
        try {
            fst::load_set_file(big.path, 10);
            ADD_FAILURE() << big.path;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::OS);
            EXPECT_EQ(e.text(), "read " + big.path + ": file size " + std::to_string(big.size) +
                                    " bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 10 bytes");
        }
    }
    // The file reads within the cap but is not an image, so loading fails with the FST load text
    // under ErrorKind::OS.
    fst::save_image(path, "not an image at all, but long enough to pass");
    try {
        fst::load_set_file(path, kCap);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::OS);
        EXPECT_EQ(e.text(), "FST load error: FST error");
    }
    // The temporary file is deleted so later runs start clean.
    std::remove(path.c_str());
}
