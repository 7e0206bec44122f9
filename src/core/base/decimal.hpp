// Unsigned decimal numbers in text: an optional '+', then one or more ASCII
// digits, at most `max`. Nothing else is accepted: no spaces, no '-', no
// second sign. Read left to right, and the first problem met is the one
// reported, so "99999999999999999999x" is too large, not a bad digit.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::core {

enum class DecimalError : uint8_t {
    None,
    Empty,         // the text is empty
    InvalidDigit,  // a character that is not a digit (a lone '+' included)
    TooLarge,      // the digits read so far already exceed `max`
};

struct Decimal {
    uint64_t value = 0;
    DecimalError error = DecimalError::None;
    explicit operator bool() const noexcept { return error == DecimalError::None; }
};

Decimal parse_decimal(std::string_view text, uint64_t max = UINT64_MAX) noexcept;

}  // namespace vesk::core
