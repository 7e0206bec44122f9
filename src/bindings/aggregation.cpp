// Submodule `aggregation`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_aggregation(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
