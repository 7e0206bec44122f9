// Submodule `algorithms`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_algorithms(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
