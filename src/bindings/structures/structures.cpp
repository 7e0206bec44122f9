// Submodule `structures`: its members in registration order. Each group of
// classes lives in a file of its own beside this one and is added here.
#include "bindings/structures/inverted_index.hpp"
#include "bindings/structures/matrices.hpp"
#include "bindings/structures/span_index.hpp"
#include "bindings/structures/vocabularies.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_structures(py::Submodule& m) {
    add_vocabularies(m);  // SetVocabulary, FrequencyVocabulary, IndexedVocabulary, BloomVocabulary
    m.cls<core::index::InvertedIndex>();
    m.cls<core::index::SimilarityMatrix>().cls<core::index::SparseTermMatrix>();
    register_span_index(m);  // LabeledSpan, SpanIndex
    add_similarity_matrix_unpickle(m);
}

}  // namespace vesk::bind
