// Submodule `spans`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_spans(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
