// Dense float32 vector kernels: cosine and unit-norm scores of pairs, of one
// query against every row of a matrix and of neighbouring rows; L2
// normalisation in place; top-k selection, the k-nearest-neighbour graph,
// near-duplicate pairs and MMR selection.
//
// Results are defined to the last bit by how the sums accumulate. Every dot
// product and sum of squares accumulates in f32 with fused multiply-add, in
// one of two layouts chosen once per process by simd_fma_available():
//   - portable: four partial sums (element 4g + r into sum r), combined as
//     (p0 + p1) + (p2 + p3), then the last length % 4 elements one by one;
//   - vector, cosine family: two 4-lane accumulators over groups of eight,
//     one more 4-lane step into the first when four or more remain, lanes
//     added pairwise, reduced as (l0 + l1) + (l2 + l3), then the rest;
//   - vector, unit-norm family: four 4-lane accumulators over groups of
//     sixteen, the remainder by eight (first two) and by four (first), combined
//     as (A0 + A1) + (A2 + A3), reduced the same way, then the rest.
// A pair's score depends only on the two rows, never on where or with what
// else it was computed: the blocked and parallel paths give the same bits as
// scoring the pair alone, and dot(a, b) == dot(b, a).
//
// Matrices are flat row-major buffers with a row length d. Row indices are
// u32: a matrix of more than 4294967295 rows is refused.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/fields.hpp"

namespace vesk::core::vectors {

using Floats = std::span<const float>;

// Whether the vector layouts are in use (the processor has 4-lane
// single-precision fused multiply-add); decided on first use, then fixed.
bool simd_fma_available();

// The cosine from its three sums: 0 when a sum of squares is at most 0 or
// their product (in f64) is 0; else dot / sqrt(sq_a * sq_b) in f64, clamped
// to [-1, 1] (NaN passes), rounded to f32.
inline float cosine_from_sums(float dot, float sq_a, float sq_b) {
    if (sq_a <= 0.0f || sq_b <= 0.0f) return 0.0f;
    const double p = static_cast<double>(sq_a) * static_cast<double>(sq_b);
    if (p == 0.0) return 0.0f;
    double c = static_cast<double>(dot) / std::sqrt(p);
    if (c < -1.0) c = -1.0;
    if (c > 1.0) c = 1.0;
    return static_cast<float>(c);
}
// A unit-norm score: the dot product clamped to [-1, 1] in f32 (NaN passes).
inline float clamp_unit(float dot) {
    if (dot < -1.0f) return -1.0f;
    if (dot > 1.0f) return 1.0f;
    return dot;
}

// Errors are ValueErrors with these texts:
//   "input vector is empty"
//   "dimension mismatch: {first} vs {second}"
//   "batch shape mismatch: row {row} has {got} elements, expected {expected}"

float cosine(Floats a, Floats b);
float cosine_normalized(Floats a, Floats b);

// One score per row of `flat` (rows of d values) against `query`.
std::vector<float> cosine_one_to_many(Floats query, Floats flat, size_t d);
std::vector<float> cosine_one_to_many_normalized(Floats query, Floats flat, size_t d);

// Entry i scores rows i and i + 1.
std::vector<float> cosine_adjacent(Floats flat, size_t d);
std::vector<float> cosine_adjacent_normalized(Floats flat, size_t d);

// Scales `v` to unit length; false (and `v` untouched) when its sum of
// squares is at most 0. A finite vector whose sum of squares overflows f32 is
// scaled through f64 instead of being zeroed.
bool l2_normalize(std::span<float> v);

// Indices (u32) and scores in ranking order: higher score first, equal scores
// by lower index; NaN scores are never selected.
struct Selection {
    std::vector<uint32_t> indices;
    std::vector<float> scores;
};

// The best min(k, non-NaN count) of `scores`, the index of a score being its position.
Selection top_k_indices(Floats scores, size_t k);

// The k rows most similar to `query` by cosine; k == 0 checks nothing.
Selection top_k_cosine(Floats query, Floats flat, size_t d, size_t k);

// Row i of the graph holds the k_eff best neighbours of row i in ranking
// order, then padding (index 4294967295, score NaN). k_eff = min(k, n) with
// include_self, else min(k, n - 1). Rows run on the worker pool.
inline constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;
struct KnnGraph {
    size_t rows = 0;
    size_t cols = 0;                // k_eff
    std::vector<uint32_t> indices;  // rows * cols, row-major
    std::vector<float> scores;
};
struct KnnOptions {
    size_t k = 0;
    bool include_self = false;  // a row may be its own neighbour
    bool normalized = false;    // the rows are unit length already: scores are dot products
};
VESK_FIELDS(KnnOptions, k, include_self, normalized)
KnnGraph knn_graph(Floats flat, size_t d, const KnnOptions& options);

// Every pair (i, j), i < j, whose score reaches `threshold` (f32, inclusive),
// in (i, j) order; with `max_pairs`, the first max_pairs of them and whether
// more existed. Held memory follows the cap, not the number of qualifying pairs.
struct NearDuplicates {
    std::vector<uint32_t> pairs;  // i0, j0, i1, j1, ...
    std::vector<float> scores;
    bool truncated = false;
};
struct NearDuplicateOptions {
    float threshold = 0;
    bool normalized = false;  // the rows are unit length already: scores are dot products
    std::optional<uint64_t> max_pairs{};
};
VESK_FIELDS(NearDuplicateOptions, threshold, normalized, max_pairs)
NearDuplicates near_duplicates(Floats flat, size_t d, const NearDuplicateOptions& options);

// Maximal Marginal Relevance: up to min(k, n) rows in pick order with their
// scores; lambda is clamped to [0, 1] (NaN stays NaN).
Selection mmr_select(Floats flat, size_t d, Floats relevance, size_t k, float lambda);

}  // namespace vesk::core::vectors
