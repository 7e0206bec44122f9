// The class Lexicon of submodule `lexicon`, visible to other binding files
// (the readability and quality counts take a lexicon argument and ask it for
// headword membership: core::lexicon::Lexicon::contains).
#pragma once

#include "bindings/util/bind.hpp"
#include "core/lexicon/lexicon.hpp"

VESK_CLASS_INFO(vesk::core::lexicon::Lexicon, "Lexicon", "lexicon", /*frozen=*/false);
