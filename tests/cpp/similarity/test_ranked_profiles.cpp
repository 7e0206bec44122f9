// The ranked profiles of many texts against a plain model: words numbered
// from 1 by first appearance over all the texts in order, keys ranked by
// how many texts hold them and then by key. The texts are numbered in
// chunks when several workers share them, so the counts of texts and
// workers put chunk boundaries before, inside and after the runs where a
// word first appears; the vocabulary is skewed so that rare words turn up
// first in late chunks and common ones recur across every boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/pool.hpp"
#include "core/similarity/detail/profiles.hpp"
#include "core/similarity/similarity.hpp"

namespace sim = vesk::core::similarity;
namespace pool = vesk::core::pool;

namespace {

using Ranked = std::vector<sim::detail::Profile<uint32_t>>;

// Lines of words drawn with a skew from a vocabulary of lowercase and
// capitalised ASCII words and lowercase non-ASCII ones; some lines empty.
std::vector<std::string> word_lines(std::mt19937& rng, size_t count) {
    std::vector<std::string> vocabulary;
    for (size_t k = 0; k < 600; ++k) {
        std::string w(1, static_cast<char>('a' + k % 26));
        for (size_t r = k / 26; r; r /= 26) w += static_cast<char>('a' + r % 26);
        if (k % 7 == 3) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        if (k % 11 == 5) w += "é";
        if (k % 13 == 6) w = "ж" + w;
        vocabulary.push_back(w);
    }
    std::vector<std::string> lines;
    for (size_t t = 0; t < count; ++t) {
        std::string line;
        const size_t words = rng() % 9 == 0 ? 0 : 1 + rng() % 8;
        for (size_t k = 0; k < words; ++k) {
            // The product of two uniform draws favours small indexes.
            const size_t at = (rng() % vocabulary.size()) * (rng() % vocabulary.size()) / vocabulary.size();
            line += vocabulary[at] + (k % 3 ? " " : "  ");
        }
        lines.push_back(line);
    }
    return lines;
}

// What ranked_profiles gives for whole-token keys (n <= 2) of lines of
// space-separated words, computed the plain way.
Ranked model(const std::vector<std::string>& lines, bool pairs, bool lowercase) {
    std::map<std::string, uint64_t> ids;
    std::vector<std::map<uint64_t, uint64_t>> counts(lines.size());
    for (size_t t = 0; t < lines.size(); ++t) {
        std::vector<uint64_t> seq;
        std::string word;
        for (const char c : lines[t] + " ") {
            if (c != ' ') {
                word += lowercase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                continue;
            }
            if (word.empty()) continue;
            seq.push_back(ids.try_emplace(word, ids.size() + 1).first->second);
            word.clear();
        }
        if (pairs && seq.size() > 1)
            for (size_t k = 0; k + 1 < seq.size(); ++k) ++counts[t][(seq[k] << 32) | seq[k + 1]];
        else
            for (const uint64_t id : seq) ++counts[t][id];
    }
    std::map<uint64_t, uint32_t> holders;
    for (const auto& c : counts)
        for (const auto& [key, n] : c) ++holders[key];
    std::vector<std::pair<uint32_t, uint64_t>> order;
    for (const auto& [key, h] : holders) order.emplace_back(h, key);
    std::sort(order.begin(), order.end());
    std::map<uint64_t, uint32_t> rank;
    for (size_t r = 0; r < order.size(); ++r) rank[order[r].second] = static_cast<uint32_t>(r);
    Ranked out(lines.size());
    for (size_t t = 0; t < lines.size(); ++t) {
        std::vector<std::pair<uint32_t, uint64_t>> entries;
        for (const auto& [key, n] : counts[t]) {
            entries.emplace_back(rank[key], n);
            out[t].total += n;
            out[t].sum_sq += static_cast<double>(n) * static_cast<double>(n);
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [r, n] : entries) out[t].keys.push_back(r), out[t].counts.push_back(n);
    }
    return out;
}

Ranked ranked(sim::Algorithm algorithm, const sim::SimilarityConfig& config, const std::vector<std::string>& lines,
              size_t workers) {
    const pool::Pin pin(workers);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    return sim::detail::ranked_profiles(algorithm, config, views);
}

void expect_same(const Ranked& got, const Ranked& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t t = 0; t < got.size(); ++t) {
        EXPECT_EQ(got[t].keys, want[t].keys) << what << " text " << t;
        EXPECT_EQ(got[t].counts, want[t].counts) << what << " text " << t;
        EXPECT_EQ(got[t].total, want[t].total) << what << " text " << t;
        EXPECT_EQ(got[t].sum_sq, want[t].sum_sq) << what << " text " << t;
    }
}

TEST(RankedProfiles, TokenKeysMatchThePlainModelForAnyWorkers) {
    struct Case {
        sim::Algorithm algorithm;
        uint64_t n;
        bool pairs;  // keyed by two tokens
    };
    const std::vector<Case> cases = {
        {sim::Algorithm::TokenJaccard, 2, false},      // ids, whatever n
        {sim::Algorithm::TokenNgramCosine, 1, false},  // ids
        {sim::Algorithm::TokenNgramJaccard, 2, true},  // two ids in one integer
        {sim::Algorithm::TokenNgramOverlap, 2, true},
    };
    std::mt19937 rng(39);
    for (const size_t count : {0, 1, 63, 128, 129, 200, 1001}) {
        const std::vector<std::string> lines = word_lines(rng, count);
        for (const Case& c : cases)
            for (const bool lowercase : {false, true}) {
                const Ranked want = model(lines, c.pairs, lowercase);
                for (const size_t workers : {1, 2, 3, 8}) {
                    const std::string what = std::to_string(count) + " texts, algorithm " +
                                             std::to_string(static_cast<int>(c.algorithm)) + " n " +
                                             std::to_string(c.n) + " lowercase " + std::to_string(lowercase) +
                                             " workers " + std::to_string(workers);
                    expect_same(ranked(c.algorithm, {c.n, 0.1, lowercase}, lines, workers), want, what);
                }
            }
    }
}

// Keys of byte strings (three or more tokens, four or more characters):
// the same ranks with one worker and with several.
TEST(RankedProfiles, ByteKeysTheSameForAnyWorkers) {
    std::mt19937 rng(40);
    for (const size_t count : {129, 700}) {
        const std::vector<std::string> lines = word_lines(rng, count);
        for (const auto& [algorithm, n] : {std::pair{sim::Algorithm::TokenNgramJaccard, uint64_t{3}},
                                           std::pair{sim::Algorithm::TokenNgramCosine, uint64_t{4}},
                                           std::pair{sim::Algorithm::NgramJaccard, uint64_t{4}}}) {
            const sim::SimilarityConfig config{n, 0.1, true};
            const Ranked one = ranked(algorithm, config, lines, 1);
            for (const size_t workers : {2, 5})
                expect_same(ranked(algorithm, config, lines, workers), one,
                            std::to_string(count) + " texts, algorithm " + std::to_string(static_cast<int>(algorithm)) +
                                " workers " + std::to_string(workers));
        }
    }
}

}  // namespace
