// Submodule `similarity`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_similarity(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
