// Many pairs under one measure: a batch of pairs scored in turn, and choices
// ranked against one prepared query.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace {

// Whether entry a ranks before entry b. The order is total over entries
// without NaN: equal similarities go by index, which is what a stable sort
// of the entries (in index order) by similarity alone gives.
struct RankBefore {
    RankOrder order;
    bool operator()(const RankedChoice& a, const RankedChoice& b) const noexcept {
        if (a.similarity != b.similarity)
            return order == RankOrder::MostSimilar ? a.similarity > b.similarity : a.similarity < b.similarity;
        return a.index < b.index;
    }
};

}  // namespace

Algorithm probe_algorithm(std::string_view name, const SimilarityConfig& config) {
    compare_by_algorithm(name, {}, {}, config);
    return *algorithm_from_name(name);
}

std::vector<SimilarityResult> compare_batch(std::span<const std::pair<std::string_view, std::string_view>> pairs,
                                            std::string_view algorithm, const SimilarityConfig& config) {
    std::vector<SimilarityResult> out;
    if (pairs.empty()) return out;
    const std::optional<Algorithm> a = algorithm_from_name(algorithm);
    if (!a) throw_value(unknown_algorithm_text(algorithm));
    out.reserve(pairs.size());
    for (const auto& [first, second] : pairs) {
        out.push_back(measure(*a, config, first, second));
        pool::fork_point();
    }
    return out;
}

std::vector<RankedChoice> rank_choices(std::string_view query, std::span<const std::string_view> choices,
                                       std::string_view algorithm, uint64_t k, std::optional<double> threshold,
                                       RankOrder order, const SimilarityConfig& config) {
    if (choices.empty() || k == 0) return {};
    const PreparedOperand prepared(probe_algorithm(algorithm, config), config, query);
    const auto score = [&](size_t i) {
        const std::optional<SimilarityResult> r = prepared.compare(choices[i]);
        return r ? r->similarity : std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<double> scores;
    if (pool::worth_parallel(choices.size(), pool::kParallelChoices)) {
        scores = pool::parallel_map(choices.size(), pool::kGrainChoice, score);
    } else {
        scores.reserve(choices.size());
        for (size_t i = 0; i < choices.size(); ++i) scores.push_back(score(i));
    }

    // Kept: not NaN, and on the right side of the threshold (a NaN threshold
    // keeps nothing, as every comparison with it is false).
    std::vector<RankedChoice> kept;
    for (size_t i = 0; i < scores.size(); ++i) {
        const double s = scores[i];
        if (std::isnan(s)) continue;
        if (threshold && !(order == RankOrder::MostSimilar ? s >= *threshold : s <= *threshold)) continue;
        kept.push_back({i, s});
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(k, kept.size()));
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(take), kept.end(), RankBefore{order});
    kept.resize(take);
    return kept;
}

}  // namespace vesk::core::similarity
