// The substring functions of submodule `matching`.
#pragma once

#include "bindings/util/registry.hpp"

namespace vesk::bind {

// Adds the six substring functions, in their registration order.
void register_substring(py::Submodule& m);

}  // namespace vesk::bind
