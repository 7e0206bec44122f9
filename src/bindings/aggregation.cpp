// Submodule `aggregation`: label votes over flat NumPy arrays of chunked label ids.
#include <cstdint>
#include <optional>

#include "bindings/util/bind.hpp"
#include "bindings/util/ndarray.hpp"
#include "bindings/util/registry.hpp"
#include "core/chunking/chunking.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace ch = core::chunking;

namespace {
using Ids = NdVector<uint32_t>;
using Doubles = NdVector<double>;
using Labels = ArrayOut<uint32_t>;
}  // namespace

// The docstrings are the signature lines alone.

VESK_FN(vote_fn, "vote(flat_ids, chunk_offsets, n_labels)", "", [](Ids flat_ids, Ids chunk_offsets, uint32_t n_labels) {
    // The lambda captures both arrays by reference, and ch::vote reads their elements inside
    // nogil; its result is returned to Python as it is, with no array wrapper, unlike the label
    // lists of union and intersection below.
    return nogil([&] { return ch::vote(flat_ids.elements(), chunk_offsets.elements(), n_labels); });
});

// Same inputs as vote plus a double threshold, which is handed to ch::majority unchanged; what
// counts as a majority is decided there, not here.
VESK_FN(majority_fn, "majority(flat_ids, chunk_offsets, n_labels, threshold)", "",
        [](Ids flat_ids, Ids chunk_offsets, uint32_t n_labels, double threshold) {
            // Only the core call runs inside nogil, so nothing in this lambda touches Python
            // objects while the lock is released.
            return nogil(
                [&] { return ch::majority(flat_ids.elements(), chunk_offsets.elements(), n_labels, threshold); });
        });

// ch::label_union returns a vector of label ids, and Labels::vector turns it into a uint32 array.
VESK_FN(union_fn, "union(flat_ids, chunk_offsets, n_labels)", "",
        [](Ids flat_ids, Ids chunk_offsets, uint32_t n_labels) {
            // Labels::vector is called on the value nogil returns, so the array is built outside
            // the lambda, after the released section has ended.
            return Labels::vector(
                nogil([&] { return ch::label_union(flat_ids.elements(), chunk_offsets.elements(), n_labels); }));
        });

// Same shape as union_fn, with ch::intersection choosing which labels to keep.
VESK_FN(intersection_fn, "intersection(flat_ids, chunk_offsets, n_labels)", "",
        [](Ids flat_ids, Ids chunk_offsets, uint32_t n_labels) {
            // As in union_fn, the array is made from nogil's result outside the lambda.
            return Labels::vector(
                nogil([&] { return ch::intersection(flat_ids.elements(), chunk_offsets.elements(), n_labels); }));
        });

// The weights arrive as a third array of doubles; nothing in this binding checks its length
// against flat_ids or chunk_offsets.
VESK_FN(weighted_single_fn, "weighted_single(flat_ids, chunk_offsets, weights, n_labels, threshold)", "",
        [](Ids flat_ids, Ids chunk_offsets, Doubles weights, uint32_t n_labels, double threshold) {
            return nogil([&] {
                // The order of arguments here (ids, offsets, weights, n_labels, threshold) matches
                // the Python signature.
                return ch::weighted_single(flat_ids.elements(), chunk_offsets.elements(), weights.elements(), n_labels,
                                           threshold);
            });
        });

// Takes the same arguments as weighted_single_fn; the single variant returns its core value
// directly, while this one returns a label vector wrapped as a uint32 array.
VESK_FN(weighted_multi_fn, "weighted_multi(flat_ids, chunk_offsets, weights, n_labels, threshold)", "",
        [](Ids flat_ids, Ids chunk_offsets, Doubles weights, uint32_t n_labels, double threshold) {
            return Labels::vector(nogil([&] {
                return ch::weighted_multi(flat_ids.elements(), chunk_offsets.elements(), weights.elements(), n_labels,
                                          threshold);
            }));
        });

// Takes a score array in place of chunk offsets, so ids and scores are the two parallel inputs;
// the threshold is a std::optional, matching the None default in the signature, and is passed on
// unchanged.
VESK_FN(max_score_single_fn, "max_score_single(flat_ids, flat_scores, n_labels, threshold=None)", "",
        [](Ids flat_ids, Doubles flat_scores, uint32_t n_labels, std::optional<double> threshold) {
            return nogil(
                [&] { return ch::max_score_single(flat_ids.elements(), flat_scores.elements(), n_labels, threshold); });
        });

// The multi counterpart of max_score_single_fn: same inputs, with the result wrapped as a uint32
// label array.
VESK_FN(max_score_multi_fn, "max_score_multi(flat_ids, flat_scores, n_labels, threshold=None)", "",
        [](Ids flat_ids, Doubles flat_scores, uint32_t n_labels, std::optional<double> threshold) {
            return Labels::vector(nogil(
                [&] { return ch::max_score_multi(flat_ids.elements(), flat_scores.elements(), n_labels, threshold); }));
        });

// The chained fn calls add the eight aggregation functions to the submodule in this order.
void register_aggregation(py::Submodule& m) {
    m.fn<vote_fn>()
        .fn<majority_fn>()
        .fn<union_fn>()
        .fn<intersection_fn>()
        .fn<weighted_single_fn>()
        .fn<weighted_multi_fn>()
        .fn<max_score_single_fn>()
        .fn<max_score_multi_fn>();
}

}  // namespace vesk::bind
