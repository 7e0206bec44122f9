// Label aggregation and chunk packing over flat arrays.
//
// Aggregation turns the labels attached to the chunks of one document into a
// document-level decision. The chunks' label lists arrive flat: `flat_ids`
// holds every chunk's label ids back to back and `chunk_offsets` (n_chunks + 1
// entries, never decreasing, the last equal to the number of ids) the
// boundaries; ids before the first offset belong to no chunk. A label counts
// at most once per chunk. Ascending label sets come from an ascending scan of
// a per-label table, never from a sort.
//
// Packing groups ordered units (start, end, token count) into chunks under a
// token budget: pack_units by the budget alone, optionally repeating the last
// units of each chunk at the head of the next; semantic_pack also cuts where
// the similarity of two neighbouring units drops below a threshold. Token sums
// saturate at 4294967295 instead of wrapping.
//
// Refusals are ValueErrors with the texts given at each function. Nothing is
// kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::core::chunking {

using U32s = std::span<const uint32_t>;
using F64s = std::span<const double>;
using F32s = std::span<const float>;

// ---------------------------------------------------------------- aggregation
//
// Validation, in this order, the first failing step being the error (the
// threshold and weights steps only where the rule takes them):
//   threshold (majority, weighted_*): 0 < t <= 1, NaN fails
//       "threshold must be in (0, 1], got {t}"
//   chunk_offsets empty
//       "chunk_offsets must have length >= 1, got 0"
//   the first i with offsets[i] < offsets[i - 1]
//       "chunk_offsets not monotonic at index {i}: {offsets[i - 1]} > {offsets[i]}"
//   last offset != number of ids
//       "last offset ({last}) must equal flat_ids length ({F})"
//   the first id >= n_labels, ids before the first offset included
//       "label id {id} out of range (n_labels = {n_labels})"
//   weights (weighted_*): one per chunk
//       "weights length ({len}) must equal n_chunks ({n_chunks})"
// The max-score rules check "flat_scores length ({len}) must equal flat_ids
// length ({F})" and then the ids. Thresholds print in the shortest positional
// form of the double ("2", "1.5", "NaN", "inf").
//
// Per-label tables are indexed by label id, so a label space far larger than
// the number of ids is handled through the ranks of the ids that occur
// instead (the same results). A table that cannot be allocated is
// std::bad_alloc.

// The label present in the most chunks, the lowest id among equals; none
// without chunks, labels or presences.
std::optional<uint32_t> vote(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels);

// The lowest label present in at least threshold * n_chunks chunks.
std::optional<uint32_t> majority(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels, double threshold);

// Every id of flat_ids, ascending (ids before the first offset included).
std::vector<uint32_t> label_union(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels);

// The labels present in every chunk, ascending.
std::vector<uint32_t> intersection(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels);

// A label's score is the sum, in chunk order, of the weights of the chunks
// that hold it; the cutoff is threshold times the sum of all weights (none
// when that sum is <= 0). weighted_single: the highest score reaching the
// cutoff, the lowest id among equals; weighted_multi: every label reaching
// it, ascending. NaN scores and a NaN cutoff never qualify.
std::optional<uint32_t> weighted_single(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                        double threshold);
std::vector<uint32_t> weighted_multi(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                     double threshold);

// Each label's maximum over its occurrences (a NaN met first stays; one met
// later changes nothing). max_score_single: the strictly greatest maximum,
// lowest id among equals, none when it is below the threshold;
// max_score_multi: every label whose maximum is above the threshold (0 when
// none is given), ascending.
std::optional<uint32_t> max_score_single(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                         std::optional<double> threshold);
std::vector<uint32_t> max_score_multi(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                      std::optional<double> threshold);

// ---------------------------------------------------------------- packing

// The groups, one element per group in each of five parallel arrays, in
// emission order: the start of the first unit, the end of the last, the index
// of the first unit, the index of the last plus one, and the token sum.
struct PackedGroups {
    std::vector<uint32_t> starts, ends, unit_starts, unit_ends, token_sums;

    size_t size() const { return starts.size(); }
};

// Greedy packing of the units with end > start (the others are skipped and
// count nowhere): a unit that would take a non-empty group above max_tokens
// closes it first; a closed group's last min(overlap_units, its size) units
// open the next one. Refusals, in order:
//   "max_tokens must be > 0, got 0"
//   "parallel-array length mismatch: starts={}, ends={}, token_counts={}"
//   "too many units: {n} (unit indices are u32, at most 4294967295 units)"
PackedGroups pack_units(U32s starts, U32s ends, U32s token_counts, uint32_t max_tokens, uint32_t overlap_units);

// Contiguous groups covering every unit: a boundary falls between units i and
// i + 1 when the next unit would take the group above max_tokens or when
// adj_sim[i] < drop_threshold (a NaN similarity never cuts). Refusals, in order:
//   "max_tokens must be > 0, got 0"
//   "drop_threshold must be in [-1, 1], got {t}" (|t| <= 1, NaN fails; t
//       printed in the shortest form of the float)
//   the parallel-array mismatch above
//   "adj_sim length must equal n_units - 1; got adj_sim={}, n_units={}"
//   the unit-count limit above
PackedGroups semantic_pack(U32s starts, U32s ends, U32s token_counts, F32s adj_sim, uint32_t max_tokens,
                           float drop_threshold);

}  // namespace vesk::core::chunking
