// Text forms used by reprs: floats as the shortest positional decimal that
// reads back to the same value.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core {

// The shortest digit string that round-trips, laid out without an exponent:
// 1.0 -> "1", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0"; NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float_positional(std::string& out, double v);
std::string format_float_positional(double v);

}  // namespace vesk::core
