// BoilerplateRun and py_detect_boilerplate of submodule `segmentation`.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/layout/boilerplate.hpp"

namespace vesk::bind {

// Adds py_detect_boilerplate.
void register_detect_boilerplate(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::core::layout::BoilerplateRun, "BoilerplateRun", "segmentation", /*frozen=*/false);
