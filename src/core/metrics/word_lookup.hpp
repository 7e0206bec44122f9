// The lexicon of the metrics, as they see it: an exact-membership test over
// words, whatever object holds them (an FST set, a lexicon's headwords).
#pragma once

#include <string_view>

#include "absl/functional/function_ref.h"

namespace vesk::core::metrics {

// A view of the caller's test, which must outlive the pass that asks it.
using WordLookup = absl::FunctionRef<bool(std::string_view)>;

}  // namespace vesk::core::metrics
