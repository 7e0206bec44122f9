// Submodule `searcher`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_searcher(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
