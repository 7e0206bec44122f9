// The FstSet class as an argument and result type: its class declaration and
// the maker of new instances, seen by every submodule that takes or hands out
// FstSet objects (the lexicon's export, the readability and quality counts).
// The class itself is built in submodule `matching`.
#pragma once

#include "bindings/util/instance.hpp"
#include "bindings/util/py.hpp"
#include "core/fst/fst.hpp"

VESK_CLASS_INFO(vesk::core::fst::FstSet, "FstSet", "matching", /*frozen=*/false);

namespace vesk::bind {

// A new FstSet instance that adopts an opened set image (its length is the
// image's key count). Needs the GIL.
py::Ref create_fst_set_object(core::fst::Image image);

}  // namespace vesk::bind
