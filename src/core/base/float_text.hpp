// Floats as text: the shortest positional decimal that reads back to the same
// value (reprs, states, error texts), and the reading of a decimal float.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core {

// The shortest digit string that round-trips, laid out without an exponent:
// 1.0 -> "1", 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001",
// -0.0 -> "-0"; NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float_positional(std::string& out, double v);
std::string format_float_positional(double v);

// The same for a single-precision value: the shortest digits that read back
// to the same float (0.1f -> "0.1", not the double's "0.10000000149011612").
void append_float32_positional(std::string& out, float v);
std::string format_float32_positional(float v);

// Reads a whole text as a decimal float: an optional sign ("+" or "-"),
// digits with an optional point (".5" and "5." included) and an optional
// exponent, or the words "inf", "infinity" and "nan" in any case. Values
// beyond the range become infinities, values below the smallest subnormal
// zeros (with their sign); NaN payloads ("nan(...)"), hexadecimal forms,
// spaces and anything left over are refused. Failures are Error(Value,
// "cannot parse float from empty string" / "invalid float literal").
double parse_float(std::string_view text);

// Whether a decimal numeral without its sign (digits, an optional point and
// exponent) that from_chars finds out of range is at least 1 in magnitude:
// then it overflowed, else it underflowed.
bool decimal_at_least_one(std::string_view s) noexcept;

}  // namespace vesk::core
