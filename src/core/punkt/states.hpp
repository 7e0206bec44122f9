// The pickled states of parameter sets and tokenizers: text, so that a state
// written by one version of the model reader is read by the next.
#pragma once

#include <string>
#include <string_view>

#include "core/punkt/parameters.hpp"
#include "core/punkt/tokenizer.hpp"

namespace vesk::core::punkt {

// The parameter set of a state, which is its JSON text (to_json).
// Error(Value): bytes that are not UTF-8 (the decoder's text), then the JSON
// reader's errors.
Parameters parameters_from_state(std::string_view state);

// A tokenizer's state: its balance in the shortest plain decimal form, "|",
// then its model's JSON text.
std::string tokenizer_state(const SentenceTokenizer& tokenizer);

// The tokenizer of a state, over a parameter set of its own, its balance
// clamped. Error(Value): bytes that are not UTF-8, "Invalid state format"
// without a "|", then the errors of the balance's number and of the JSON
// reader. The state is split at its first "|".
SentenceTokenizer tokenizer_from_state(std::string_view state);

}  // namespace vesk::core::punkt
