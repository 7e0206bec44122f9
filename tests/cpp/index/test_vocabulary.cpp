#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/vocabulary.hpp"

namespace ix = vesk::core::index;
using vesk::core::Error;
using vesk::core::ErrorKind;
using vesk::core::InternalFault;

namespace {

// True when f fails with the core's OverflowError.
bool overflows(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind() == ErrorKind::Overflow;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ vocabularies

TEST(FrequencyVocabulary, CountsThatWouldWrapChangeNothing) {
    ix::FrequencyVocabulary v;
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(v.insert("a", max - 1), 0u);
    EXPECT_EQ(v.insert("a", 1), 0u);
    EXPECT_TRUE(overflows([&] { v.insert("a", 1); }));
    EXPECT_EQ(v.find("a")->count, max);
    EXPECT_EQ(v.total_count(), max);
    v.insert("b", 1);
    EXPECT_TRUE(overflows([&] { (void)v.total_count(); }));
}

TEST(FrequencyVocabulary, NoNewTermWhenTheNextIdCannotAdvance) {
    ix::FrequencyVocabulary v;
    v.next_id = std::numeric_limits<uint32_t>::max() - 1;
    EXPECT_EQ(v.insert("a", 1), std::numeric_limits<uint32_t>::max() - 1);
    EXPECT_TRUE(overflows([&] { v.insert("b", 1); }));
    EXPECT_FALSE(v.contains("b"));
    EXPECT_EQ(v.next_id, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(v.insert("a", 2), std::numeric_limits<uint32_t>::max() - 1);  // known terms still count
    EXPECT_EQ(v.find("a")->count, 3u);
}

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
    for (uint64_t n : {0ull, 1ull, 7ull, 499ull, 500ull, 10000ull}) {
        const auto top = v.top_n(n);
        ASSERT_EQ(top.size(), std::min<uint64_t>(n, 500));
        for (size_t i = 0; i < top.size(); ++i) {
            EXPECT_EQ(top[i].second, counts[i]);
            EXPECT_EQ(v.find(top[i].first)->count, top[i].second);
        }
    }
}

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
    EXPECT_EQ(v.insert("w"), 3u);
    EXPECT_EQ(v.term_of(3), "w");
    EXPECT_FALSE(v.id_of("z"));
}

TEST(BloomVocabulary, RebuildsFromItsStateAndRefusesBeforeChanging) {
    ix::BloomVocabulary v(10, 0.01);
    v.insert("a");
    v.insert("a");
    EXPECT_EQ(v.approx_len(), 2u);
    ix::BloomVocabulary w(ix::BloomState(v.state()));
    EXPECT_EQ(w.approx_len(), 2u);
    EXPECT_TRUE(w.contains("a"));
    EXPECT_EQ(w.state().terms.size(), 2u);
    ix::BloomState bad{10, 0.0, {"a"}};
    EXPECT_THROW(ix::BloomVocabulary{std::move(bad)}, InternalFault);
}
