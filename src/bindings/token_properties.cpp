// Submodule `token_properties`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_token_properties(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
