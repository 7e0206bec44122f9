// The Punkt classes of submodule `segmentation`, visible to its binding files
// (the trainer returns parameter sets). The tokenizer's declaration, which the
// search and diff functions of other submodules take too, is in
// bindings/util/sentence_tokenizer_class.hpp.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/sentence_tokenizer_class.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/trainer.hpp"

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
// A PunktTrainer object: one trainer record, changed only under the object's
// exclusive borrow.
VESK_CLASS_INFO(vesk::core::punkt::Trainer, "PunktTrainer", "segmentation", /*frozen=*/false);
