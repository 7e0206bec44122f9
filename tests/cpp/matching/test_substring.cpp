#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/matching/matching.hpp"
#include "core/text/find.hpp"

namespace m = vesk::core::matching;
using vesk::core::SubstringFinder;

namespace {

size_t naive_find(const std::string& h, const std::string& n, size_t from) {
    if (n.empty()) return SubstringFinder::npos;
    size_t r = h.find(n, from);
    return r == std::string::npos ? SubstringFinder::npos : r;
}

std::vector<size_t> starts(const std::vector<m::SubstringHit>& hits) {
    std::vector<size_t> out;
    for (const auto& h : hits) out.push_back(h.start);
    return out;
}

}  // namespace

// The vector filter handles 16- and 32-byte blocks and a scalar tail: every
// haystack length around those sizes, needles of every length up to past them,
// hits at every position.
TEST(Substring, FindAgreesWithNaiveSearchAcrossBlockEdges) {
    std::mt19937 rng(99);
    for (int round = 0; round < 4000; ++round) {
        const size_t n = rng() % 80;
        const size_t m = 1 + rng() % 40;
        std::string h(n, 'a'), needle(m, 'a');
        for (char& c : h) c = static_cast<char>('a' + rng() % 3);
        for (char& c : needle) c = static_cast<char>('a' + rng() % 3);
        if (n >= m && rng() % 2) h.replace(rng() % (n - m + 1), m, needle);  // plant a hit
        SubstringFinder f(needle);
        for (size_t from = 0; from <= n + 1; from += 1 + rng() % 7) {
            ASSERT_EQ(f.find(h, from), naive_find(h, needle, from)) << h << " / " << needle << " @" << from;
        }
    }
}

// Periodic text where almost every position passes the first/last-byte filter:
// the search gives up filtering and still finds exactly what a plain search finds.
TEST(Substring, AdversarialInputsKeepTheirAnswers) {
    struct Case {
        std::string haystack, needle;
    } cases[] = {
        {std::string(100000, 'a'), std::string(300, 'a') + "b" + std::string(300, 'a')},
        {std::string(100000, 'a') + "b" + std::string(700, 'a'), std::string(300, 'a') + "b" + std::string(300, 'a')},
        {std::string(50000, 'a') + "b", std::string(999, 'a') + "b"},
        {std::string(50000, 'a'), "aab"},
    };
    for (const auto& c : cases) {
        SubstringFinder f(c.needle);
        EXPECT_EQ(f.find(c.haystack), naive_find(c.haystack, c.needle, 0));
        EXPECT_EQ(m::count_non_overlapping(c.haystack, c.needle),
                  c.haystack.find(c.needle) == std::string::npos ? 0u : 1u);
    }
    // Overlapping hits in periodic text, after the filter has given up.
    std::string h = std::string(20000, 'a') + "b";
    std::string periodic;
    for (int i = 0; i < 3000; ++i) periodic += "ab";
    h += periodic;
    const std::string needle = "abababababababababababababababababababababab";
    std::vector<size_t> want;
    for (size_t p = h.find(needle); p != std::string::npos; p = h.find(needle, p + 1)) want.push_back(p);
    EXPECT_EQ(starts(m::find_all_overlapping(h, needle)), want);
}

TEST(Substring, CountAndFindAllOverlap) {
    EXPECT_EQ(m::count_non_overlapping("aaaa", "aa"), 2u);
    EXPECT_EQ(starts(m::find_all_overlapping("aaaa", "aa")), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(m::count_non_overlapping("", "a"), 0u);
    EXPECT_EQ(m::count_non_overlapping("abc", ""), 0u);
    EXPECT_TRUE(m::find_all_overlapping("abc", "").empty());
    EXPECT_TRUE(m::find_all_overlapping("ab", "abc").empty());
}

// A batch prepares its needle once. Each haystack gets what a plain search
// finds, also after an adversarial haystack made one search give up filtering,
// and the text of every hit views the caller's needle.
TEST(Substring, PreparedNeedleServesAWholeBatch) {
    const std::string needle = std::string(300, 'a') + "b" + std::string(300, 'a');
    const vesk::core::SubstringNeedle prepared(needle);
    const std::string batch[] = {
        std::string(100000, 'a'),
        "xx" + needle + needle.substr(300),  // two overlapping occurrences
        "",
        needle.substr(1),
        std::string(50000, 'a') + needle + "x" + needle,
    };
    for (const std::string& h : batch) {
        std::vector<size_t> want;
        for (size_t p = h.find(needle); p != std::string::npos; p = h.find(needle, p + 1)) want.push_back(p);
        size_t disjoint = 0;
        for (size_t p = h.find(needle); p != std::string::npos; p = h.find(needle, p + needle.size())) ++disjoint;
        const auto hits = m::find_all_overlapping(h, prepared);
        EXPECT_EQ(starts(hits), want);
        for (const auto& hit : hits) EXPECT_EQ(hit.text.data(), needle.data());
        EXPECT_EQ(m::count_non_overlapping(h, prepared), disjoint);
    }
}

// Offsets of the general path map back through characters whose lowercase form
// has another length (Kelvin sign: three bytes to one; U+0130: two bytes to three).
TEST(Substring, CaseInsensitiveMapsOffsetsBack) {
    struct Case {
        std::string haystack, needle;
        std::vector<std::pair<size_t, size_t>> spans;
    } cases[] = {
        {"Hello HELLO", "hello", {{0, 5}, {6, 11}}},
        {"\xE2\x84\xAA"
         "K k",
         "k",
         {{0, 3}, {3, 4}, {5, 6}}},
        {"\xC4\xB0stanbul", "stanbul", {{2, 9}}},
        {"\xC4\xB0", "i", {}},
        {"x\xC4\xB0y", "\xC4\xB0", {{1, 3}}},
        {"AAA", "aa", {{0, 2}, {1, 3}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<size_t, size_t>> got;
        for (const auto& hit : m::find_all_case_insensitive(c.haystack, c.needle)) {
            EXPECT_EQ(hit.text, std::string_view(c.haystack).substr(hit.start, hit.end - hit.start));
            got.emplace_back(hit.start, hit.end);
        }
        EXPECT_EQ(got, c.spans) << c.haystack;
    }
}
