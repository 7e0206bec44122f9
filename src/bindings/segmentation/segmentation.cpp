// Submodule `segmentation`: the single ordered registration list of its
// members (the order of __all__).
#include "bindings/segmentation/punkt.hpp"
#include "bindings/segmentation/segments.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_segmentation(py::Submodule& m) {
    m.cls<PunktParametersHandle>();
    m.cls<core::punkt::Tokenizer>();
    register_segment_functions(m);
}

}  // namespace vesk::bind
