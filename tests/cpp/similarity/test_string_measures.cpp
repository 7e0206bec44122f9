// The string measures against plain full-table dynamic programmes, on random
// texts around the word and block sizes of the bit-parallel routines, and
// prepared operands against the one-pair road for every measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/detail/hamming.hpp"
#include "core/similarity/similarity.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace sim = vesk::core::similarity;
using sim::Algorithm;

namespace {

using U32 = std::vector<char32_t>;

// The text of the Error(Value) that f throws; empty when it throws none.
template <class F>
std::string refusal_of(F&& f) {
    try {
        f();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        EXPECT_FALSE(e.text().empty());
        return e.text();
    }
    return {};
}

U32 decode(std::string_view s) {
    U32 out;
    for (size_t i = 0; i < s.size();) out.push_back(vesk::core::unicode::decode_next(s.data(), s.size(), i));
    return out;
}

std::string encode(const U32& chars) {
    std::string out;
    for (char32_t c : chars) vesk::core::unicode::append_utf8(c, out);
    return out;
}

using Table = std::vector<std::vector<uint64_t>>;

Table edit_table(const U32& a, const U32& b) {
    Table d(a.size() + 1, std::vector<uint64_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    return d;
}

uint64_t levenshtein_ref(const U32& a, const U32& b, bool transpositions) {
    Table d = edit_table(a, b);
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (transpositions && i > 1 && j > 1 && a[i - 1] != b[j - 1] && a[i - 1] == b[j - 2] &&
                a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Lowrance-Wagner over the whole table: for every character the last row in
// which it occurred.
uint64_t damerau_ref(const U32& a, const U32& b) {
    const size_t la = a.size(), lb = b.size(), inf = la + lb;
    std::vector<std::vector<uint64_t>> h(la + 2, std::vector<uint64_t>(lb + 2, 0));
    h[0][0] = inf;
    for (size_t i = 0; i <= la; ++i) h[i + 1][0] = inf, h[i + 1][1] = i;
    for (size_t j = 0; j <= lb; ++j) h[0][j + 1] = inf, h[1][j + 1] = j;
    std::vector<std::pair<char32_t, size_t>> last_row;
    auto da = [&](char32_t c) -> size_t {
        for (auto& [ch, row] : last_row)
            if (ch == c) return row;
        return 0;
    };
    for (size_t i = 1; i <= la; ++i) {
        size_t db = 0;
        for (size_t j = 1; j <= lb; ++j) {
            const size_t k = da(b[j - 1]), l = db;
            const uint64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            if (cost == 0) db = j;
            h[i + 1][j + 1] =
                std::min({h[i][j] + cost, h[i + 1][j] + 1, h[i][j + 1] + 1, h[k][l] + (i - k - 1) + 1 + (j - l - 1)});
        }
        auto it = std::find_if(last_row.begin(), last_row.end(), [&](auto& e) { return e.first == a[i - 1]; });
        if (it == last_row.end()) last_row.emplace_back(a[i - 1], i);
        else it->second = i;
    }
    return h[la + 1][lb + 1];
}

uint64_t lcs_ref(const U32& a, const U32& b) {
    Table d(a.size() + 1, std::vector<uint64_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
    return d[a.size()][b.size()];
}

uint64_t hamming_ref(const U32& a, const U32& b) {
    uint64_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return differ;
}

uint64_t common_substring_ref(const U32& a, const U32& b) {
    uint64_t best = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) {
            size_t k = 0;
            while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
            best = std::max<uint64_t>(best, k);
        }
    return best;
}

// Jaro by its definition: the window, the greedy matches, the halved count of
// matched characters out of order.
double jaro_ref(const U32& a, const U32& b) {
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    const size_t r = std::max<size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
    std::vector<bool> ma(a.size()), mb(b.size());
    size_t m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = i > r ? i - r : 0; k < std::min(b.size(), i + r + 1); ++k)
            if (!mb[k] && a[i] == b[k]) {
                ma[i] = mb[k] = true;
                ++m;
                break;
            }
    if (m == 0) return 0.0;
    size_t t = 0, k = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!ma[i]) continue;
        while (!mb[k]) ++k;
        t += a[i] != b[k++];
    }
    t /= 2;
    const double md = static_cast<double>(m);
    return (md / a.size() + md / b.size() + static_cast<double>(m - t) / md) / 3.0;
}

struct Alphabet {
    const char* name;
    std::vector<std::string> pieces;
};

// A few letters, so that texts share much; with and without multi-byte ones.
const std::vector<Alphabet> kAlphabets = {
    {"ascii", {"a", "b", "c"}},
    {"mixed", {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}},
    // Runs of ASCII long enough to be decoded sixteen bytes at a time.
    // clang-format off
    {"prose", {"the quick brown fox ", "jumps over", "\xC3\xA9", " \xC3\xBC" "ber ", "lazy dogs"}},
    // clang-format on
    // é and è share their first byte, é and ɩ their last.
    {"wide", {"\xC3\xA9", "\xC3\xA8", "\xCE\xB1", "\xC9\xA9"}},
    // Every character of one byte beyond ASCII and a few within: patterns of
    // single-byte characters with far more distinct ones than usual.
    {"latin-1",
     [] {
         std::vector<std::string> pieces = {"a", "b", " "};
         for (char32_t c = 0xA0; c <= 0xFF; ++c) pieces.push_back(encode(U32{c}));
         return pieces;
     }()},
    // Ideographs a page or more apart in the tables by code point (pages of
    // 32), and characters on both sides of page edges: texts that take many
    // pages.
    {"ideographs",
     [] {
         std::vector<std::string> pieces = {"\x7F", "\xC2\x80", "\xC3\xBF", "\xC4\x80", "\xF4\x8F\xBF\xBF"};
         for (char32_t k = 0; k < 48; ++k) pieces.push_back(encode(U32{0x4E00 + 397 * k}));
         return pieces;
     }()},
};

// Lengths on both sides of one word (64) and of two blocks (128).
const std::vector<size_t> kMaxLengths = {8, 70, 140};

// Random pieces of the alphabet, cut to at most max_chars characters.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, size_t max_chars) {
    U32 chars = decode(vesk::testing::random_string(rng, pieces, max_chars));
    if (chars.size() > max_chars) chars.resize(max_chars);
    return encode(chars);
}

template <class Check>
void for_random_pairs(Check&& check) {
    std::mt19937 rng(1234);
    for (const Alphabet& alphabet : kAlphabets)
        for (size_t max_len : kMaxLengths)
            for (int round = 0; round < (max_len < 10 ? 400 : 60); ++round) {
                const std::string a = random_text(rng, alphabet.pieces, max_len);
                std::string b = random_text(rng, alphabet.pieces, max_len);
                // Half the time the second text is the first with a few
                // characters put in and taken out (cut at character boundaries).
                if (round % 2 == 0) {
                    const U32 ua = decode(a), ub = decode(b);
                    U32 edited(ua.begin(), ua.begin() + ua.size() / 2);
                    edited.insert(edited.end(), ub.begin(), ub.begin() + ub.size() / 4);
                    edited.insert(edited.end(), ua.begin() + ua.size() / 2 + (ua.size() > 2), ua.end());
                    b = encode(edited);
                }
                SCOPED_TRACE(std::string(alphabet.name) + " a=" + a + " b=" + b);
                check(a, b);
            }
}

}  // namespace

TEST(StringMeasures, EditDistancesMatchTheFullTables) {
    for_random_pairs([](const std::string& a, const std::string& b) {
        const U32 ua = decode(a), ub = decode(b);
        EXPECT_EQ(sim::levenshtein_distance(a, b), levenshtein_ref(ua, ub, false));
        EXPECT_EQ(sim::osa_distance(a, b), levenshtein_ref(ua, ub, true));
        EXPECT_EQ(sim::damerau_levenshtein_distance(a, b), damerau_ref(ua, ub));
        EXPECT_EQ(sim::lcs_len(a, b), lcs_ref(ua, ub));
        EXPECT_EQ(sim::longest_common_substring_len(a, b), common_substring_ref(ua, ub));
        if (ua.size() == ub.size()) {
            EXPECT_EQ(sim::hamming(a, b).distance, static_cast<double>(hamming_ref(ua, ub)));
        } else {
            EXPECT_EQ(refusal_of([&] { sim::hamming(a, b); }), "strings must be equal length (got " +
                                                                   std::to_string(ua.size()) + " and " +
                                                                   std::to_string(ub.size()) + ")");
        }
    });
}

// Patterns of more than eight blocks (512 characters) take the general
// block loop, which walks two characters at a time: even and odd lengths.
TEST(StringMeasures, LongTextsMatchTheFullTables) {
    std::mt19937 rng(77);
    for (const Alphabet& alphabet : kAlphabets)
        for (size_t len : {520, 601, 777}) {
            std::string a, b;
            while (decode(a).size() < len) a += alphabet.pieces[rng() % alphabet.pieces.size()];
            while (decode(b).size() < len + 3) b += alphabet.pieces[rng() % alphabet.pieces.size()];
            SCOPED_TRACE(std::string(alphabet.name) + " " + std::to_string(len));
            const U32 ua = decode(a), ub = decode(b);
            EXPECT_EQ(sim::levenshtein_distance(a, b), levenshtein_ref(ua, ub, false));
            EXPECT_EQ(sim::osa_distance(a, b), levenshtein_ref(ua, ub, true));
            EXPECT_EQ(sim::lcs_len(a, b), lcs_ref(ua, ub));
            EXPECT_EQ(sim::damerau_levenshtein_distance(a, b), damerau_ref(ua, ub));
            EXPECT_EQ(sim::jaro(a, b), jaro_ref(ua, ub));
            // Hamming leaves its 16-byte steps at the first character beyond ASCII.
            U32 uc(ua.begin(), ua.begin() + ua.size() / 2);
            uc.insert(uc.end(), ub.begin(), ub.begin() + (ua.size() - uc.size()));
            const std::string c = encode(uc);
            EXPECT_EQ(sim::hamming(a, c).distance, static_cast<double>(hamming_ref(ua, uc)));
            const sim::PreparedOperand prepared(Algorithm::Osa, {}, b);
            EXPECT_EQ(prepared.compare(a)->distance, static_cast<double>(levenshtein_ref(ub, ua, true)));
        }
}

// Every pair of lengths around the edges of the bit-parallel measures: a
// pattern of up to 16 characters compares each text character with all of
// it at once (read in pieces of 1-3, 4-7 and 8-16 bytes when ASCII), a
// longer one or a text beyond 64 characters takes a table, and 64 is one
// machine word. Each text is random, a prefix of the other with a random
// end, or the other one, so that the common prefix and suffix set aside
// first vary too. The wider alphabet holds characters whose low byte is an
// ASCII letter of the other alphabet (U+0161, U+4E61), U+0080, and NUL, the
// value of the lanes beyond a pattern.
TEST(StringMeasures, ShortPatternEdgesMatchTheFullTables) {
    const std::vector<std::string> ascii = {"a", "b", std::string(1, '\0')};
    const std::vector<std::string> wide = {"a", "\xC5\xA1", "\xE4\xB9\xA1", "\xC2\x80", std::string(1, '\0')};
    const size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64, 65};
    std::mt19937 rng(99);
    const auto text_of = [&](const std::vector<std::string>& pieces, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
        return s;
    };
    for (const auto* pa : {&ascii, &wide})
        for (const auto* pb : {&ascii, &wide})
            for (size_t la : lengths)
                for (size_t lb : lengths) {
                    const std::string a = text_of(*pa, la);
                    const U32 ua = decode(a);
                    U32 prefixed(ua.begin(), ua.begin() + std::min(la, lb));
                    const U32 tail = decode(text_of(*pb, lb - prefixed.size()));
                    prefixed.insert(prefixed.end(), tail.begin(), tail.end());
                    for (const std::string& b : {text_of(*pb, lb), encode(prefixed), la == lb ? a : std::string()}) {
                        SCOPED_TRACE(std::to_string(la) + "/" + std::to_string(lb) + " a=" + a + " b=" + b);
                        const U32 ub = decode(b);
                        EXPECT_EQ(sim::levenshtein_distance(a, b), levenshtein_ref(ua, ub, false));
                        EXPECT_EQ(sim::osa_distance(a, b), levenshtein_ref(ua, ub, true));
                        EXPECT_EQ(sim::lcs_len(a, b), lcs_ref(ua, ub));
                        const sim::SimilarityResult lcs = sim::measure(Algorithm::Lcs, {}, a, b);
                        const uint64_t longest = std::max(ua.size(), ub.size());
                        EXPECT_EQ(lcs.distance, static_cast<double>(longest - lcs_ref(ua, ub)));
                    }
                }
}

// An ASCII pattern (the shorter text) of 65 to 256 characters looks its
// masks up by byte, in two to four blocks; a longer one takes ids of its
// characters. Pattern lengths on both sides of each block edge, against
// texts of other lengths and kinds: ASCII with NUL and DEL, characters
// beyond ASCII whose low byte is a letter of the pattern (U+0161 and 'a'),
// and the pattern itself with a few characters changed, some to characters
// beyond ASCII. Each character of the pattern's alphabet occurs in more
// than one block.
TEST(StringMeasures, BytePatternBlockEdgesMatchTheFullTables) {
    const std::vector<std::string> ascii = {"a", "b", " ", std::string(1, '\0'), "\x7F"};
    const std::vector<std::string> wide = {"a", "b", "\xC5\xA1", "\xC2\x80", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(256);
    const auto text_of = [&](const std::vector<std::string>& pieces, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
        return s;
    };
    for (size_t m : {64, 65, 127, 128, 129, 191, 192, 193, 255, 256, 257}) {
        const std::string a = text_of(ascii, m);
        const U32 ua = decode(a);
        U32 changed = ua;
        for (size_t k = 0; k < 4; ++k) changed[rng() % m] = k % 2 ? U'b' : U'\u0161';
        const std::string texts[] = {"", text_of(ascii, m), text_of(ascii, m + 1 + rng() % 70),
                                     text_of(wide, m + rng() % 70), encode(changed)};
        for (const std::string& b : texts) {
            const U32 ub = decode(b);
            SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(ub.size()));
            EXPECT_EQ(sim::levenshtein_distance(a, b), levenshtein_ref(ua, ub, false));
            EXPECT_EQ(sim::osa_distance(b, a), levenshtein_ref(ub, ua, true));
            EXPECT_EQ(sim::lcs_len(a, b), lcs_ref(ua, ub));
            const sim::SimilarityResult lcs = sim::measure(Algorithm::Lcs, {}, b, a);
            EXPECT_EQ(lcs.distance, static_cast<double>(std::max(ua.size(), ub.size()) - lcs_ref(ua, ub)));
        }
    }
}

TEST(StringMeasures, JaroMatchesItsDefinition) {
    for_random_pairs([](const std::string& a, const std::string& b) {
        EXPECT_EQ(sim::jaro(a, b), jaro_ref(decode(a), decode(b)));
        EXPECT_EQ(sim::jaro(b, a), jaro_ref(decode(b), decode(a)));
        // A prepared first text reads second texts of up to 64 characters
        // through ids of its own characters, and longer ones the plain way:
        // both must give the definition's value and the one-pair boost.
        sim::SimilarityConfig strong;
        strong.prefix_weight = 0.25;
        for (const auto& [first, second] : {std::pair(a, b), std::pair(b, a)}) {
            const double j = jaro_ref(decode(first), decode(second));
            EXPECT_EQ(sim::PreparedOperand(Algorithm::Jaro, {}, first).compare(second)->similarity, j);
            for (const sim::SimilarityConfig& config : {sim::SimilarityConfig{}, strong})
                EXPECT_EQ(sim::PreparedOperand(Algorithm::JaroWinkler, config, first).compare(second)->similarity,
                          sim::jaro_winkler(first, second, config.prefix_weight));
        }
    });
}

// Hamming reads both texts in windows at their own byte offsets, which part
// as soon as characters of different widths stand at one position: copies
// with a few substitutions of other widths (long equal runs that are shifted
// against each other), and unrelated texts of the same length, on both sides
// of the 16-byte window. Where the processor splits texts into byte streams
// (unrelated texts of several widths reach them after 16 characters decoded
// one by one, with 64 bytes or more left), those are filled 64 bytes at a
// time (each reading three bytes further) and compared 1024 characters a
// round: lengths on both sides of those edges, and texts one character
// longer than the other, refused in the last round.
TEST(StringMeasures, HammingCountsCharactersAcrossWidths) {
    const U32 substitutes = {U'a', U'z', U'\u00E9', U'\u00FC', U'\u4E2D', U'\U0001F600'};
    std::mt19937 rng(4321);
    const auto text_of = [&](const Alphabet& alphabet, size_t len) {
        U32 out;
        while (out.size() < len) {
            const U32 piece = decode(alphabet.pieces[rng() % alphabet.pieces.size()]);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        out.resize(len);
        return out;
    };
    for (const Alphabet& alphabet : kAlphabets)
        for (size_t len : {1, 15, 16, 17, 33, 63, 64, 65, 66, 67, 68, 70, 300, 1023, 1024, 1025, 1090, 2200})
            for (int round = 0; round < 40; ++round) {
                const U32 ua = text_of(alphabet, len);
                U32 ub = ua;
                if (round % 4 == 0) {
                    ub = text_of(alphabet, len);
                } else {
                    for (int e = 0; e < round % 4; ++e) ub[rng() % len] = substitutes[rng() % substitutes.size()];
                }
                const std::string a = encode(ua), b = encode(ub);
                SCOPED_TRACE(std::string(alphabet.name) + " a=" + a + " b=" + b);
                // The normalized value shows a miscounted length as well.
                const auto d = static_cast<double>(hamming_ref(ua, ub));
                for (const sim::SimilarityResult& r : {sim::hamming(a, b), sim::hamming(b, a)}) {
                    EXPECT_EQ(r.distance, d);
                    EXPECT_EQ(r.normalized, d / static_cast<double>(len));
                }
                if (round < 2) {
                    U32 longer = ub;
                    longer.push_back(round == 0 ? U'a' : U'\u4E2D');
                    const std::string c = encode(longer);
                    const std::string refusal = "strings must be equal length (got " + std::to_string(len) + " and " +
                                                std::to_string(len + 1) + ")";
                    EXPECT_EQ(refusal_of([&] { sim::hamming(a, c); }), refusal);
                }
            }
}

// Hamming's kernels against the plain count on random texts: over code
// points, the portable loop and the 16-lane one (where the processor runs it)
// at lengths around the 16-lane steps, the 64-value rounds and the masked
// tail, from unaligned starts; over UTF-8, the byte streams from the first
// character on, at lengths around their 64-byte windows and 1024-character
// rounds, with texts one character longer refused.
TEST(StringMeasures, HammingKernelsCountAsThePlainLoop) {
    namespace detail = sim::detail;
    const bool vector = detail::hamming_avx512_available();
    const U32 letters = {U'a', U'b', U'\u00E9', U'\u03B1', U'\u4E2D', U'\U0001F600'};
    std::mt19937 rng(977);
    const auto text_of = [&](size_t len) {
        U32 out(len);
        for (char32_t& c : out) c = letters[rng() % letters.size()];
        return out;
    };
    for (size_t len : {0, 1, 15, 16, 17, 31, 48, 63, 64, 65, 79, 127, 128, 129, 1000, 1023, 1024, 1025, 2100})
        for (int round = 0; round < 24; ++round) {
            const size_t skew = static_cast<size_t>(round % 4);
            U32 ua = text_of(len + skew), ub = text_of(len + skew);
            if (round % 3 != 0) {
                // Copies with a few substitutions, the first and last position among them.
                ub = ua;
                for (size_t at : {skew, skew + len - 1, skew + len / 2})
                    if (len > 0 && rng() % 2 == 0) ub[at] = letters[rng() % letters.size()];
            }
            const U32 a(ua.begin() + static_cast<ptrdiff_t>(skew), ua.end()),
                b(ub.begin() + static_cast<ptrdiff_t>(skew), ub.end());
            const uint64_t want = hamming_ref(a, b);
            SCOPED_TRACE("len " + std::to_string(len) + " round " + std::to_string(round));
            EXPECT_EQ(detail::count_differing_code_points(ua.data() + skew, ub.data() + skew, len), want);
            const sim::SimilarityResult r = sim::hamming_code_points(a, b);
            EXPECT_EQ(r.distance, static_cast<double>(want));
            EXPECT_EQ(r.normalized, len == 0 ? 0.0 : static_cast<double>(want) / static_cast<double>(len));
            if (!vector) continue;
            EXPECT_EQ(detail::count_differing_avx512(ua.data() + skew, ub.data() + skew, len), want);
            const std::string sa = encode(a), sb = encode(b);
            const auto* pa = reinterpret_cast<const unsigned char*>(sa.data());
            const auto* pb = reinterpret_cast<const unsigned char*>(sb.data());
            detail::HammingCount streams;
            EXPECT_TRUE(detail::hamming_avx512(pa, sa.size(), pb, sb.size(), streams));
            EXPECT_EQ(streams.chars, len);
            EXPECT_EQ(streams.differ, want);
            const std::string longer = sb + encode({letters[rng() % letters.size()]});
            detail::HammingCount refused;
            EXPECT_FALSE(detail::hamming_avx512(pa, sa.size(), reinterpret_cast<const unsigned char*>(longer.data()),
                                                longer.size(), refused));
        }
}

// Texts that differ only where the restricted and unrestricted distances part.
TEST(StringMeasures, TranspositionsSeparateTheThreeEditDistances) {
    struct Case {
        const char* a;
        const char* b;
        uint64_t levenshtein, osa, damerau;
    };
    const Case cases[] = {
        {"ca", "abc", 3, 3, 2},
        {"ab", "ba", 2, 1, 1},
        {"abcdef", "badcfe", 4, 3, 3},
        // clang-format off
        {"\xC3\xA9" "a", "a\xC3\xA9", 2, 1, 1},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(sim::levenshtein_distance(c.a, c.b), c.levenshtein);
        EXPECT_EQ(sim::osa_distance(c.a, c.b), c.osa);
        EXPECT_EQ(sim::damerau_levenshtein_distance(c.a, c.b), c.damerau);
    }
}

// A prepared first text scores every second text exactly as the one-pair
// road does, for every measure and both sides of the block boundaries: a
// pair the one-pair road refuses has no prepared result, and options it
// refuses are refused when preparing, with the same text.
TEST(StringMeasures, PreparedOperandsGiveTheOnePairResults) {
    const Algorithm all[] = {
        // clang-format off
        Algorithm::Levenshtein, Algorithm::Osa,         Algorithm::DamerauLevenshtein, Algorithm::Hamming,
        Algorithm::Lcs,         Algorithm::LongestCommonSubstring, Algorithm::Jaro,   Algorithm::JaroWinkler,
        Algorithm::SorensenDice, Algorithm::NgramJaccard, Algorithm::NgramCosine,    Algorithm::NgramOverlap,
        Algorithm::TokenJaccard, Algorithm::TokenNgramJaccard, Algorithm::TokenNgramCosine, Algorithm::TokenNgramOverlap,
        Algorithm::Soundex,     Algorithm::Metaphone,
    };
    sim::SimilarityConfig configs[3];
    // clang-format on
    configs[1].n = 1, configs[1].prefix_weight = 0.25, configs[1].lowercase = true;
    configs[2].n = 4, configs[2].prefix_weight = 0.3;  // refused by Jaro-Winkler
    std::mt19937 rng(99);
    const std::vector<std::string> pieces = {"a", "b", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "K", "n", ", "};
    for (size_t max_len : {6, 80, 150}) {
        std::vector<std::string> texts;
        for (int i = 0; i < 12; ++i) texts.push_back(vesk::testing::random_string(rng, pieces, max_len));
        texts.push_back("");
        for (Algorithm algorithm : all)
            for (const sim::SimilarityConfig& config : configs)
                for (const std::string& a : texts) {
                    const std::string refused = refusal_of([&] { sim::PreparedOperand(algorithm, config, a); });
                    if (!refused.empty()) {
                        for (const std::string& b : texts)
                            EXPECT_EQ(refusal_of([&] { sim::measure(algorithm, config, a, b); }), refused);
                        continue;
                    }
                    const sim::PreparedOperand prepared(algorithm, config, a);
                    for (const std::string& b : texts) {
                        SCOPED_TRACE("algorithm " + std::to_string(static_cast<int>(algorithm)) + " a=" + a +
                                     " b=" + b);
                        const std::optional<sim::SimilarityResult> twice = prepared.compare(b);
                        sim::SimilarityResult one;
                        const std::string why = refusal_of([&] { one = sim::measure(algorithm, config, a, b); });
                        ASSERT_EQ(why.empty(), twice.has_value()) << why;
                        if (!twice) continue;
                        EXPECT_EQ(one.distance, twice->distance);
                        EXPECT_EQ(one.normalized, twice->normalized);
                        EXPECT_EQ(one.similarity, twice->similarity);
                    }
                }
    }
}

TEST(StringMeasures, WindowOfZeroIsRefusedForEveryText) {
    sim::SimilarityConfig config;
    config.n = 0;
    for (Algorithm algorithm :
         {Algorithm::NgramJaccard, Algorithm::NgramCosine, Algorithm::NgramOverlap, Algorithm::TokenNgramJaccard,
          Algorithm::TokenNgramCosine, Algorithm::TokenNgramOverlap})
        for (const char* text : {"", "abc"}) {
            EXPECT_EQ(refusal_of([&] { sim::measure(algorithm, config, text, text); }), "window size must be non-zero");
            EXPECT_EQ(refusal_of([&] { sim::PreparedOperand(algorithm, config, text); }),
                      "window size must be non-zero");
        }
    // Measures without a window ignore n.
    EXPECT_EQ(refusal_of([&] { sim::measure(Algorithm::Levenshtein, config, "a", "b"); }), "");
    EXPECT_EQ(refusal_of([&] { sim::measure(Algorithm::TokenJaccard, config, "a", "b"); }), "");
}

// Measures by name: each spelling of the table, and every other name refused
// with its own text; options matter only to the measures that read them.
TEST(StringMeasures, ComparisonByName) {
    const auto similarity = [](std::string_view name, std::string_view a, std::string_view b,
                               sim::SimilarityConfig config = {}) {
        return sim::compare_by_algorithm(name, a, b, config).similarity;
    };
    const auto error = [](std::string_view name, std::string_view a, std::string_view b,
                          sim::SimilarityConfig config = {}) {
        return refusal_of([&] { sim::compare_by_algorithm(name, a, b, config); });
    };
    EXPECT_EQ(similarity("levenshtein", "kitten", "sitting"), 1.0 - 3.0 / 7.0);
    EXPECT_EQ(similarity("damerau", "ca", "abc"), similarity("damerau-levenshtein", "ca", "abc"));
    EXPECT_EQ(similarity("dice", "night", "nacht"), 0.25);
    EXPECT_EQ(similarity("sorensen-dice", "night", "nacht"), 0.25);
    EXPECT_EQ(similarity("osa", "ca", "abc"), 0.0);
    EXPECT_EQ(similarity("lcs", "abc", "abd"), 1.0 - 1.0 / 3.0);
    EXPECT_EQ(similarity("longest-common-substring", "xabcy", "abc"), 3.0 / 5.0);
    EXPECT_EQ(similarity("jaro", "MARTHA", "MARHTA"), 0.9444444444444445);
    EXPECT_EQ(similarity("jaro-winkler", "MARTHA", "MARHTA"), 0.9611111111111111);
    EXPECT_EQ(similarity("soundex", "Robert", "Rubin"), 0.5);
    EXPECT_EQ(similarity("metaphone", "Thompson", "Thomson"), 0.4);
    sim::SimilarityConfig three;
    three.n = 3;
    EXPECT_EQ(similarity("ngram-jaccard", "abcd", "abce", three), 1.0 / 3.0);
    EXPECT_EQ(similarity("ngram-overlap", "abcd", "abce", three), 0.5);
    EXPECT_EQ(similarity("ngram-cosine", "abcd", "abce"), 2.0 / (std::sqrt(3.0) * std::sqrt(3.0)));  // not 2 / 3
    EXPECT_EQ(similarity("hamming", "abc", "abd"), 1.0 - 1.0 / 3.0);
    sim::SimilarityConfig lower;
    lower.lowercase = true;
    EXPECT_EQ(similarity("token-jaccard", "Hello, world!", "world hello", lower), 1.0);
    EXPECT_EQ(similarity("token-jaccard", "Hello, world!", "world hello"), 1.0 / 3.0);
    EXPECT_EQ(similarity("token-ngram-jaccard", "new york", "york new"), 0.0);
    EXPECT_EQ(similarity("token-ngram-cosine", "new york city", "new york"), 1.0 / std::sqrt(2.0));
    EXPECT_EQ(similarity("token-ngram-overlap", "new york city", "new york"), 1.0);

    for (std::string_view name : {"Levenshtein", "jaro_winkler", "", "damerau levenshtein", "ngram"})
        EXPECT_EQ(error(name, "a", "b"), "unknown algorithm: " + std::string(name));
    EXPECT_EQ(error("hamming", "abc", "ab"), "strings must be equal length (got 3 and 2)");
    sim::SimilarityConfig wide;
    wide.prefix_weight = 0.3;
    EXPECT_EQ(error("jaro-winkler", "", "", wide),
              "parameter out of range: prefix_weight must be in [0.0, 0.25], got 0.3");
    EXPECT_EQ(similarity("jaro", "ab", "ab", wide), 1.0);
    EXPECT_EQ(similarity("levenshtein", "ab", "ab", wide), 1.0);
}

namespace {

// Token profiles as plain maps of TAB-joined keys.
std::map<std::string, uint64_t> token_profile_ref(const std::vector<std::string>& tokens, size_t n, bool windows) {
    std::map<std::string, uint64_t> p;
    if (!windows) {
        for (const std::string& t : tokens) ++p[t];
    } else if (tokens.size() < n) {
        if (tokens.size() == 1) ++p[tokens[0]];
    } else {
        for (size_t i = 0; i + n <= tokens.size(); ++i) {
            std::string key = tokens[i];
            for (size_t k = 1; k < n; ++k) key += "\t" + tokens[i + k];
            ++p[key];
        }
    }
    return p;
}

double set_measure_ref(Algorithm algorithm, const std::map<std::string, uint64_t>& a,
                       const std::map<std::string, uint64_t>& b) {
    if (a.empty() && b.empty()) return 1.0;
    uint64_t sum_min = 0, sum_max = 0, total_a = 0, total_b = 0;
    double dot = 0, sq_a = 0, sq_b = 0;
    for (const auto& [k, c] : a) {
        total_a += c;
        sq_a += static_cast<double>(c) * static_cast<double>(c);
        const auto it = b.find(k);
        const uint64_t d = it == b.end() ? 0 : it->second;
        sum_min += std::min(c, d);
        sum_max += std::max(c, d);
        dot += static_cast<double>(c) * static_cast<double>(d);
    }
    for (const auto& [k, c] : b) {
        total_b += c;
        sq_b += static_cast<double>(c) * static_cast<double>(c);
        if (!a.count(k)) sum_max += c;
    }
    switch (algorithm) {
        case Algorithm::TokenNgramCosine: {
            if (a.empty() || b.empty()) return 0.0;
            const double norms = std::sqrt(sq_a) * std::sqrt(sq_b);
            return norms > 0 ? dot / norms : 0.0;
        }
        case Algorithm::TokenNgramOverlap: {
            const uint64_t smaller = std::min(total_a, total_b);
            return smaller > 0 ? static_cast<double>(sum_min) / static_cast<double>(smaller) : 0.0;
        }
        default: return static_cast<double>(sum_min) / static_cast<double>(sum_max);
    }
}

// A token measure over two token lists, through the roads the system takes:
// the tokens joined by spaces, which the default tokenizer cuts back apart
// (lowercasing off), compared once directly and once through a prepared
// first text, which must agree.
double token_lists_similarity(Algorithm algorithm, uint64_t n, const std::vector<std::string>& a,
                              const std::vector<std::string>& b) {
    const auto joined = [](const std::vector<std::string>& tokens) {
        std::string out;
        for (const std::string& t : tokens) out += (out.empty() ? "" : " ") + t;
        return out;
    };
    const sim::SimilarityConfig config{n, 0.1, false};
    const std::string ja = joined(a), jb = joined(b);
    const double direct = sim::detail::token_similarity(algorithm, config, ja, jb);
    const std::optional<sim::SimilarityResult> prepared = sim::PreparedOperand(algorithm, config, ja).compare(jb);
    EXPECT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared.value_or(sim::SimilarityResult{}).similarity, direct) << ja << " | " << jb;
    return direct;
}

}  // namespace

// Token profiles key tokens by interned ids (one or two packed in an
// integer, three or more as bytes): they agree with TAB-joined strings for
// every window size, lone tokens included.
TEST(StringMeasures, TokenProfilesMatchJoinedKeys) {
    std::mt19937 rng(5);
    const std::vector<std::string> vocabulary = {"new", "york", "city", "\xC3\xA9t\xC3\xA9", "a", "b"};
    const Algorithm algorithms[] = {Algorithm::TokenJaccard, Algorithm::TokenNgramJaccard, Algorithm::TokenNgramCosine,
                                    Algorithm::TokenNgramOverlap};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> a(rng() % 7), b(rng() % 7);
        for (auto& t : a) t = vocabulary[rng() % vocabulary.size()];
        for (auto& t : b) t = vocabulary[rng() % vocabulary.size()];
        for (Algorithm algorithm : algorithms)
            for (size_t n : {1, 2, 3, 4}) {
                const bool windows = algorithm != Algorithm::TokenJaccard;
                const double want =
                    set_measure_ref(algorithm, token_profile_ref(a, n, windows), token_profile_ref(b, n, windows));
                EXPECT_EQ(token_lists_similarity(algorithm, n, a, b), want)
                    << static_cast<int>(algorithm) << " n=" << n << " round " << round;
            }
    }
    // The stated cases: no shared bigram, a lone token against a lone token
    // and against bigrams, two tokens under n = 3 against each other.
    using V = std::vector<std::string>;
    EXPECT_EQ(token_lists_similarity(Algorithm::TokenNgramJaccard, 2, V{"new", "york"}, V{"york", "new"}), 0.0);
    EXPECT_EQ(token_lists_similarity(Algorithm::TokenNgramJaccard, 2, V{"york"}, V{"york"}), 1.0);
    EXPECT_EQ(token_lists_similarity(Algorithm::TokenNgramJaccard, 2, V{"new", "york", "city"}, V{"york"}), 0.0);
    EXPECT_EQ(token_lists_similarity(Algorithm::TokenNgramCosine, 3, V{"a", "b"}, V{"b", "a"}), 1.0);
    EXPECT_EQ(token_lists_similarity(Algorithm::TokenNgramOverlap, 3, V{"a", "b"}, V{"a", "b", "a"}), 0.0);
}
