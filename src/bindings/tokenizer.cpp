// Submodule `tokenizer`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_tokenizer(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
