// Submodule `structures`: its members in registration order. Each group of
// classes lives in a file of its own beside this one and is added here.
#include "bindings/structures/matrices.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_structures(py::Submodule& m) {
    m.cls<core::index::SimilarityMatrix>().cls<core::index::SparseTermMatrix>();
    add_similarity_matrix_unpickle(m);
}

}  // namespace vesk::bind
