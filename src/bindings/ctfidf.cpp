// Submodule `ctfidf`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_ctfidf(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
