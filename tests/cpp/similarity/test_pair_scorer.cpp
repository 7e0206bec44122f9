// The pairs of two lists of texts that reach a score, against every pair
// scored on its own through the one-pair road; with one worker and with
// several, every row at once and rows one by one among the right texts left. The texts are short lines over a small
// vocabulary, so that many pairs lie near the thresholds and the Jaccard filter has pairs to skip and pairs it must
// keep.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/similarity/similarity.hpp"
#include "random_strings.hpp"

namespace sim = vesk::core::similarity;
namespace pool = vesk::core::pool;

namespace {

using Rows = std::vector<std::vector<sim::ColumnScore>>;

Rows one_by_one(sim::Algorithm algorithm, const sim::SimilarityConfig& config, const std::vector<std::string>& left,
                const std::vector<std::string>& right, float threshold) {
    Rows rows(left.size());
    for (size_t i = 0; i < left.size(); ++i)
        for (size_t j = 0; j < right.size(); ++j) {
            // A pair the measure refuses (Hamming over different lengths) scores 0.
            float s = 0.0f;
            try {
                s = static_cast<float>(sim::measure(algorithm, config, left[i], right[j]).similarity);
            } catch (const vesk::core::Error&) {}
            if (s >= threshold) rows[i].push_back({j, s});
        }
    return rows;
}

std::vector<std::string> lines(std::mt19937& rng, size_t count) {
    static const std::vector<std::string> words = {"the ", "cat ",  "sat ", "on ",  "The ", "mat ",
                                                   "é ",   "中文 ", "😀",   "dog ", "a",    " "};
    std::vector<std::string> out;
    for (size_t k = 0; k < count; ++k) out.push_back(vesk::testing::random_string(rng, words, 7));
    return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

void expect_same(const Rows& got, const Rows& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << what << " row " << i;
        for (size_t k = 0; k < got[i].size(); ++k) {
            EXPECT_EQ(got[i][k].column, want[i][k].column) << what << " row " << i;
            EXPECT_EQ(got[i][k].score, want[i][k].score) << what << " row " << i;
        }
    }
}

TEST(PairScorer, EqualEveryPairScoredOnItsOwn) {
    const float below_half = std::nextafter(0.5f, 0.0f);
    const std::vector<float> thresholds = {0.0f, -1.0f, 1e-6f, 0.2f, below_half, 0.5f, 0.75f, 0.85f, 1.0f};
    std::mt19937 rng(19);
    for (int a = 0; a <= static_cast<int>(sim::Algorithm::Metaphone); ++a) {
        const auto algorithm = static_cast<sim::Algorithm>(a);
        for (const uint64_t n : {1, 2, 3}) {
            const sim::SimilarityConfig config{n, 0.1, n == 2};
            const std::vector<std::string> left = lines(rng, 37), right = lines(rng, 41);
            for (const float t : thresholds) {
                const Rows want = one_by_one(algorithm, config, left, right, t);
                for (const size_t workers : {1, 4}) {
                    pool::Pin pin(workers);
                    const std::string what = "algorithm " + std::to_string(a) + " n " + std::to_string(n) +
                                             " threshold " + std::to_string(t) + " workers " + std::to_string(workers);
                    const sim::PairScorer scorer(algorithm, config, views(left), views(right), t);
                    expect_same(scorer.rows(), want, what);
                    // `keep` sees each whole row once, and what it leaves is the row returned.
                    std::vector<std::atomic<int>> calls(left.size());
                    Rows seen(left.size()), want_kept = want;
                    const Rows kept = scorer.rows([&](size_t i, std::vector<sim::ColumnScore>& row) {
                        ++calls[i];
                        seen[i] = row;
                        if (!row.empty()) row.erase(row.begin());
                    });
                    expect_same(seen, want, what + " (rows kept)");
                    for (size_t i = 0; i < left.size(); ++i) {
                        EXPECT_EQ(calls[i].load(), 1) << what << " row " << i;
                        if (!want_kept[i].empty()) want_kept[i].erase(want_kept[i].begin());
                    }
                    expect_same(kept, want_kept, what + " (rows kept)");
                    // One row among the right texts left: none gone, some gone, all gone.
                    for (const int gone_in : {0, 3, 1}) {
                        std::vector<uint8_t> gone(right.size());
                        for (size_t j = 0; j < right.size(); ++j) gone[j] = gone_in && rng() % gone_in == 0;
                        Rows got(left.size()), want_left(left.size());
                        for (size_t i = 0; i < left.size(); ++i) {
                            got[i] = scorer.row(i, gone);
                            for (const sim::ColumnScore& c : want[i])
                                if (!gone[c.column]) want_left[i].push_back(c);
                        }
                        expect_same(got, want_left, what + " (rows among " + std::to_string(gone_in) + ")");
                    }
                    // Above a floor: the pairs scoring at least the floor too, whole rows and one by one.
                    for (const float floor : {below_half, 0.75f, 1.0f}) {
                        Rows want_above(left.size()), got(left.size());
                        for (size_t i = 0; i < left.size(); ++i) {
                            for (const sim::ColumnScore& c : want[i])
                                if (c.score >= floor) want_above[i].push_back(c);
                            got[i] = scorer.row(i, {}, floor);
                        }
                        const std::string above = what + " (floor " + std::to_string(floor) + ")";
                        expect_same(scorer.rows({}, floor), want_above, above);
                        expect_same(got, want_above, above + " one by one");
                    }
                }
            }
        }
    }
}

TEST(PairScorer, NanThresholdKeepsNothingAndRefusedOptionsThrow) {
    const std::vector<std::string> texts = {"a b", "a b"};
    const sim::PairScorer nan(sim::Algorithm::TokenJaccard, {}, views(texts), views(texts),
                              std::numeric_limits<float>::quiet_NaN());
    const Rows none = nan.rows();
    ASSERT_EQ(none.size(), 2u);
    EXPECT_TRUE(none[0].empty() && none[1].empty());
    EXPECT_TRUE(nan.row(1, std::vector<uint8_t>(2)).empty());
    EXPECT_THROW(sim::PairScorer(sim::Algorithm::NgramJaccard, {0, 0.1, false}, views(texts), views(texts), 0.5f),
                 vesk::core::Error);
    EXPECT_THROW(sim::PairScorer(sim::Algorithm::JaroWinkler, {2, 0.3, false}, views(texts), views(texts), 0.5f),
                 vesk::core::Error);
}

}  // namespace
