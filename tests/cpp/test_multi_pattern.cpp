#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text/text.hpp"
#include "core/base/base.hpp"
#include "random_strings.hpp"
#include "core/matching/matching.hpp"
#include "core/unicode/unicode.hpp"

namespace m = vesk::core::matching;
namespace uc = vesk::core::unicode;
using m::MultiPatternMatcher;
using m::PatternMatch;

using vesk::testing::random_string;

namespace {

// The matcher's rules read directly: fold both sides when case-insensitive (with a
// map back to the haystack), list every occurrence of every pattern at every
// character boundary of the searched text, drop those inside one character's
// folded form and, with word boundaries, the empty ones and those that cut into a
// word, then sort and pick greedily.
struct Reference {
    std::vector<std::string> patterns;
    bool ci, longest, wb;

    static bool word(char32_t c) { return m::is_word_char(c); }

    std::vector<PatternMatch> run(const std::string& h) const {
        std::string text;
        std::vector<size_t> map;
        std::vector<std::string> pats = patterns;
        if (ci) {
            for (size_t i = 0; i < h.size();) {
                size_t at = i;
                vesk::core::push_folded_char(uc::decode_next(h.data(), h.size(), i), text);
                map.resize(text.size(), at);
            }
            for (auto& p : pats) {
                std::string f;
                for (size_t i = 0; i < p.size();) vesk::core::push_folded_char(uc::decode_next(p.data(), p.size(), i), f);
                p = f;
            }
        } else {
            text = h;
            for (size_t i = 0; i < h.size(); ++i) map.push_back(i);
        }
        map.push_back(h.size());
        // Character starts of the haystack, for the word tests.
        std::vector<size_t> starts;
        for (size_t i = 0; i < h.size();) {
            starts.push_back(i);
            uc::decode_next(h.data(), h.size(), i);
        }
        auto char_at = [&](size_t p) {
            size_t i = p;
            return uc::decode_next(h.data(), h.size(), i);
        };
        auto char_before = [&](size_t p) {
            size_t k = *(std::upper_bound(starts.begin(), starts.end(), p - 1) - 1);
            return char_at(k);
        };
        struct Occ {
            size_t s, e;
            uint32_t p;
        };
        std::vector<Occ> occ;
        for (size_t pos = 0; pos <= text.size(); ++pos) {
            if (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
            for (size_t k = 0; k < pats.size(); ++k) {
                if (text.compare(pos, pats[k].size(), pats[k]) != 0 || pos + pats[k].size() > text.size()) continue;
                size_t s = pos, e = pos + pats[k].size();
                if (s > 0 && map[s - 1] == map[s]) continue;
                if (e > 0 && map[e - 1] == map[e]) continue;
                s = map[s];
                e = map[e];
                if (wb) {
                    if (s >= e) continue;
                    if (s > 0 && word(char_before(s)) && word(char_at(s))) continue;
                    if (e < h.size() && word(char_before(e)) && word(char_at(e))) continue;
                }
                occ.push_back({s, e, static_cast<uint32_t>(k)});
            }
        }
        std::sort(occ.begin(), occ.end(), [&](const Occ& a, const Occ& b) {
            if (a.s != b.s) return a.s < b.s;
            if (longest && a.e != b.e) return a.e > b.e;
            return a.p < b.p;
        });
        std::vector<PatternMatch> out;
        size_t last_end = 0;
        bool last_empty = false;
        for (const Occ& o : occ) {
            if (o.s < last_end || (o.s == last_end && last_empty)) continue;
            out.push_back({o.s, o.e, o.p});
            last_end = o.e;
            last_empty = o.s == o.e;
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
    const std::vector<std::string> mixed{"a",           "b",           "A",           " ",           "s",
                                         "S",           "k",           "i",           "\xC3\x9F",    /* ß */
                                         "\xC4\xB0",    /* İ */        "\xE2\x84\xAA", /* Kelvin */  "\xC8\xBA", /* Ⱥ */
                                         "\xC3\x89",    /* É */        "\xC3\xA9",    /* é */        "\xE4\xB8\xAD", /* 中 */
                                         "\xE0\xB8\x81" /* ก */};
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
            MultiPatternMatcher mp(pats, ci, ll, wb);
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
            for (m::MatchPieces pieces(mp, h); pieces.next(piece, 1 + rng() % 3);) {
            }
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
        MultiPatternMatcher mp({}, false, false, false);
        FAIL();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), "pattern list must not be empty");
    }
    MultiPatternMatcher mp({"a", "b"}, false, false, false);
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
        {{"strasse", "b"}, true, false, "Stra\xC3\x9F" "e b", "[0] [1]"},  // folding expands: overlapping path
        {{"cat"}, false, true, "concat cat.", "concat [0]."},
        // An empty pattern never splits a character.
        {{""}, false, false, "\xC3\xA9", "[0]\xC3\xA9[0]"},
    };
    for (const auto& c : cases) {
        MultiPatternMatcher mp(c.patterns, c.ci, false, c.wb);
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
        {U'a', true},    {U'Z', true},     {U'5', true},      {U'_', false},     {U' ', false},
        {0x00E9, true},  {0x0301, true},   {0x0663, true},    {0x2167, true},  // é, combining acute, Arabic-Indic 3, Roman 8
        {0x4E00, false}, {0x3042, false},  {0x3041, false},   {0x0E01, false},  // ideograph, hiragana a, small a, Thai
        {0xAC00, true},  {0x00B2, true},   {0x2014, false},                   // Hangul syllable, superscript two, dash
    };
    for (const auto& c : cases) EXPECT_EQ(m::is_word_char(c.ch), c.word) << std::hex << static_cast<uint32_t>(c.ch);
}

// Threads that all reach the overlapping path at once share one build.
TEST(MultiPattern, OverlappingAutomatonBuiltOnceUnderConcurrency) {
    std::vector<std::string> pats;
    for (int i = 0; i < 2000; ++i) pats.push_back("w" + std::to_string(i * 7919 % 100000));
    MultiPatternMatcher mp(pats, false, true, true);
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
    const std::vector<std::string> pats{"a", "ab", "ba", "s", "ss", "", "i", "a b", "\xC3\x9F" "a", "\xE4\xB8\xAD"};
    for (int flags = 0; flags < 8; ++flags) {
        const bool ci = flags & 1, ll = flags & 2, wb = flags & 4;
        MultiPatternMatcher mp(pats, ci, ll, wb);
        const auto want = Reference{pats, ci, ll, wb}.run(h);
        ASSERT_GT(want.size(), 1000u);
        EXPECT_EQ(mp.find_pattern_matches(h), want) << "flags " << flags;
        if (!wb) {
            EXPECT_EQ(mp.find_by_overlapping(h), want) << "flags " << flags;
            EXPECT_EQ(mp.find_by_overlapping(h, 7), want) << "flags " << flags;
        }
    }
}
