// Submodule `segmentation`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_segmentation(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
