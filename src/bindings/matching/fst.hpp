// The FST classes of submodule `matching` (FstSet's declaration is shared with
// other submodules through bindings/util/fst_set_class.hpp).
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/fst_set_class.hpp"
#include "core/fst/fst.hpp"

VESK_CLASS_INFO(vesk::core::fst::FstMap, "FstMap", "matching", /*frozen=*/false);
