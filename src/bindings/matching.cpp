// Submodule `matching`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_matching(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
