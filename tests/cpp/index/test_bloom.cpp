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

namespace ix = vesk::core::index;
using vesk::core::Error;
using vesk::core::ErrorKind;
using vesk::core::InternalFault;

namespace {

ErrorKind kind_of(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no core::Error";
    return ErrorKind::Value;
}

std::string random_term(std::mt19937_64& rng, size_t len) {
    std::string s(len, ' ');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
}

}  // namespace

// ------------------------------------------------------------------ sizing

TEST(BloomSize, FollowsTheOptimumRoundedToWords) {
    struct Case {
        uint64_t n;
        double p;
        uint64_t words;
        uint32_t probes;
    };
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
        ix::BloomFilter f(20000, p);
        std::vector<std::string> in;
        for (int i = 0; i < 20000; ++i) in.push_back("in:" + random_term(rng, 1 + rng() % 20));
        for (const auto& t : in) f.insert(t);
        for (const auto& t : in) ASSERT_TRUE(f.contains(t));
        EXPECT_EQ(f.insertions(), 20000u);
        int hits = 0;
        const int probes = 400000;
        for (int i = 0; i < probes; ++i) hits += f.contains("out:" + random_term(rng, 1 + rng() % 20));
        const double rate = static_cast<double>(hits) / probes;
        // The rounded sizing gives about the target at full load; 15% covers
        // the sampling noise of 400,000 probes many times over.
        EXPECT_LT(rate, p * 1.15) << p;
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
    int differ = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string t = "x" + random_term(rng, 8);
        differ += a.contains(t) != b.contains(t);
    }
    EXPECT_GT(differ, 0);
}

TEST(BloomFilter, RepeatsCountAndTheEmptyStringIsATerm) {
    ix::BloomFilter f(10, 0.01);
    EXPECT_FALSE(f.contains(""));
    f.insert("");
    f.insert("");
    EXPECT_TRUE(f.contains(""));
    EXPECT_EQ(f.insertions(), 2u);
}
