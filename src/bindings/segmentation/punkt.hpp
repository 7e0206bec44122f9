// The Punkt classes of submodule `segmentation`, visible to the binding files
// that take or return them (segmentation, search and diff functions accept a
// tokenizer; the trainer returns parameter sets).
#pragma once

#include "bindings/util/bind.hpp"
#include "core/punkt/punkt.hpp"

namespace vesk::bind {

// A PunktParameters object: one shared, immutable parameter set. Tokenizers
// built from the object share the set; __setstate__ only swaps the pointer.
struct PunktParametersHandle {
    core::punkt::SharedParameters params;
};

// A new PunktParameters object holding `params`. Needs the GIL.
py::Ref create_punkt_parameters_object(core::punkt::SharedParameters params);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::PunktParametersHandle, "PunktParameters", "segmentation", /*frozen=*/false);
// A PunktTokenizer object: one tokenizer record, its parameter set shared with
// the PunktParameters object it came from.
VESK_CLASS_INFO(vesk::core::punkt::Tokenizer, "PunktTokenizer", "segmentation", /*frozen=*/false);
