// Text forms used by reprs: floats as the shortest positional decimal that
// reads back to the same value, and strings in a double-quoted escaped form.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core {

// The shortest digit string that round-trips, laid out without an exponent:
// 1.0 -> "1", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0"; NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float_positional(std::string& out, double v);
std::string format_float_positional(double v);

// Double quotes around the text; \0 \t \n \r \" \\ escaped; characters that
// are invisible or combine with their neighbour (Grapheme_Extend; categories
// Cc Cf Cs Co Cn Zl Zp; Zs other than the space) as \u{hex}. The text must be
// valid UTF-8.
void append_quoted(std::string& out, std::string_view text);

}  // namespace vesk::core
