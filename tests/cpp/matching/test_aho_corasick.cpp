/*
 * Checks the Aho-Corasick automaton against `Reference`, a brute-force matcher that tries every
 * pattern at every position, for leftmost-first, leftmost-longest and standard overlapping search.
 * `build` turns a pattern list and options (match kind, ASCII case folding, `dense_bytes` budget)
 * into an automaton, and `find_all` collects its non-overlapping matches. `sorted` orders
 * overlapping results by start, end and pattern, so they can be compared whatever order they come
 * in. Several tests repeat the same searches under a large and a zero or small `dense_bytes`
 * budget, so the automaton is checked under both settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/base/errors.hpp"
#include "core/matching/detail/aho_corasick.hpp"
#include "random_strings.hpp"

namespace m = vesk::core::matching;
using m::AcMatch;
using m::AcOptions;
using m::AhoCorasick;
using m::MatchKind;

using vesk::testing::random_string;

namespace {

// A direct reading of the match rules, for comparison: try every pattern at every
// position.
struct Reference {
    std::vector<std::string> patterns;
    MatchKind kind;
    // ASCII-only case folding, the same rule `ascii_case_insensitive` is expected to apply.
    bool ci;
    // When true, an empty pattern may match only on a UTF-8 character boundary. When false, it
    // matches at every byte offset.
    bool utf8 = true;

    // Shifts only A-Z, so the bytes of a multi-byte character never change. "É" (C3 89) therefore
    // never equals "é" (C3 A9).
    static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
    bool boundary(const std::string& h, size_t p) const {
        // The end of the haystack counts as a boundary. Any byte that is not a continuation byte
        // (10xxxxxx) starts a character.
        return !utf8 || p == h.size() || (static_cast<unsigned char>(h[p]) & 0xC0) != 0x80;
    }
    bool at(const std::string& h, size_t pos, const std::string& pat) const {
        if (pos + pat.size() > h.size()) return false;
        for (size_t i = 0; i < pat.size(); ++i) {
            char a = h[pos + i], b = pat[i];
            if (ci ? lower(a) != lower(b) : a != b) return false;
        }
        // A non-empty pattern that matched byte for byte is accepted anywhere. An empty pattern
        // needs a boundary: in "a\xC3\xA9", offset 2 holds A9, so nothing empty matches there.
        return pat.size() != 0 || boundary(h, pos);
    }
    // Returns the matches at the first start that has any. Because `best` is replaced only by a
    // strictly longer end, leftmost-first keeps the lowest index, and leftmost-longest keeps the
    // lowest index among equal lengths.
    std::optional<AcMatch> find(const std::string& h, size_t from) const {
        for (size_t pos = from; pos <= h.size(); ++pos) {
            std::optional<AcMatch> best;
            for (size_t i = 0; i < patterns.size(); ++i) {
                if (!at(h, pos, patterns[i])) continue;
                AcMatch mm{pos, pos + patterns[i].size(), static_cast<uint32_t>(i)};
                if (!best) {
                    best = mm;
                } else if (kind == MatchKind::LeftmostLongest && mm.end > best->end) {
                    best = mm;
                }
            }
            if (best) return best;
        }
        return std::nullopt;
    }
    std::vector<AcMatch> all(const std::string& h) const {
        std::vector<AcMatch> out;
        size_t from = 0;
        while (from <= h.size()) {
            auto mm = find(h, from);
            if (!mm) break;
            out.push_back(*mm);
            // Resumes at the end of a match, or one byte later after an empty match, so the same
            // empty match is not found forever. For {"", "a"} leftmost-longest over "a\xC3\xA9":
            // (0,1) resumes at 1, (1,1) resumes at 2, then (3,3).
            from = mm->end > mm->start ? mm->end : mm->end + 1;
        }
        return out;
    }
    // Lists every occurrence in position-then-pattern order. Tests sort both sides before
    // comparing.
    std::vector<AcMatch> overlapping(const std::string& h) const {
        std::vector<AcMatch> out;
        for (size_t pos = 0; pos <= h.size(); ++pos) {
            for (size_t i = 0; i < patterns.size(); ++i) {
                if (at(h, pos, patterns[i])) out.push_back({pos, pos + patterns[i].size(), static_cast<uint32_t>(i)});
            }
        }
        return out;
    }
};

std::vector<AcMatch> sorted(std::vector<AcMatch> v) {
    std::sort(v.begin(), v.end(), [](const AcMatch& a, const AcMatch& b) {
        return std::tie(a.start, a.end, a.pattern) < std::tie(b.start, b.end, b.pattern);
    });
    return v;
}

std::vector<AcMatch> find_all(const AhoCorasick& ac, std::string_view h) {
    std::vector<AcMatch> out;
    ac.find_all(h, out);
    return out;
}

// `dense` is passed through as `dense_bytes`, so each test can run the same search under a
// different budget.
AhoCorasick build(const std::vector<std::string>& pats, MatchKind kind, bool ci = false, size_t dense = 16 << 20) {
    AcOptions o;
    o.kind = kind;
    o.ascii_case_insensitive = ci;
    o.dense_bytes = dense;
    return AhoCorasick(std::span<const std::string>(pats), o);
}

}  // namespace

TEST(AhoCorasick, LeftmostKindsPickFirstListedOrLongest) {
    struct Case {
        std::vector<std::string> patterns;
        std::string haystack;
        std::vector<AcMatch> first, longest;
    } cases[] = {
        {{"he", "hello"}, "hello", {{0, 2, 0}}, {{0, 5, 1}}},
        // A later pattern that is a prefix of an earlier one.
        {{"hello", "he"}, "hello help", {{0, 5, 0}, {6, 8, 1}}, {{0, 5, 0}, {6, 8, 1}}},
        // Leftmost start wins over an earlier-ending match that starts later.
        {{"bc", "abcd"}, "abcd", {{0, 4, 1}}, {{0, 4, 1}}},
        {{"b", "abc"}, "abx abc", {{1, 2, 0}, {4, 7, 1}}, {{1, 2, 0}, {4, 7, 1}}},
        // Duplicates: the earliest listed index is reported.
        {{"ab", "ab", "a"}, "ab", {{0, 2, 0}}, {{0, 2, 0}}},
        {{"a", "ab", "ab"}, "ab", {{0, 1, 0}}, {{0, 2, 1}}},
        // A failed longer candidate falls back to the shorter one already seen.
        {{"abcd", "ab"}, "abcx", {{0, 2, 1}}, {{0, 2, 1}}},
        {{"abcde", "bc", "c"}, "abcdx", {{1, 3, 1}}, {{1, 3, 1}}},
        {{"x"}, "", {}, {}},
    };
    for (const auto& c : cases) {
        // Every case runs under a 16 MiB budget and under zero, and both must give the same
        // results.
        for (size_t dense : {size_t{16} << 20, size_t{0}}) {
            EXPECT_EQ(find_all(build(c.patterns, MatchKind::LeftmostFirst, false, dense), c.haystack), c.first)
                << c.haystack;
            EXPECT_EQ(find_all(build(c.patterns, MatchKind::LeftmostLongest, false, dense), c.haystack), c.longest)
                << c.haystack;
        }
    }
}

TEST(AhoCorasick, EmptyPatternMatchesOnlyBetweenCharacters) {
    // "é" is two bytes: no empty match may fall between them.
    const std::string h = "a\xC3\xA9";
    auto lf = build({"", "a"}, MatchKind::LeftmostFirst);
    // With "" listed first, leftmost-first takes the empty match at 0 over "a". Offset 2 sits
    // inside "é", so the next match is at 3.
    EXPECT_EQ(find_all(lf, h), (std::vector<AcMatch>{{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}));
    auto ll = build({"", "a"}, MatchKind::LeftmostLongest);
    // Leftmost-longest prefers "a" at 0, then finds empty matches at 1 and 3.
    EXPECT_EQ(find_all(ll, h), (std::vector<AcMatch>{{0, 1, 1}, {1, 1, 0}, {3, 3, 0}}));
    // "a" becomes "A", each empty match inserts "-", and the bytes of "é" are copied unchanged.
    EXPECT_EQ(ll.replace_all(h, std::vector<std::string_view>{"-", "A"}), "A-\xC3\xA9-");
    auto st = build({""}, MatchKind::Standard);
    std::vector<AcMatch> ov;
    st.find_overlapping(h, ov);
    EXPECT_EQ(ov, (std::vector<AcMatch>{{0, 0, 0}, {1, 1, 0}, {3, 3, 0}}));

    AcOptions bytes;
    bytes.utf8 = false;
    std::vector<std::string> empty{""};
    AhoCorasick raw(std::span<const std::string>(empty), bytes);
    // With UTF-8 handling off, the empty pattern matches at byte offsets 0, 1, 2 and 3.
    EXPECT_EQ(raw.count(h), 4u);
}

TEST(AhoCorasick, AsciiCaseInsensitive) {
    auto ac = build({"Hello", "WORLD", "\xC3\xA9t\xC3\xA9"}, MatchKind::LeftmostFirst, true);
    // "éTé" matches because only the ASCII T folds. "ÉTÉ" does not, since É and é differ outside
    // ASCII.
    EXPECT_EQ(find_all(ac, "hELLo world \xC3\xA9T\xC3\xA9 \xC3\x89T\xC3\x89"),
              (std::vector<AcMatch>{{0, 5, 0}, {6, 11, 1}, {12, 17, 2}}));
    EXPECT_FALSE(ac.is_match("h\xC3\xA9llo"));
}

TEST(AhoCorasick, CountIsMatchAndReplace) {
    auto ac = build({"a", "b"}, MatchKind::LeftmostFirst);
    EXPECT_EQ(ac.replace_all("abc", std::vector<std::string_view>{"x", "y"}), "xyc");
    // The matches are a, b, a, b, which gives 4. The "c"s match nothing.
    EXPECT_EQ(ac.count("abcabc"), 4u);
    EXPECT_TRUE(ac.is_match("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzb"));
    EXPECT_FALSE(ac.is_match("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"));
    EXPECT_FALSE(ac.is_match(""));
    EXPECT_EQ(ac.find("abc", 2), std::nullopt);
    EXPECT_EQ(ac.find("abc", 1), (AcMatch{1, 2, 1}));
    // A start past the haystack's end returns nullopt rather than an error.
    EXPECT_EQ(ac.find("abc", 9), std::nullopt);
}

TEST(AhoCorasick, StateLimitIsAConstructionError) {
    std::vector<std::string> pats{"abcdef", "xyz"};
    AcOptions o;
    o.max_states = 5;
    try {
        AhoCorasick ac(std::span<const std::string>(pats), o);
        FAIL() << "built past the state limit";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        // The root plus 6 states for "abcdef" plus 3 for "xyz" makes 10 states, which is more than
        // 5.
        EXPECT_EQ(e.text(), "the patterns need more than 5 states");
    }
    o.max_states = 10;
    AhoCorasick ok(std::span<const std::string>(pats), o);
    // Exactly 10 states, so a limit equal to the need is accepted.
    EXPECT_EQ(ok.state_count(), 10u);
}

// Every search of the automaton against the reference, over random pattern sets
// with shared prefixes, duplicates, empty patterns, multi-byte characters and mixed
// case; with full rows for every state and with failure links below the root.
TEST(AhoCorasick, MatchesReferenceOnRandomInputs) {
    // The fixed seed makes every round reproducible, and failures print the round number.
    std::mt19937 rng(12345);
    const std::vector<std::string> alphabet{"a", "b", "c", "A", "\xC3\xA9", "\xE2\x82\xAC"};
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> pats;
        size_t np = 1 + rng() % 7;
        for (size_t i = 0; i < np; ++i) {
            if (!pats.empty() && rng() % 5 == 0) {
                pats.push_back(pats[rng() % pats.size()]);  // duplicate
            } else {
                // About one draw in six asks for length 0, which puts empty patterns into the set.
                pats.push_back(random_string(rng, alphabet, rng() % 6 == 0 ? 0 : 4));
            }
        }
        const std::string h = random_string(rng, alphabet, 24);
        const bool ci = rng() % 2;
        const size_t dense = rng() % 2 ? (size_t{16} << 20) : 0;
        for (MatchKind kind : {MatchKind::LeftmostFirst, MatchKind::LeftmostLongest}) {
            Reference ref{pats, kind, ci};
            auto ac = build(pats, kind, ci, dense);
            auto want = ref.all(h);
            ASSERT_EQ(find_all(ac, h), want) << "round " << round;
            // Resumed in pieces of random size, the search finds the same.
            std::vector<AcMatch> pieces;
            // Each call asks for 1 to 3 more matches, appends them, and returns where to resume.
            // The loop ends once the returned offset passes the haystack's end.
            for (size_t from = 0; from <= h.size();) from = ac.find_some(h, from, 1 + rng() % 3, pieces);
            ASSERT_EQ(pieces, want) << "round " << round;
            ASSERT_EQ(ac.count(h), want.size());
            ASSERT_EQ(ac.is_match(h), !want.empty());
            // At the start: the leftmost match when it starts there, also for a
            // haystack that begins with one of the patterns.
            for (const std::string& hay : {h, pats[rng() % pats.size()] + h}) {
                auto first = ref.find(hay, 0);
                // `find_at_start` reports only a match beginning at 0, so a later leftmost match
                // counts as none.
                if (first && first->start != 0) first.reset();
                ASSERT_EQ(ac.find_at_start(hay), first) << "round " << round;
            }
        }
        Reference ref{pats, MatchKind::Standard, ci};
        auto st = build(pats, MatchKind::Standard, ci, dense);
        std::vector<AcMatch> ov;
        st.find_overlapping(h, ov);
        // Overlapping results are compared only as sorted sets, since the two sides list them in
        // different orders.
        ASSERT_EQ(sorted(ov), sorted(ref.overlapping(h))) << "round " << round;
        // Resumed in pieces, the overlapping search hands out the same, in order.
        std::vector<AcMatch> pieces;
        AhoCorasick::OverlapCursor cursor;
        // The cursor carries the position between calls. The loop stops when a call returns false.
        while (st.find_overlapping_some(h, cursor, 1 + rng() % 3, pieces)) {}
        // Unlike the comparison with the reference, the pieces must equal `ov` in the exact order.
        ASSERT_EQ(pieces, ov) << "round " << round;
        ASSERT_EQ(st.is_match(h), !ov.empty());
    }
}

// A larger set: hundreds of words over a real-looking text, where most states sit
// below the dense rows.
TEST(AhoCorasick, LargeSetMatchesReference) {
    std::mt19937 rng(7);
    const std::vector<std::string> alphabet{"e", "t", "a", "o", "n", " ", "s", "h"};
    std::vector<std::string> pats;
    for (int i = 0; i < 400; ++i) {
        std::string w = random_string(rng, alphabet, 7);
        // "x" is outside the alphabet, so an empty draw becomes a pattern that never matches
        // instead of an empty pattern.
        pats.push_back(w.empty() ? "x" : w);
    }
    const std::string h = random_string(rng, alphabet, 3000);
    for (MatchKind kind : {MatchKind::LeftmostFirst, MatchKind::LeftmostLongest}) {
        Reference ref{pats, kind, false};
        // The 4096-byte budget is the small one of the two under which the same searches must
        // agree.
        for (size_t dense : {size_t{16} << 20, size_t{4096}}) {
            const AhoCorasick ac = build(pats, kind, false, dense);
            EXPECT_EQ(find_all(ac, h), ref.all(h));
            // Checks `find_at_start` on each of the first 200 suffixes of the text.
            for (size_t from = 0; from < 200; ++from) {
                auto first = ref.find(h.substr(from), 0);
                if (first && first->start != 0) first.reset();
                EXPECT_EQ(ac.find_at_start(std::string_view(h).substr(from)), first) << from;
            }
        }
    }
}
