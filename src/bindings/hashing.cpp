// Submodule `hashing`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_hashing(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
