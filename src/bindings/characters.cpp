// Submodule `characters`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_characters(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
