// The FST classes of submodule `matching`, visible to other binding files (the
// lexicon hands out FstSet objects).
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/fst_set_class.hpp"
#include "core/fst/fst.hpp"

VESK_CLASS_INFO(vesk::core::fst::FstMap, "FstMap", "matching", /*frozen=*/false);

namespace vesk::bind {

// A new FstSet instance that adopts an opened set image (its length is the
// image's key count). Needs the GIL.
py::Ref create_fst_set_object(core::fst::Image image);

}  // namespace vesk::bind
