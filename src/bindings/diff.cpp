// Submodule `diff`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_diff(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
