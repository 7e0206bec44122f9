// The PunktTokenizer class as an argument type: its class declaration, seen
// by every submodule whose functions take a tokenizer (segmentation, search,
// diff). The class itself is built in submodule `segmentation`.
#pragma once

#include "bindings/util/instance.hpp"
#include "core/punkt/tokenizer.hpp"

// One tokenizer record; its parameter set is shared with the PunktParameters
// object it came from.

VESK_CLASS_INFO(vesk::core::punkt::SentenceTokenizer, "PunktTokenizer", "segmentation", /*frozen=*/false);
