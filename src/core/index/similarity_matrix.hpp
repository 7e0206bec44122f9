// The pairwise distance matrix of a set of sparse feature vectors under one
// metric, computed once and stored as the condensed upper triangle: pair
// i < j at i(2n - i - 1)/2 + (j - i - 1), the diagonal not stored (0).
//
// The distance of two vectors is one merge walk over their entries in the
// order given, term ids compared as unsigned: equal ids are a match, the
// smaller id is a step of its vector alone. The walk pairs equal term ids
// only for vectors in ascending order; for others the distance is whatever
// the walk yields. Sums accumulate in walk order, from 0:
//   euclidean  sqrt of the sum of (va - vb)^2, va^2, vb^2
//   manhattan  the sum of |va - vb|, |va|, |vb|
//   cosine     1 - clamp(dot / (|a| |b|), -1, 1), the dot product over
//              matches until either vector ends, the norms over all entries;
//              1 when either norm is 0.
//
// A decoded state is taken as it is: a count of distances other than
// n(n - 1)/2 is accepted, and a lookup beyond the stored distances is a
// ValueError.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"

namespace vesk::core::index {

enum class DistanceMetric : uint8_t { Euclidean, Cosine, Manhattan };
VESK_ENUM_VARIANTS(DistanceMetric, 3)

inline constexpr std::array<std::string_view, 3> kDistanceMetricNames = {"euclidean", "cosine", "manhattan"};

// By exact name; anything else is ValueError "unknown metric: {name}.
// Expected: euclidean, cosine, manhattan".
DistanceMetric parse_distance_metric(std::string_view name);

// (term id, value) entries in the order given.
using FeatureVector = std::vector<std::pair<uint32_t, double>>;

// (document index, distance)
using Neighbour = std::pair<uint64_t, double>;

struct SimilarityMatrix {
    std::vector<double> distances;
    uint64_t n_docs = 0;
    DistanceMetric metric = DistanceMetric::Cosine;

    // Decoded states are accepted as they are; lookups are checked.
    bool validate() const noexcept { return true; }

    // Every distance, one pair after another on the calling thread. A
    // triangle that could never fit in memory is refused as Error(Memory).
    static SimilarityMatrix from_sparse_vectors(std::span<const FeatureVector> features, DistanceMetric metric);

    // Index errors name i when it is out of range, else j.
    double distance(uint64_t i, uint64_t j) const;
    // 1 for i = j; else 1 - d for cosine, 1 / (1 + d) otherwise.
    double similarity(uint64_t i, uint64_t j) const;
    // The min(k, n - 1) nearest other documents, by distance ascending, equal
    // distances by index, NaN distances last.
    std::vector<Neighbour> nearest(uint64_t doc, uint64_t k) const;
    // The stored distances' sum in storage order over their count; 0 for none.
    double mean_distance() const noexcept;

  private:
    // The stored distance of the pair lo < hi.
    double stored(uint64_t lo, uint64_t hi) const;
};
VESK_FIELDS(SimilarityMatrix, distances, n_docs, metric)

}  // namespace vesk::core::index
