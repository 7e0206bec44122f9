// Submodule `tokenizer`.
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_tokenizer(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
