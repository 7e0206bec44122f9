// Submodule `content_type`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_content_type(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
