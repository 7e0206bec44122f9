/*
 * Parses an unsigned decimal, with an optional leading '+', refusing values above max.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/decimal.hpp"

namespace vesk::core {

Decimal parse_decimal(std::string_view text, uint64_t max) noexcept {
    if (text.empty()) return {0, DecimalError::Empty};
    size_t i = text[0] == '+' ? 1 : 0;
    if (i == text.size()) return {0, DecimalError::InvalidDigit};
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return {0, DecimalError::InvalidDigit};
        const auto d = static_cast<uint64_t>(c - '0');
        // Tests v*10+d <= max without overflow: with max 255, v 25 and d 6, (255-6)/10 is 24, so
        // 256 is TooLarge.
        if (d > max || v > (max - d) / 10) return {0, DecimalError::TooLarge};
        v = v * 10 + d;
    }
    return {v, DecimalError::None};
}

}  // namespace vesk::core
