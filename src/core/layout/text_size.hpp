// Line records and normalised texts hold 32-bit offsets: both refuse a text
// of 4 GiB or more before they start.
#pragma once

#include <string_view>

namespace vesk::core::layout {

// Throws Error(Value) when `text` is too long for 32-bit offsets (4 GiB or more).
void check_offsets_fit(std::string_view text);

}  // namespace vesk::core::layout
