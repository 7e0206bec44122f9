// SimilarityMatrix and SparseTermMatrix of submodule `structures`, and the
// function that rebuilds a pickled SimilarityMatrix.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/index/similarity_matrix.hpp"
#include "core/index/term_matrix.hpp"

VESK_CLASS_INFO(vesk::core::index::SimilarityMatrix, "SimilarityMatrix", "structures", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::index::SparseTermMatrix, "SparseTermMatrix", "structures", /*frozen=*/false);

namespace vesk::bind {

// Adds the function _similarity_matrix_unpickle.
void add_similarity_matrix_unpickle(py::Submodule& m);

}  // namespace vesk::bind
