// The keyed hash of tables keyed by outside text: the algorithm against a
// live interpreter's digests, its encodings of pairs and word tuples, keys
// crafted to collide under fixed hashes spread over many slots, and a key of
// its own in every process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/keyed_hash.hpp"
#include "core/base/siphash.hpp"
#include "core/base/string_map.hpp"
#include "slot_spread.hpp"

namespace {

using vesk::core::keyed_hash;
using vesk::core::keyed_hash_words;
using vesk::core::process_keys;
using vesk::core::siphash13;
using vesk::core::SipKey;
using vesk::testing::spread;
using vesk::testing::Spread;

// CPython's hash of every prefix of "ABC...Zabcdefgh"-like bytes (0x41 on,
// 40 bytes) under PYTHONHASHSEED=0: every tail length, below and beyond one
// block, read from every offset the short-input loads take.
TEST(KeyedHash, ZeroKeyDigestsOfEveryLength) {
    constexpr int64_t kDigests[] = {
        -1454356908258778490, 7462152574891407513,  -7916030486012238584, -7781491842729796206, -4253966749113575026,
        -6606388621988192780, -6628269968855026624, -5064783469741875794, -1166532647203455983, 7084243856428091229,
        8123019018954302603,  158722945977508691,   1401132369644512997,  477255020242112577,   7907501105612070063,
        -913848573450621148,  -5244252225952502960, 2276792296859300674,  636637088523500028,   -5166852704288608268,
        8438691786105732371,  -1855628604843382623, 53311084777463586,    -1020117352277178189, -5934295967290952151,
        -148762824192532331,  5279390573452757363,  9208671853604906469,  -1644183517075627373, 5965632591731600778,
        8878782118768982452,  -1595965762418381192, 6105677158631549541,  -2167126244240335938, 6111135782548214942,
        -225212688648976345,  2905398709798000046,  6596148544126161782,  -3465967091757190542, 718099354289132814};
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(0x41 + i));
    for (size_t n = 1; n <= 40; ++n) {
        // Copied to the end of a buffer, so that a read past the message would leave it (ASan).
        auto copy = std::make_unique<char[]>(n);
        std::memcpy(copy.get(), bytes.data(), n);
        EXPECT_EQ(static_cast<int64_t>(siphash13(copy.get(), n)), kDigests[n - 1]) << n << " bytes";
    }
}

std::string le64(uint64_t v) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

// A pair is the message "length of the first, first, second"; word tuples
// are their bytes. Every split of a few texts, so that the pair's blocks
// straddle the two texts at every offset.
TEST(KeyedHash, PairsAndWordsAreTheirMessages) {
    const SipKey key = process_keys().sip;
    const std::string text = "collocation-candidates straddle blocks";
    for (size_t total : {size_t{0}, size_t{5}, size_t{16}, text.size()})
        for (size_t cut = 0; cut <= total; ++cut) {
            const std::string_view first(text.data(), cut), second(text.data() + cut, total - cut);
            const std::string message = le64(first.size()) + std::string(first) + std::string(second);
            EXPECT_EQ(keyed_hash(first, second), siphash13(message.data(), message.size(), key))
                << '"' << first << "\" + \"" << second << '"';
        }
    // The length keeps pairs that concatenate alike apart.
    EXPECT_NE(keyed_hash("ab", "c"), keyed_hash("a", "bc"));

    const uint64_t a = 0x0123456789abcdefULL, b = 0xfedcba9876543210ULL, c = 42;
    const std::string words = le64(a) + le64(b) + le64(c);
    EXPECT_EQ(keyed_hash_words(a, b, c), siphash13(words.data(), words.size(), key));
    EXPECT_EQ(keyed_hash_words(a), keyed_hash(words.substr(0, 8)));
}

// Keys of every length from 0 to 40 bytes, on both roads of short keys: the
// AES rounds where the processor has them, and SipHash of the same bytes
// where it has not. Keys that differ only by trailing zero bytes differ.
TEST(KeyedHash, ShortKeysOnBothRoads) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i % 3 == 0 ? 0 : 0x61 + i));
    auto& keys = vesk::core::detail::g_key_store.keys;
    (void)process_keys();
    const bool aes = keys.aes;
    std::set<uint64_t> seen;
    for (size_t n = 0; n <= 40; ++n) {
        const std::string key(bytes.data(), n);
        seen.insert(keyed_hash(key));
        keys.aes = false;
        EXPECT_EQ(keyed_hash(key), siphash13(key.data(), n, keys.sip)) << n << " bytes";
        keys.aes = aes;
    }
    EXPECT_EQ(seen.size(), 41u);
    for (size_t n = 0; n < 16; ++n) {
        EXPECT_NE(keyed_hash(std::string(n, 'a')), keyed_hash(std::string(n, 'a') + '\0')) << n;
        EXPECT_NE(keyed_hash(std::string(n, '\0')), keyed_hash(std::string(n + 1, '\0'))) << n;
    }
}

// Keys of 16 to 130 bytes, across the block road's limit: every byte counts
// wherever it lies, a block moved to another position or repeated changes the
// hash, the key's place in memory does not; without the AES instructions,
// SipHash of the same bytes.
TEST(KeyedHash, LongKeysBlockByBlock) {
    auto& keys = vesk::core::detail::g_key_store.keys;
    (void)process_keys();
    const bool aes = keys.aes;
    std::mt19937_64 rng(7);
    for (size_t n = 16; n <= 130; ++n) {
        std::string key(n, '\0');
        for (char& c : key) c = static_cast<char>('a' + rng() % 26);
        const uint64_t h = keyed_hash(key);
        std::set<uint64_t> seen{h};
        for (size_t i = 0; i < n; ++i) {
            std::string changed = key;
            changed[i] ^= 1;
            seen.insert(keyed_hash(changed));
        }
        EXPECT_EQ(seen.size(), n + 1) << n << " bytes: a changed byte left the hash as it was";
        EXPECT_NE(keyed_hash(key + '\0'), h) << n;
        if (n >= 32) {
            const std::string swapped = key.substr(16, 16) + key.substr(0, 16) + key.substr(32);
            EXPECT_NE(keyed_hash(swapped), h) << n << " bytes: the first two blocks swapped";
        }
        // At an odd address, against the end of its buffer (ASan).
        auto copy = std::make_unique<char[]>(n + 1);
        std::memcpy(copy.get() + 1, key.data(), n);
        EXPECT_EQ(keyed_hash(std::string_view(copy.get() + 1, n)), h) << n;
        keys.aes = false;
        EXPECT_EQ(keyed_hash(key), siphash13(key.data(), n, keys.sip)) << n;
        keys.aes = aes;
    }
    // A block twice over must not cancel itself out.
    std::set<uint64_t> doubled;
    for (char c = 'a'; c <= 'z'; ++c) doubled.insert(keyed_hash(std::string(32, c)));
    EXPECT_EQ(doubled.size(), 26u);
}

// A short key hashes the same wherever it lies: amid other bytes, which the
// block read whole must not take in, and against the end of a page that a
// unreadable page follows, where a whole 16-byte read would fault.
TEST(KeyedHash, ShortKeysHashTheSameWhereverTheyLie) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* area = static_cast<unsigned char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    std::memset(area, 0xAB, page);
    const std::string text = "Short keys: every length up to fifteen.";
    for (size_t n = 1; n <= 15; ++n)
        for (size_t end = page - 40; end <= static_cast<size_t>(page); ++end) {
            unsigned char* at = area + end - n;
            std::memcpy(at, text.data(), n);
            EXPECT_EQ(keyed_hash(std::string_view(reinterpret_cast<char*>(at), n)), keyed_hash(text.substr(0, n)))
                << n << " bytes ending " << page - end << " before the page's end";
            std::memset(at, 0xAB, n);
        }
    munmap(area, 2 * page);
}

// Words of 16 k bytes that all share one value of the standard library's
// string hash, whatever its seed: its block step is h = (h ^ f(block)) * m
// with an invertible f, so two blocks whose f differ in the top bit only
// leave states that differ there only, and a second such pair cancels it.
// Each of the k segments is one of two 16-byte pairs: 2^k words.
std::vector<std::string> std_hash_collisions(unsigned k) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    uint64_t m_inverse = m;
    for (int i = 0; i < 6; ++i) m_inverse *= 2 - m * m_inverse;
    auto shift_mix = [](uint64_t v) { return v ^ (v >> 47); };  // its own inverse
    auto f = [&](uint64_t x) { return shift_mix(x * m) * m; };
    auto f_inverse = [&](uint64_t y) { return shift_mix(y * m_inverse) * m_inverse; };
    std::mt19937_64 rng(7);
    std::vector<std::array<std::string, 2>> segments(k);
    for (auto& s : segments) {
        for (int half = 0; half < 2; ++half) {
            const uint64_t x = rng();
            s[0] += le64(x);
            s[1] += le64(f_inverse(f(x) ^ (uint64_t{1} << 63)));
        }
    }
    std::vector<std::string> words;
    for (uint64_t choice = 0; choice < (uint64_t{1} << k); ++choice) {
        std::string w;
        for (unsigned i = 0; i < k; ++i) w += segments[i][(choice >> i) & 1];
        words.push_back(std::move(w));
    }
    return words;
}

// The one-pair word table once placed eight-byte words with this fixed hash.
uint64_t former_pair_hash(std::string_view w) {
    constexpr uint64_t k0 = 0x9e3779b97f4a7c15, k1 = 0xc2b2ae3d27d4eb4f;
    uint64_t a = 0;
    std::memcpy(&a, w.data(), 8);
    const uint64_t h = (a ^ k1) * k0 ^ (a + 8) * k1;
    return h ^ (h >> 31);
}

// 1,024 eight-letter words whose former pair hash agrees in its low 11 bits.
std::vector<std::string> former_pair_collisions() {
    std::mt19937_64 rng(11);
    std::set<std::string> found;
    std::string w(8, 'a');
    while (found.size() < 1024) {
        for (char& c : w) c = static_cast<char>('a' + rng() % 26);
        if ((former_pair_hash(w) & 2047) == 0) found.insert(w);
    }
    return {found.begin(), found.end()};
}

TEST(KeyedHash, KeysCraftedAgainstFixedHashesSpreadOverManySlots) {
    const auto crafted = std_hash_collisions(12);
    ASSERT_EQ(crafted.size(), 4096u);
    const auto crafted_block_road = std_hash_collisions(8);  // 256 words of 128 bytes
    EXPECT_EQ(spread(crafted_block_road, std::hash<std::string_view>{}, 0, 64).used, 1u);
    // The fixtures do what they claim: one slot for all under the fixed hashes.
    EXPECT_EQ(spread(crafted, std::hash<std::string_view>{}, 0, 64).used, 1u);
    const auto pair_words = former_pair_collisions();
    EXPECT_EQ(spread(pair_words, former_pair_hash, 0, 11).used, 1u);
    // Words (packed n-grams) alike in all but their top bits.
    std::vector<uint64_t> high_words;
    for (uint64_t k = 1; high_words.size() < 4096; ++k) high_words.push_back(k << 48 | 0x41);

    // n random keys over n slots use about 63% of them, the fullest holding
    // fewer than ten; over 128 control bytes, about n / 128 each.
    const auto string_hash = vesk::core::StringViewSet::hasher{};
    const auto bytes_hash = [](const std::string& w) { return keyed_hash(w); };
    struct Case {
        const char* name;
        Spread got;
        size_t min_used, max_fullest;
    } cases[] = {
        {"std::hash collisions, slots", spread(crafted, string_hash, 7, 12), 2048, 12},
        {"std::hash collisions, control bytes", spread(crafted, string_hash, 0, 7), 128, 64},
        {"std::hash collisions of 128 bytes, slots", spread(crafted_block_road, string_hash, 7, 8), 128, 9},
        {"pair-table collisions", spread(pair_words, bytes_hash, 0, 10), 512, 12},
        {"words alike in their low bits", spread(high_words, vesk::core::IntHash{}, 7, 12), 2048, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(c.got.used, c.min_used);
        EXPECT_LE(c.got.fullest, c.max_fullest);
    }
}

// The key is drawn anew in every process: this test runs itself twice more,
// each run printing its key.
constexpr char kPrintKeyVariable[] = "VESK_PRINT_PROCESS_KEY";

std::string key_of_fresh_process() {
    const std::string command = std::string(kPrintKeyVariable) + "=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=KeyedHash.KeyIsDrawnPerProcess 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) {
        const std::string_view line(buf);
        if (line.rfind("key ", 0) == 0) out = std::string(line.substr(4));
    }
    pclose(pipe);
    return out;
}

TEST(KeyedHash, KeyIsDrawnPerProcess) {
    const SipKey key = process_keys().sip;
    char mine[64];
    std::snprintf(mine, sizeof mine, "%016llx%016llx\n", static_cast<unsigned long long>(key.k0),
                  static_cast<unsigned long long>(key.k1));
    if (std::getenv(kPrintKeyVariable)) {
        std::printf("key %s", mine);
        return;
    }
    EXPECT_FALSE(key.k0 == 0 && key.k1 == 0);
    const std::string first = key_of_fresh_process(), second = key_of_fresh_process();
    ASSERT_EQ(first.size(), 33u);
    ASSERT_EQ(second.size(), 33u);
    EXPECT_NE(first, mine);
    EXPECT_NE(first, second);
}

// A child forked while a thread of its parent was writing the keys finds
// them half written by a thread it does not have: it writes its own instead
// of waiting for that thread.
TEST(KeyedHash, AChildForkedWhileTheKeysAreWrittenDrawsItsOwn) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto& store = vesk::core::detail::g_key_store;
        store.phase.store(static_cast<uint64_t>(getppid()) << 2 | vesk::core::detail::kKeysWriting);
        const uint64_t h = keyed_hash("word");
        const bool ready = store.phase.load() == vesk::core::detail::kKeysReady;
        _exit(ready && h == keyed_hash(std::string("word")) ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 2000 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(5000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child waited for a writer it does not have";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
