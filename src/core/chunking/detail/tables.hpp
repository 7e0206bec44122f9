// The aggregation rules with their per-label table layout, and whether they
// may take their vector loops, chosen by the caller.
//
// Dense tables have one entry per label of the label space. Sparse tables
// have one entry per distinct id that occurs, in ascending id order, and the
// scans walk the labels without an entry as gaps holding the tables' initial
// values; they give the same results. Auto takes the dense layout unless the
// label space is far larger than the number of ids (then a dense table would
// be sized by n_labels alone, up to tens of gigabytes, for a handful of ids).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/chunking/chunking.hpp"

namespace vesk::core::chunking::detail {

enum class Tables : uint8_t { Auto, Dense, Sparse };

struct Aggregator {
    Tables tables = Tables::Auto;
    // Whether the vector loops may run where the processor has them; without
    // them every rule takes its portable loops, with the same results.
    bool vector_loops = true;

    std::optional<uint32_t> vote(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) const;
    std::optional<uint32_t> majority(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels, double threshold) const;
    std::vector<uint32_t> label_union(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) const;
    std::vector<uint32_t> intersection(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) const;
    std::optional<uint32_t> weighted_single(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                            double threshold) const;
    std::vector<uint32_t> weighted_multi(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                         double threshold) const;
    std::optional<uint32_t> max_score_single(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                             std::optional<double> threshold) const;
    std::vector<uint32_t> max_score_multi(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                          std::optional<double> threshold) const;
};

}  // namespace vesk::core::chunking::detail
