// Submodule `quality`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_quality(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
