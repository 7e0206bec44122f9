/*
 * Checks parse_decimal against a table of text, maximum, expected value and expected error,
 * including how the bool conversion agrees with the error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "core/base/decimal.hpp"

using vesk::core::DecimalError;
using vesk::core::parse_decimal;

TEST(Decimal, ValuesAndTheFirstProblemFromTheLeft) {
    struct Case {
        std::string_view text;
        uint64_t max;
        uint64_t value;
        DecimalError error;
    } cases[] = {
        {"0", UINT64_MAX, 0, DecimalError::None},
        {"+0042", UINT64_MAX, 42, DecimalError::None},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX, DecimalError::None},
        {"18446744073709551616", UINT64_MAX, 0, DecimalError::TooLarge},
        {"", UINT64_MAX, 0, DecimalError::Empty},
        {"+", UINT64_MAX, 0, DecimalError::InvalidDigit},
        {"-1", UINT64_MAX, 0, DecimalError::InvalidDigit},
        {"1 ", UINT64_MAX, 0, DecimalError::InvalidDigit},
        {"99999999999999999999x", UINT64_MAX, 0, DecimalError::TooLarge},
        {"9x9999999999999999999", UINT64_MAX, 0, DecimalError::InvalidDigit},
        // A small maximum: a single digit above it, and the boundary itself.
        {"7", 5, 0, DecimalError::TooLarge},
        {"5", 5, 5, DecimalError::None},
        {"0", 0, 0, DecimalError::None},
        {"1", 0, 0, DecimalError::TooLarge},
        {"255", 255, 255, DecimalError::None},
        {"256", 255, 0, DecimalError::TooLarge},
    };
    for (const auto& c : cases) {
        const auto d = parse_decimal(c.text, c.max);
        EXPECT_EQ(d.error, c.error) << c.text << " max " << c.max;
        EXPECT_EQ(d.value, c.value) << c.text << " max " << c.max;
        EXPECT_EQ(static_cast<bool>(d), c.error == DecimalError::None) << c.text;
    }
}
