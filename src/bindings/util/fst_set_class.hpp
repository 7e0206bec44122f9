// The FstSet class as an argument type: its class declaration, seen by every
// submodule whose functions take a set (readability, quality) or hand one out
// (lexicon). The class itself is built in submodule `matching`.
#pragma once

#include "bindings/util/instance.hpp"
#include "core/fst/fst.hpp"

VESK_CLASS_INFO(vesk::core::fst::FstSet, "FstSet", "matching", /*frozen=*/false);
