// Submodule `chunking`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_chunking(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
