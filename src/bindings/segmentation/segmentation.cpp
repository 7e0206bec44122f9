// Submodule `segmentation`: the single ordered registration list of its
// members (the order of __all__).
#include "bindings/segmentation/enumerator.hpp"
#include "bindings/segmentation/punkt.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_segmentation(py::Submodule& m) {
    m.cls<PunktParametersHandle>();
    m.cls<EnumeratorObject>();
    register_parse_enumerator(m);
}

}  // namespace vesk::bind
