// Submodule `readability`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_readability(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
