// Top-k selection against one query, and MMR selection.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/errors.hpp"
#include "core/vectors/detail/kernels.hpp"
#include "core/vectors/detail/shapes.hpp"
#include "core/vectors/detail/top.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::core::vectors {

// The capacity is min(k, n), so the bounded set never holds more slots than there are scores. The
// outputs are sized from top.size() after every offer, so drain writes exactly as many entries as
// the set kept, which can be fewer than k.
Selection top_k_indices(Floats scores, size_t k) {
    Selection out;
    if (k == 0 || scores.empty()) return out;
    // Each position is cast to uint32_t on the next lines, so more than UINT32_MAX scores would
    // wrap and repeat indices.
    VESK_CHECK(scores.size() <= UINT32_MAX, "more scores than u32 indices");
    detail::BoundedTop top(std::min(k, scores.size()));
    for (size_t i = 0; i < scores.size(); ++i) top.offer(scores[i], static_cast<uint32_t>(i));
    out.indices.resize(top.size());
    out.scores.resize(top.size());
    top.drain(out.indices.data(), out.scores.data());
    return out;
}

Selection top_k_cosine(Floats query, Floats flat, size_t d, size_t k) {
    // Returning before the shape check means k == 0 accepts mismatched query and matrix sizes
    // without an error.
    if (k == 0) return {};
    detail::check_row_indices(detail::one_to_many_rows(query, flat, d));
    return top_k_indices(cosine_one_to_many(query, flat, d), k);
}

Selection mmr_select(Floats flat, size_t d, Floats relevance, size_t k, float lambda) {
    const size_t n = detail::rows(flat, d);
    Selection out;
    if (k == 0 || n == 0) return out;
    // Each row needs exactly one relevance value; the loops below index relevance by row.
    if (relevance.size() != n) detail::throw_dimension_mismatch(relevance.size(), n);
    detail::check_row_indices(n);
    const size_t picks = std::min(k, n);

    // Clamping keeps both weights in [0, 1]. A NaN lambda fails both comparisons and stays NaN.
    // Example: lambda 0.7 gives rest 0.3, so a candidate scores 0.7 * relevance - 0.3 * max_sim.
    if (lambda < 0.0f) lambda = 0.0f;
    if (lambda > 1.0f) lambda = 1.0f;
    const float rest = 1.0f - lambda;

    // The first pick: the highest relevance, the lowest index among equals.
    size_t first = n;
    for (size_t i = 0; i < n; ++i) {
        const float r = relevance[i];
        // r != r holds only for NaN, so NaN relevance is never the first pick.
        if (r != r) continue;
        if (first == n || r > relevance[first]) first = i;
    }
    // Every relevance was NaN, so nothing is selected.
    if (first == n) return out;

    out.indices.reserve(picks);
    out.scores.reserve(picks);
    std::vector<uint8_t> picked(n, 0);
    auto pick = [&](size_t p, float score) {
        out.indices.push_back(static_cast<uint32_t>(p));
        out.scores.push_back(score);
        picked[p] = 1;
    };
    // The first pick has no earlier pick to be like, so its score is lambda * relevance alone.
    pick(first, lambda * relevance[first]);

    // max_sim starts as the cosines of the first pick against every row; the
    // squares of the rows come out of the same pass and serve every later pick.
    const auto& k_ops = detail::ops();
    const float* m = flat.data();
    std::vector<float> max_sim(n), squares(n), dots(n);  // dots: the cosines of the latest pick
    k_ops.many(m + first * d, m, n, d, max_sim.data(), squares.data());
    k_ops.cosines(max_sim.data(), squares[first], squares.data(), n);

    while (out.indices.size() < picks) {
        size_t best = n;
        float best_score = 0.0f;
        for (size_t j = 0; j < n; ++j) {
            if (picked[j]) continue;
            const float a = lambda * relevance[j];
            const float b = rest * max_sim[j];
            const float score = a - b;
            if (score != score) continue;
            // The strict > keeps the lowest index among equal scores. best_score is only read once
            // best has been set.
            if (best == n || score > best_score) best = j, best_score = score;
        }
        // Every remaining score is NaN, so fewer than picks rows come back.
        if (best == n) break;
        pick(best, best_score);
        k_ops.tile(m + best * d, 1, m, n, d, dots.data(), n);
        k_ops.cosines(dots.data(), squares[best], squares.data(), n);
        // max_sim[i] stays the highest cosine of row i against any pick so far. Example: cosines
        // of 0.2 to the first pick and 0.9 to the second leave 0.9, which costs 0.27 at lambda
        // 0.7.
        for (size_t i = 0; i < n; ++i)
            if (dots[i] > max_sim[i]) max_sim[i] = dots[i];
    }
    return out;
}

}  // namespace vesk::core::vectors
