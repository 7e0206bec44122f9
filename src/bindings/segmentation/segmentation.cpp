// Submodule `segmentation`.
#include "bindings/segmentation/enumerator.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_segmentation(py::Submodule& m) {
    m.cls<EnumeratorObject>();
    register_parse_enumerator(m);
}

}  // namespace vesk::bind
