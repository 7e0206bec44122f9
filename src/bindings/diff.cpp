// Submodule `diff`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_diff(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
