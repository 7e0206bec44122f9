// Submodule `quality`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_quality(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
