// Submodule `structure`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_structure(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
