// Submodule `lexicon`.
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_lexicon(py::Submodule& m) { (void)m; }

}  // namespace vesk::bind
