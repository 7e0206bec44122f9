// The Tokenizer class as an argument type: its class declaration, seen by
// every submodule whose functions take a word tokenizer (structures). The
// class itself is built in submodule `tokenizer`.
#pragma once

#include "bindings/util/instance.hpp"
#include "core/tokenize/tokenize.hpp"

VESK_CLASS_INFO(vesk::core::tokenize::WordTokenizer, "Tokenizer", "tokenizer", /*frozen=*/false);
