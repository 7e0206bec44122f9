/*
 * Checks that format_float_positional and format_float32_positional write a double or a float in
 * plain positional notation, never with an exponent. It does this through fixed expected strings
 * for the usual layouts, signed zero, NaN and the infinities. It also parses the output back with
 * strtod or strtof for values whose shortest digits are hard to pick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/base/base.hpp"

using vesk::core::format_float32_positional;
using vesk::core::format_float_positional;

// NaN prints "NaN" whatever its sign, while -0.0 and -inf keep theirs. 1.5e300 is 15 times 10^299,
// so it prints as "15" followed by 299 zeros.
TEST(FloatPositional, Layouts) {
    struct Case {
        double v;
        std::string text;
    } cases[] = {
        {1.0, "1"},
        {100.0, "100"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.5, "0.5"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.5e300, "15" + std::string(299, '0')},
        {5e-324, "0." + std::string(323, '0') + "5"},  // smallest subnormal
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // The value itself is streamed on failure so the failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(format_float_positional(c.v), c.text) << c.v;
}

TEST(FloatPositional, ReadsBackToTheSameValue) {
    // Shortest round trip over a spread of magnitudes and awkward mantissas.
    double values[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                       std::numeric_limits<double>::denorm_min(), 1.0 / 3, 2.0 / 3, 1e15 + 0.3,
                       9007199254740993.0, 123456789012345678.0, 4.35, 0.000123};
    for (double v : values) {
        // Each value is also tried negated, so the sign is checked at every magnitude.
        for (double x : {v, -v}) {
            std::string s = format_float_positional(x);
            // Even max and denorm_min, the widest and the longest outputs, must stay free of an
            // exponent.
            EXPECT_EQ(s.find('e'), std::string::npos) << s;
            // Exact equality after parsing means the printed digits single out x among all
            // doubles.
            EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
        }
    }
}

// Single precision keeps its own shortest digits: widening 0.1f to double
// first would print "0.10000000149011612".
TEST(FloatPositional, SinglePrecision) {
    struct Case {
        float v;
        std::string text;
    } cases[] = {
        {0.1f, "0.1"},
        {1.5f, "1.5"},
        {-2.0f, "-2"},
        {1.0000001f, "1.0000001"},
        {16777216.0f, "16777216"},
        {std::numeric_limits<float>::max(), "34028235" + std::string(31, '0')},
        {std::numeric_limits<float>::denorm_min(), "0." + std::string(44, '0') + "1"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    // Float max prints as 8 significant digits plus 31 zeros, 39 digits in all, which is about
    // 3.4e38.
    for (const auto& c : cases) EXPECT_EQ(format_float32_positional(c.v), c.text) << c.v;
    // 1e-40f is subnormal and 3e38f is near the top of the float range. strtof is used, so the
    // text must identify the float itself, not its widened double.
    for (float v : {1.0f / 3, 2.0f / 3, 4.35f, 0.000123f, 1e-40f, 3e38f}) {
        std::string s = format_float32_positional(v);
        EXPECT_EQ(s.find('e'), std::string::npos) << s;
        EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
}
