// The registration function of each submodule, in build order. Each adds the
// submodule's members in their registration order (that order is __all__).
#pragma once

#include "bindings/util/module.hpp"

namespace vesk::bind {
namespace py = ::vesk::py;

void register_aggregation(py::Submodule& m);
void register_algorithms(py::Submodule& m);
void register_characters(py::Submodule& m);
void register_ctfidf(py::Submodule& m);
void register_chunking(py::Submodule& m);
void register_content_type(py::Submodule& m);
void register_diff(py::Submodule& m);
void register_hashing(py::Submodule& m);
void register_lexicon(py::Submodule& m);
void register_matching(py::Submodule& m);
void register_quality(py::Submodule& m);
void register_readability(py::Submodule& m);
void register_searcher(py::Submodule& m);
void register_segmentation(py::Submodule& m);
void register_similarity(py::Submodule& m);
void register_spans(py::Submodule& m);
void register_structure(py::Submodule& m);
void register_structures(py::Submodule& m);
void register_token_properties(py::Submodule& m);
void register_tokenizer(py::Submodule& m);

}  // namespace vesk::bind
