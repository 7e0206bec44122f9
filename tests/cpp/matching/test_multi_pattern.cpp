#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/errors.hpp"
#include "core/matching/matching.hpp"
#include "core/text/offsets.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace m = vesk::core::matching;
namespace uc = vesk::core::unicode;
using m::MultiPatternMatcher;
using m::PatternMatch;

using vesk::testing::random_string;

namespace {

// Whether a character of the test alphabets is a word character, decided by hand
// from the definition (ASCII letters and digits; alphabetic, numeric or mark
// characters from U+0080 on, except ideographs, complex-context scripts and small
// kana), so that the reference does not lean on the code it checks.
bool word(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    switch (c) {
            // clang-format off
        case 0x00DF: case 0x0130: case 0x212A: case 0x023A: case 0x00C9: case 0x00E9:  // ß İ K Ⱥ É é
            return true;
        case 0x4E2D: case 0x0E01:  // 中 ก
            // clang-format on
            return false;
    }
    ADD_FAILURE() << "no word-character answer for U+" << std::hex << uint32_t(c);
    return false;
}

// The selection rules applied by brute force, from their definition. An
// occurrence of a pattern is a stretch of the haystack between two character
// boundaries that equals the pattern, or with case_insensitive whose full case
// folding equals the pattern's. With word_boundary an occurrence must be
// non-empty and must not cut into a word on either side. Matches are taken from
// the left without overlap: the occurrence that starts first, at one start the
// earliest-listed pattern or, with longest_match, the longest (then the
// earliest-listed); the next match starts where the previous one ended, or after
// it when it was empty.
struct Reference {
    std::vector<std::string> patterns;
    bool ci, longest, wb;

    std::u32string key(std::u32string_view chars) const {
        std::u32string out;
        for (char32_t c : chars) {
            if (!ci) {
                out.push_back(c);
                continue;
            }
            const uc::Mapped f = uc::full_fold(c);
            out.append(f.cp, f.cp + f.len);
        }
        return out;
    }

    std::vector<PatternMatch> run(const std::string& h) const {
        std::u32string chars;
        std::vector<size_t> at;  // byte offset of every character, then the length
        for (size_t i = 0; i < h.size();) {
            at.push_back(i);
            chars.push_back(uc::decode_next(h.data(), h.size(), i));
        }
        at.push_back(h.size());
        std::map<std::u32string, std::vector<uint32_t>> wanted;  // pattern key -> indexes, ascending
        size_t longest_key = 0;
        for (size_t k = 0; k < patterns.size(); ++k) {
            std::u32string p;
            for (size_t i = 0; i < patterns[k].size();)
                p.push_back(uc::decode_next(patterns[k].data(), patterns[k].size(), i));
            const std::u32string pk = key(p);
            wanted[pk].push_back(static_cast<uint32_t>(k));
            longest_key = std::max(longest_key, pk.size());
        }
        const size_t n = chars.size();
        auto cuts_into_word = [&](size_t s, size_t e) {  // character indexes, s < e
            return (s > 0 && word(chars[s - 1]) && word(chars[s])) || (e < n && word(chars[e - 1]) && word(chars[e]));
        };
        struct Occ {
            size_t end;  // character index
            uint32_t pattern;
        };
        std::vector<std::vector<Occ>> starting(n + 1);
        for (size_t s = 0; s <= n; ++s) {
            for (size_t e = s; e <= n; ++e) {
                const std::u32string k = key(chars.substr(s, e - s));
                if (k.size() > longest_key) break;
                const auto it = wanted.find(k);
                if (it == wanted.end()) continue;
                if (wb && (s == e || cuts_into_word(s, e))) continue;
                for (uint32_t p : it->second) starting[s].push_back({e, p});
            }
        }
        std::vector<PatternMatch> out;
        for (size_t s = 0; s <= n;) {
            if (starting[s].empty()) {
                ++s;
                continue;
            }
            Occ best = starting[s][0];
            for (const Occ& o : starting[s]) {
                if (longest ? (o.end > best.end || (o.end == best.end && o.pattern < best.pattern))
                            : o.pattern < best.pattern)
                    best = o;
            }
            out.push_back({at[s], at[best.end], best.pattern});
            s = best.end == s ? s + 1 : best.end;
        }
        return out;
    }
};

}  // namespace

// Random pattern sets (prefixes of each other, duplicates, empty patterns) over
// text mixing ASCII, letters whose folding expands (ß, İ), changes length (Kelvin
// sign, U+023A) or case (É), ideographs, Thai and spaces. The direct path, the
// forced overlapping path and the reference must agree.
TEST(MultiPattern, DirectOverlappingAndReferenceAgree) {
    std::mt19937 rng(2024);
    const std::vector<std::string> ascii{"a", "b", "A", "B", " ", "s", "S", "k", "i"};
    // clang-format off
    const std::vector<std::string> mixed{"a",           "b",           "A",           " ",           "s",
                                         "S",           "k",           "i",           "\xC3\x9F",    /* ß */
                                         "\xC4\xB0",    /* İ */        "\xE2\x84\xAA", /* Kelvin */  "\xC8\xBA", /* Ⱥ */
                                         "\xC3\x89",    /* É */        "\xC3\xA9",    /* é */        "\xE4\xB8\xAD", /* 中 */
                                         "\xE0\xB8\x81" /* ก */};
    // clang-format on
    int compared = 0, nonempty = 0;
    for (int round = 0; round < 1500; ++round) {
        const auto& alpha = rng() % 3 == 0 ? ascii : mixed;
        std::vector<std::string> pats;
        size_t np = 1 + rng() % 5;
        for (size_t i = 0; i < np; ++i) {
            if (!pats.empty() && rng() % 4 == 0) {
                const std::string& base = pats[rng() % pats.size()];
                pats.push_back(rng() % 2 ? base : base + random_string(rng, alpha, 2));  // duplicate or extension
            } else {
                pats.push_back(random_string(rng, alpha, rng() % 8 == 0 ? 0 : 3));
            }
        }
        const std::string h = random_string(rng, rng() % 2 ? ascii : mixed, 20);
        for (int flags = 0; flags < 8; ++flags) {
            const bool ci = flags & 1, ll = flags & 2, wb = flags & 4;
            MultiPatternMatcher mp(pats, {.case_insensitive = ci, .longest_match = ll, .word_boundary = wb});
            const auto want = Reference{pats, ci, ll, wb}.run(h);
            const auto got = mp.find_pattern_matches(h);
            ASSERT_EQ(got, want) << "round " << round << " flags " << flags;
            if (!wb) {
                ASSERT_EQ(mp.find_by_overlapping(h), want) << "round " << round << " flags " << flags;
                // Occurrences taken a few at a time: the same selection.
                ASSERT_EQ(mp.find_by_overlapping(h, 1 + rng() % 4), want) << "round " << round << " flags " << flags;
            }
            ASSERT_EQ(mp.count(h), want.size());
            // Handed out a few at a time, the pieces add up to the same matches.
            vesk::core::SpanPiece<uint64_t> piece;
            for (m::MatchPieces pieces(mp, h); pieces.next(piece, 1 + rng() % 3);) {}
            std::vector<PatternMatch> all;
            for (size_t i = 0; i < piece.size(); ++i)
                all.push_back({piece.item(i)[0], piece.item(i)[1], static_cast<uint32_t>(piece.tags[i])});
            ASSERT_EQ(all, want) << "round " << round << " flags " << flags;
            ASSERT_EQ(mp.is_match(h), !want.empty());
            ++compared;
            nonempty += !want.empty();
        }
    }
    EXPECT_GT(nonempty, compared / 4);
}

TEST(MultiPattern, ConstructionErrors) {
    try {
        MultiPatternMatcher mp({}, {});
        FAIL();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), "pattern list must not be empty");
    }
    MultiPatternMatcher mp({"a", "b"}, {});
    std::vector<std::string_view> one{"x"};
    try {
        mp.replace_all("abc", one);
        FAIL();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), "replacements length (1) must match patterns length (2)");
    }
}

TEST(MultiPattern, ReplaceAllOnEveryPath) {
    struct Case {
        std::vector<std::string> patterns;
        bool ci, wb;
        std::string haystack, want;
    } cases[] = {
        {{"a", "b"}, false, false, "abc", "[0][1]c"},
        {{"a", "b"}, true, false, "AbC", "[0][1]C"},
        // clang-format off
        {{"strasse", "b"}, true, false, "Stra\xC3\x9F" "e b", "[0] [1]"},  // folding expands: overlapping path
        // clang-format on
        {{"cat"}, false, true, "concat cat.", "concat [0]."},
        // An empty pattern never splits a character.
        {{""}, false, false, "\xC3\xA9", "[0]\xC3\xA9[0]"},
    };
    for (const auto& c : cases) {
        MultiPatternMatcher mp(c.patterns, {.case_insensitive = c.ci, .word_boundary = c.wb});
        std::vector<std::string> repl;
        for (size_t i = 0; i < c.patterns.size(); ++i) repl.push_back("[" + std::to_string(i) + "]");
        std::vector<std::string_view> views(repl.begin(), repl.end());
        EXPECT_EQ(mp.replace_all(c.haystack, views), c.want) << c.haystack;
    }
}

TEST(MultiPattern, WordCharacters) {
    struct Case {
        char32_t ch;
        bool word;
    } cases[] = {
        // clang-format off
        {U'a', true},    {U'Z', true},     {U'5', true},      {U'_', false},     {U' ', false},
        {0x00E9, true},  {0x0301, true},   {0x0663, true},    {0x2167, true},  // é, combining acute, Arabic-Indic 3, Roman 8
        {0x4E00, false}, {0x3042, false},  {0x3041, false},   {0x0E01, false},  // ideograph, hiragana a, small a, Thai
        {0xAC00, true},  {0x00B2, true},   {0x2014, false},                   // Hangul syllable, superscript two, dash
        // the non-ASCII characters of the random texts above, as their reference classifies them
        {0x00DF, true},  {0x0130, true},   {0x212A, true},    {0x023A, true},    {0x00C9, true},   {0x4E2D, false},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ(vesk::core::is_word_char(c.ch), c.word) << std::hex << static_cast<uint32_t>(c.ch);
}

// Threads that all reach the overlapping path at once share one build.
TEST(MultiPattern, OverlappingAutomatonBuiltOnceUnderConcurrency) {
    std::vector<std::string> pats;
    for (int i = 0; i < 2000; ++i) pats.push_back("w" + std::to_string(i * 7919 % 100000));
    MultiPatternMatcher mp(pats, {.longest_match = true, .word_boundary = true});
    EXPECT_FALSE(mp.overlapping_built());
    std::string h;
    for (int i = 0; i < 3000; ++i) h += "w" + std::to_string(i * 31 % 50000) + " ";
    const auto want = Reference{pats, false, true, true}.run(h.substr(0, 2000));
    std::vector<std::vector<PatternMatch>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { got[t] = mp.find_pattern_matches(h.substr(0, 2000)); });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(mp.overlapping_built());
    for (const auto& g : got) EXPECT_EQ(g, want);
}

// Texts long enough that occurrences are sorted and picked in many windows, over
// folded text whose expansions make haystack and search offsets differ.
TEST(MultiPattern, LongTextsAcrossSelectionWindows) {
    std::mt19937 rng(77);
    const std::vector<std::string> alpha{"a", "b", " ", "s", "S", "\xC3\x9F", "\xC4\xB0", "i", "\xE4\xB8\xAD"};
    const std::string h = random_string(rng, alpha, 120000) + random_string(rng, alpha, 120000);
    // clang-format off
    const std::vector<std::string> pats{"a", "ab", "ba", "s", "ss", "", "i", "a b", "\xC3\x9F" "a", "\xE4\xB8\xAD"};
    // clang-format on
    for (int flags = 0; flags < 8; ++flags) {
        const bool ci = flags & 1, ll = flags & 2, wb = flags & 4;
        MultiPatternMatcher mp(pats, {.case_insensitive = ci, .longest_match = ll, .word_boundary = wb});
        const auto want = Reference{pats, ci, ll, wb}.run(h);
        ASSERT_GT(want.size(), 1000u);
        EXPECT_EQ(mp.find_pattern_matches(h), want) << "flags " << flags;
        if (!wb) {
            EXPECT_EQ(mp.find_by_overlapping(h), want) << "flags " << flags;
            EXPECT_EQ(mp.find_by_overlapping(h, 7), want) << "flags " << flags;
        }
    }
}
