// Submodule `similarity`: dense-vector kernels over NumPy float32 arrays.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "bindings/util/bind.hpp"
#include "bindings/util/ndarray.hpp"
#include "bindings/util/registry.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace vec = core::vectors;

namespace {

using Vector = NdVector<float>;
using Matrix = NdMatrix<float>;
using F32 = ArrayOut<float>;
using U32 = ArrayOut<uint32_t>;

// Splits a Selection into a uint32 index array and a float32 score array of equal length, moving
// each vector out of s.
std::tuple<U32, F32> selection_arrays(vec::Selection s) {
    return {U32::vector(std::move(s.indices)), F32::vector(std::move(s.scores))};
}

}  // namespace

// Both cosine pair functions run with the interpreter lock held and return a single Python float.
VESK_FN(cosine_fn, "cosine(a, b)", "Cosine similarity of two float32 vectors.",
        [](Vector a, Vector b) { return vec::cosine(a.elements(), b.elements()); });

VESK_FN(cosine_normalized_fn, "cosine_normalized(a, b)",
        "Dot product of two unit-norm float32 vectors, clamped to [-1, 1].",
        [](Vector a, Vector b) { return vec::cosine_normalized(a.elements(), b.elements()); });

VESK_FN(cosine_one_to_many_fn, "cosine_one_to_many(query, matrix)",
        "Cosine similarity of the query with every row of the matrix.", [](Vector query, Matrix matrix) {
            // The kernel gets the matrix as its flat element buffer plus the column count, and
            // returns one score per row.
            return F32::vector(
                nogil([&] { return vec::cosine_one_to_many(query.elements(), matrix.elements(), matrix.cols()); }));
        });

VESK_FN(cosine_one_to_many_normalized_fn, "cosine_one_to_many_normalized(query, matrix)",
        "Clamped dot products of a unit-norm query with every unit-norm row of the matrix.",
        [](Vector query, Matrix matrix) {
            return F32::vector(nogil([&] {
                // Same layout as cosine_one_to_many, but it assumes the query and the rows already
                // have unit norm.
                return vec::cosine_one_to_many_normalized(query.elements(), matrix.elements(), matrix.cols());
            }));
        });

VESK_FN(cosine_adjacent_fn, "cosine_adjacent(matrix)", "Cosine similarity of each row with the next one.",
        [](Matrix matrix) {
            // The scores pair row i with row i + 1, so the result has one score fewer than the
            // matrix has rows.
            return F32::vector(nogil([&] { return vec::cosine_adjacent(matrix.elements(), matrix.cols()); }));
        });

VESK_FN(cosine_adjacent_normalized_fn, "cosine_adjacent_normalized(matrix)",
        "Clamped dot products of each unit-norm row with the next one.", [](Matrix matrix) {
            return F32::vector(
                nogil([&] { return vec::cosine_adjacent_normalized(matrix.elements(), matrix.cols()); }));
        });

VESK_FN(top_k_cosine_fn, "top_k_cosine(query, matrix, k)",
        "The k rows most similar to the query: (indices, scores), best first, ties by lower index.",
        [](Vector query, Matrix matrix, uint64_t k) {
            // Ties go to the lower row index, so equal scores come back in a stable order.
            return selection_arrays(
                nogil([&] { return vec::top_k_cosine(query.elements(), matrix.elements(), matrix.cols(), k); }));
        });

VESK_FN(mmr_select_fn, "mmr_select(matrix, relevance, k, lambda_=0.5)",
        "Maximal Marginal Relevance: k rows balancing relevance against similarity to those picked.\n\n"
        "Returns (indices, scores) in pick order.",
        [](Matrix matrix, Vector relevance, uint64_t k, Def<double> lambda) {
            // lambda_ is narrowed from double to float before the kernel sees it; its range is not
            // checked here.
            const auto l = static_cast<float>(*lambda);
            // The picks come back in the order they were chosen, which is not necessarily the
            // order of their scores.
            return selection_arrays(
                nogil([&] { return vec::mmr_select(matrix.elements(), matrix.cols(), relevance.elements(), k, l); }));
        });

// NdVectorMut needs a writeable array. The kernel writes through its buffer, so the caller's own
// array changes, and the bool from l2_normalize is returned.
VESK_FN(l2_normalize_in_place_fn, "l2_normalize_in_place(vector)",
        "Scale a writeable float32 vector to unit length in place; False if its norm is zero.",
        [](NdVectorMut<float> vector) { return nogil([&] { return vec::l2_normalize(vector.mutable_elements()); }); });

VESK_FN(knn_graph_fn, "knn_graph(matrix, k, include_self=False, normalized=False)",
        "The k most similar rows of every row.\n\n"
        "Returns (indices, scores) of shape (n, k), padded with 4294967295 and NaN.",
        [](Matrix matrix, Options<vec::KnnOptions> options) {
            // Options<vec::KnnOptions> gathers k, include_self and normalized from the call's
            // keywords into one KnnOptions record.
            vec::KnnGraph g = nogil([&] { return vec::knn_graph(matrix.elements(), matrix.cols(), *options); });
            // Both arrays have shape g.rows by g.cols. For example, with 3 rows, k = 5 and
            // include_self False, each row has at most 2 neighbours, so its last 3 slots hold
            // 4294967295 and NaN.
            return std::make_tuple(U32::matrix(std::move(g.indices), g.rows, g.cols),
                                   F32::matrix(std::move(g.scores), g.rows, g.cols));
        });

VESK_FN(near_duplicates_fn, "near_duplicates(matrix, threshold, normalized=False, max_pairs=None)",
        "Every pair of rows (i < j) whose similarity reaches the threshold: (pairs, scores, truncated).",
        [](Matrix matrix, Options<vec::NearDuplicateOptions> options) {
            vec::NearDuplicates r =
                nogil([&] { return vec::near_duplicates(matrix.elements(), matrix.cols(), *options); });
            // m is the number of pairs found. r.pairs holds 2·m indices, flattened as (i, j)
            // pairs; two pairs give four indices and a (2, 2) array.
            const size_t m = r.scores.size();
            // truncated is the flag from near_duplicates telling whether max_pairs stopped the
            // search early.
            return std::make_tuple(U32::matrix(std::move(r.pairs), m, 2), F32::vector(std::move(r.scores)),
                                   r.truncated);
        });

void register_similarity(py::Submodule& m) {
    // Registers the eleven similarity functions on the submodule.
    m.fn<cosine_fn>()
        .fn<cosine_normalized_fn>()
        .fn<cosine_one_to_many_fn>()
        .fn<cosine_one_to_many_normalized_fn>()
        .fn<cosine_adjacent_fn>()
        .fn<cosine_adjacent_normalized_fn>()
        .fn<top_k_cosine_fn>()
        .fn<mmr_select_fn>()
        .fn<l2_normalize_in_place_fn>()
        .fn<knn_graph_fn>()
        .fn<near_duplicates_fn>();
}

}  // namespace vesk::bind
