// Submodule `structures`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_structures(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
