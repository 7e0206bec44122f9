// Submodule `structure`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_structure(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
