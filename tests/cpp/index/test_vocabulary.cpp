/*
 * Tests Bloom filter sizing, the filter itself and three vocabularies at their edges. bloom_size
 * turns an expected term count and a false-positive rate into whole 64-bit words and a probe
 * count. It refuses rates not above zero as an InternalFault and sizes beyond memory as Memory
 * errors. BloomFilter is checked for no false negatives and a measured rate near its target. The
 * FrequencyVocabulary and IndexedVocabulary tests push their counters and ids to overflow, and the
 * BloomVocabulary test rebuilds a vocabulary from its state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/bloom.hpp"
#include "core/index/vocabulary.hpp"

namespace ix = vesk::core::index;
using vesk::core::Error;
using vesk::core::ErrorKind;
using vesk::core::InternalFault;

namespace {

// Runs f and returns the kind of the core::Error it throws; when nothing is thrown the test is
// marked failed, and Value is returned only so there is a result.
ErrorKind kind_of(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no core::Error";
    return ErrorKind::Value;
}

// Draws len lowercase ASCII letters; callers add prefixes such as "in:" and "out:" so the inserted
// and probed sets can never share a term.
std::string random_term(std::mt19937_64& rng, size_t len) {
    std::string s(len, ' ');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
}

}  // namespace

// ------------------------------------------------------------------ sizing

TEST(BloomSize, FollowsTheOptimumRoundedToWords) {
    // words counts 64-bit words, probes the number of hashes per term.
    struct Case {
        uint64_t n;
        double p;
        uint64_t words;
        uint32_t probes;
    };
    // Worked case: 10000 terms at 0.01 need about 95,851 bits, which round up to 1498 words
    // (95,872 bits), and 95,872 / 10000 * ln 2 is about 6.6, giving 7 probes; rates of 1 or more
    // ask for no bits at all.
    const Case cases[] = {
        {10000, 0.01, 1498, 7},                     // 95,872 bits
        {0, 0.01, 1, 44},                           // n taken as 1: 9.6 bits -> 2 bytes -> one word; round(64 ln 2)
        {1, 0.01, 1, 44},       {1000, 1.0, 1, 1},  // no bits asked: one word, round(0.04) -> at least one probe
        {1000, 5.0, 1, 1},      {1000, std::numeric_limits<double>::infinity(), 1, 1},
    };
    for (const Case& c : cases) {
        const ix::BloomSize s = ix::bloom_size(c.n, c.p);
        EXPECT_EQ(s.words, c.words) << c.n << " " << c.p;
        EXPECT_EQ(s.probes, c.probes) << c.n << " " << c.p;
    }
}

// NaN and negative zero are listed because the comparison fp > 0.0 is false for both, so each must
// reach the same refusal and its assertion text.
TEST(BloomSize, RefusesRatesNotAboveZeroAsAFault) {
    for (double p : {0.0, -0.0, -0.5, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        try {
            ix::bloom_size(10, p);
            ADD_FAILURE() << p;
        } catch (const InternalFault& f) {
            EXPECT_EQ(f.text(), "assertion failed: fp > 0.0");
        }
    }
}

TEST(BloomSize, SizesNoMemoryCouldHoldAreMemoryErrors) {
    // The first size fails on the count alone; the second asks about 1,438 bits per term for 2^40
    // terms, far beyond any memory.
    EXPECT_EQ(kind_of([] { ix::bloom_size(std::numeric_limits<uint64_t>::max(), 0.01); }), ErrorKind::Memory);
    EXPECT_EQ(kind_of([] { ix::bloom_size(uint64_t{1} << 40, 1e-300); }), ErrorKind::Memory);
    // The smallest rate keeps the probes bounded (about -log2 p).
    const ix::BloomSize s = ix::bloom_size(1, 5e-324);
    EXPECT_GE(s.probes, 1000u);
    EXPECT_LE(s.probes, 1200u);
}

// ------------------------------------------------------------------ filter

TEST(BloomFilter, NoFalseNegativesAndTheRateNearTheTarget) {
    std::mt19937_64 rng(7);
    for (const double p : {0.01, 0.05}) {
        // Sized for exactly the 20,000 terms inserted, so the rate is measured at full load.
        ix::BloomFilter f(20000, p);
        std::vector<std::string> in;
        for (int i = 0; i < 20000; ++i) in.push_back("in:" + random_term(rng, 1 + rng() % 20));
        for (const auto& t : in) f.insert(t);
        for (const auto& t : in) ASSERT_TRUE(f.contains(t));
        EXPECT_EQ(f.insertions(), 20000u);
        int hits = 0;
        const int probes = 400000;
        // Every probe starts with "out:" and no inserted term does, so each hit is a false
        // positive.
        for (int i = 0; i < probes; ++i) hits += f.contains("out:" + random_term(rng, 1 + rng() % 20));
        const double rate = static_cast<double>(hits) / probes;
        // The rounded sizing gives about the target at full load; 15% covers
        // the sampling noise of 400,000 probes many times over.
        EXPECT_LT(rate, p * 1.15) << p;
        // The lower bound of half the target keeps the sizing from drifting far above the optimum.
        EXPECT_GT(rate, p * 0.5) << p;
    }
}

TEST(BloomFilter, KeysAreFreshForEveryFilter) {
    // Two filters over the same terms disagree on some false positives.
    ix::BloomFilter a(100, 0.2), b(100, 0.2);
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100; ++i) {
        const std::string t = random_term(rng, 8);
        a.insert(t);
        b.insert(t);
    }
    // At a rate of 0.2 about 400 of the 2000 probes hit in each filter, so filters hashing alike
    // would give zero; the "x" prefix makes probes nine letters long, unlike the eight-letter
    // inserted terms.
    int differ = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string t = "x" + random_term(rng, 8);
        differ += a.contains(t) != b.contains(t);
    }
    EXPECT_GT(differ, 0);
}

// insertions counts calls, not distinct terms, so the repeated empty string counts twice.
TEST(BloomFilter, RepeatsCountAndTheEmptyStringIsATerm) {
    ix::BloomFilter f(10, 0.01);
    EXPECT_FALSE(f.contains(""));
    f.insert("");
    f.insert("");
    EXPECT_TRUE(f.contains(""));
    EXPECT_EQ(f.insertions(), 2u);
}

// ------------------------------------------------------------ vocabularies

TEST(FrequencyVocabulary, CountsThatWouldWrapChangeNothing) {
    ix::FrequencyVocabulary v;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // insert returns the term's id; the first new term gets 0.
    EXPECT_EQ(v.insert("a", max - 1), 0u);
    EXPECT_EQ(v.insert("a", 1), 0u);
    // A third add would take the count past the maximum, so it throws Overflow and leaves the
    // count at max.
    EXPECT_EQ(kind_of([&] { v.insert("a", 1); }), ErrorKind::Overflow);
    EXPECT_EQ(v.find("a")->count, max);
    EXPECT_EQ(v.total_count(), max);
    v.insert("b", 1);
    // total_count sums all counts; max plus the 1 of "b" would wrap, so it throws instead.
    EXPECT_EQ(kind_of([&] { (void)v.total_count(); }), ErrorKind::Overflow);
}

TEST(FrequencyVocabulary, NoNewTermWhenTheNextIdCannotAdvance) {
    ix::FrequencyVocabulary v;
    // next_id is set directly so the next new term takes the last id below the maximum.
    v.next_id = std::numeric_limits<uint32_t>::max() - 1;
    EXPECT_EQ(v.insert("a", 1), std::numeric_limits<uint32_t>::max() - 1);
    // With next_id now at the maximum, a new term is refused, is not stored, and next_id does not
    // move.
    EXPECT_EQ(kind_of([&] { v.insert("b", 1); }), ErrorKind::Overflow);
    EXPECT_FALSE(v.contains("b"));
    EXPECT_EQ(v.next_id, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(v.insert("a", 2), std::numeric_limits<uint32_t>::max() - 1);  // known terms still count
    EXPECT_EQ(v.find("a")->count, 3u);
}

// Counts below 50 over 500 terms tie often; comparing only counts at each rank lets any order
// among equals pass, and find confirms each returned term carries its count.
TEST(FrequencyVocabulary, TopNSelectsTheLargestCounts) {
    ix::FrequencyVocabulary v;
    std::mt19937_64 rng(5);
    std::vector<uint64_t> counts;
    for (int i = 0; i < 500; ++i) {
        const uint64_t c = rng() % 50;
        counts.push_back(c);
        v.insert("t" + std::to_string(i), c);
    }
    std::sort(counts.rbegin(), counts.rend());
    // n covers zero, fewer than, exactly and more than the terms held; the result is capped at
    // 500.
    for (uint64_t n : {0ull, 1ull, 7ull, 499ull, 500ull, 10000ull}) {
        const auto top = v.top_n(n);
        ASSERT_EQ(top.size(), std::min<uint64_t>(n, 500));
        for (size_t i = 0; i < top.size(); ++i) {
            EXPECT_EQ(top[i].second, counts[i]);
            EXPECT_EQ(v.find(top[i].first)->count, top[i].second);
        }
    }
}

// Ids are positions in terms, so term_of past the end gives an empty optional.
TEST(IndexedVocabulary, IdsFollowTheTermList) {
    ix::IndexedVocabulary v;
    EXPECT_EQ(v.insert("x"), 0u);
    EXPECT_EQ(v.insert("y"), 1u);
    EXPECT_EQ(v.insert("x"), 0u);
    EXPECT_EQ(v.term_of(1), "y");
    EXPECT_FALSE(v.term_of(2));
    // A term list that disagrees with the map (a state may say so): a new
    // term takes the list's length.
    v.terms.push_back("z");
    // After "z" is pushed, terms holds three entries, so "w" gets id 3; "z" was never put in the
    // map, so id_of finds nothing.
    EXPECT_EQ(v.insert("w"), 3u);
    EXPECT_EQ(v.term_of(3), "w");
    EXPECT_FALSE(v.id_of("z"));
}

// approx_len counts insertions, repeats included, and the state keeps both copies of "a".
TEST(BloomVocabulary, RebuildsFromItsStateAndRefusesBeforeChanging) {
    ix::BloomVocabulary v(10, 0.01);
    v.insert("a");
    v.insert("a");
    EXPECT_EQ(v.approx_len(), 2u);
    ix::BloomVocabulary w(ix::BloomState(v.state()));
    EXPECT_EQ(w.approx_len(), 2u);
    EXPECT_TRUE(w.contains("a"));
    EXPECT_EQ(w.state().terms.size(), 2u);
    // A state with rate 0.0 fails the same fp > 0.0 check as bloom_size, so the constructor
    // throws.
    ix::BloomState bad{10, 0.0, {"a"}};
    EXPECT_THROW(ix::BloomVocabulary{std::move(bad)}, InternalFault);
}
