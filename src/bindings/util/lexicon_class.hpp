// The Lexicon class as an argument type: its class declaration, seen by every
// submodule whose functions take a lexicon (the readability and quality
// counts ask it for headword membership, core::lexicon::Lexicon::contains).
// The class itself is built in submodule `lexicon`.
#pragma once

#include "bindings/util/instance.hpp"
#include "core/lexicon/lexicon.hpp"

VESK_CLASS_INFO(vesk::core::lexicon::Lexicon, "Lexicon", "lexicon", /*frozen=*/false);
