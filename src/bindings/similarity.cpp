// Submodule `similarity`: dense-vector kernels over NumPy float32 arrays.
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

}  // namespace

VESK_FN(cosine_fn, "cosine(a, b)", "Cosine similarity of two float32 vectors.",
        [](Vector a, Vector b) { return vec::cosine(a.elements(), b.elements()); });

VESK_FN(cosine_normalized_fn, "cosine_normalized(a, b)",
        "Dot product of two unit-norm float32 vectors, clamped to [-1, 1].",
        [](Vector a, Vector b) { return vec::cosine_normalized(a.elements(), b.elements()); });

VESK_FN(cosine_one_to_many_fn, "cosine_one_to_many(query, matrix)",
        "Cosine similarity of the query with every row of the matrix.", [](Vector query, Matrix matrix) {
            return F32::vector(nogil([&] { return vec::cosine_one_to_many(query.elements(), matrix.elements(), matrix.cols()); }));
        });

VESK_FN(cosine_one_to_many_normalized_fn, "cosine_one_to_many_normalized(query, matrix)",
        "Clamped dot products of a unit-norm query with every unit-norm row of the matrix.",
        [](Vector query, Matrix matrix) {
            return F32::vector(nogil([&] {
                return vec::cosine_one_to_many_normalized(query.elements(), matrix.elements(), matrix.cols());
            }));
        });

VESK_FN(cosine_adjacent_fn, "cosine_adjacent(matrix)", "Cosine similarity of each row with the next one.",
        [](Matrix matrix) {
            return F32::vector(nogil([&] { return vec::cosine_adjacent(matrix.elements(), matrix.cols()); }));
        });

VESK_FN(cosine_adjacent_normalized_fn, "cosine_adjacent_normalized(matrix)",
        "Clamped dot products of each unit-norm row with the next one.", [](Matrix matrix) {
            return F32::vector(nogil([&] { return vec::cosine_adjacent_normalized(matrix.elements(), matrix.cols()); }));
        });

VESK_FN(l2_normalize_in_place_fn, "l2_normalize_in_place(vector)",
        "Scale a writeable float32 vector to unit length in place; False if its norm is zero.",
        [](NdVectorMut<float> vector) { return nogil([&] { return vec::l2_normalize(vector.mutable_elements()); }); });

void register_similarity(py::Submodule& m) {
    m.fn<cosine_fn>()
        .fn<cosine_normalized_fn>()
        .fn<cosine_one_to_many_fn>()
        .fn<cosine_one_to_many_normalized_fn>()
        .fn<cosine_adjacent_fn>()
        .fn<cosine_adjacent_normalized_fn>()
        .fn<l2_normalize_in_place_fn>();
}

}  // namespace vesk::bind
