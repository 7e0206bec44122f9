// Submodule `hashing`.
#include "bindings/hashing/ctph.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_hashing(py::Submodule& m) { register_ctph(m); }

}  // namespace vesk::bind
