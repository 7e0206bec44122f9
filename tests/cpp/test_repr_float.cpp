#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/base.hpp"

using vesk::core::format_float_positional;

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
    for (const auto& c : cases) EXPECT_EQ(format_float_positional(c.v), c.text) << c.v;
}

TEST(FloatPositional, ReadsBackToTheSameValue) {
    // Shortest round trip over a spread of magnitudes and awkward mantissas.
    double values[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                       std::numeric_limits<double>::denorm_min(), 1.0 / 3, 2.0 / 3, 1e15 + 0.3,
                       9007199254740993.0, 123456789012345678.0, 4.35, 0.000123};
    for (double v : values) {
        for (double x : {v, -v}) {
            std::string s = format_float_positional(x);
            EXPECT_EQ(s.find('e'), std::string::npos) << s;
            EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
        }
    }
}
