/*
 * Tests the positional float formatters and the float parser. Formatting is checked two ways:
 * against exact expected strings for fixed cases, and by reading the output back with strtod or
 * strtof to the same value. Every value is written in full digits, never in exponent form. Parsing
 * is checked for the accepted decimal, infinity and NaN spellings, for overflow to infinity and
 * underflow to a signed zero, and for the error kind and text thrown on malformed or empty input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"

using vesk::core::format_float32_positional;
using vesk::core::format_float_positional;

// 1e21 and 1.5e300 show that large values are spelled out digit by digit, and 5e-324 needs 323
// zeros after the point. NaN prints as "NaN" whichever its sign, while zero and infinity keep
// their sign.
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
    // The value is streamed into the failure message so a mismatch names its input.
    for (const auto& c : cases) EXPECT_EQ(format_float_positional(c.v), c.text) << c.v;
}

TEST(FloatPositional, ReadsBackToTheSameValue) {
    // Shortest round trip over a spread of magnitudes and awkward mantissas.
    // clang-format off
    double values[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                       std::numeric_limits<double>::denorm_min(), 1.0 / 3, 2.0 / 3, 1e15 + 0.3,
                       9007199254740993.0, 123456789012345678.0, 4.35, 0.000123};
    // clang-format on
    for (double v : values) {
        // Each value is also tried negated, so the minus sign is exercised at every magnitude.
        for (double x : {v, -v}) {
            std::string s = format_float_positional(x);
            // No 'e' may appear even for max() and denorm_min(), whose positional text runs to
            // hundreds of digits.
            EXPECT_EQ(s.find('e'), std::string::npos) << s;
            // The printed digits must be enough for strtod to land on exactly x again.
            EXPECT_EQ(std::strtod(s.c_str(), nullptr), x) << s;
        }
    }
}

// Single precision keeps its own shortest digits: widening 0.1f to double
// first would print "0.10000000149011612".
TEST(FloatPositional, SinglePrecision) {
    // Expected texts are the digits for single precision; for example, float max() is 34028235
    // followed by 31 zeros, 39 digits in all.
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
    // The float goes straight to format_float32_positional, never through double.
    for (const auto& c : cases) EXPECT_EQ(format_float32_positional(c.v), c.text) << c.v;
    // 1e-40f is subnormal in single precision and 3e38f lies near its maximum. Reading back with
    // strtof checks that the digits identify the float, not a double.
    for (float v : {1.0f / 3, 2.0f / 3, 4.35f, 0.000123f, 1e-40f, 3e38f}) {
        std::string s = format_float32_positional(v);
        EXPECT_EQ(s.find('e'), std::string::npos) << s;
        EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
}

TEST(FloatParse, DecimalSyntaxAndItsLimits) {
    using vesk::core::parse_float;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.5", 0.5},
        {"+0.5", 0.5},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-.5e1", -5.0},
        {"1E3", 1000.0},
        {"1e+3", 1000.0},
        {"007", 7.0},
        {"inf", inf},
        {"+INF", inf},
        {"-Infinity", -inf},
        {"iNfInItY", inf},
        {"1e400", inf},  // beyond the range: infinity
        {"-1e400", -inf},
        {"0.0001e313", inf},    // the digits' place counts, not just the exponent
        {"1000e-326", 1e-323},  // a subnormal stays
        {"1e-400", 0.0},        // below the smallest subnormal: zero
        {"123456e-330", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"1e99999999999999999999", inf},
        {"0e99999999999999999999", 0.0},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const double v = parse_float(c.text);
        EXPECT_EQ(v, c.value);
        // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign bit is compared on its own; this
        // pins "1e-400" to +0 and the negative cases to their sign.
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
    // A negative literal that underflows keeps its minus sign, giving -0.0.
    EXPECT_TRUE(std::signbit(parse_float("-1e-400")));
    EXPECT_TRUE(std::signbit(parse_float("-0")));
    // NaN never compares equal, so these are checked with isnan. Letter case and a leading sign
    // are both accepted.
    for (const char* nan : {"nan", "NaN", "+nan", "-NAN"}) EXPECT_TRUE(std::isnan(parse_float(nan))) << nan;

    // clang-format off
    const char* invalid[] = {"+", "-", ".", "e5", "1e", "1e+", "++1", "+-1", "-+1", "--1", " 1", "1 ", "0x10",
                             "1_000", "1,5", "nan(1)", "nan()", "infinit", "infinityy", "in", "0.5|",
                             ("\xC2\xA0" "1")};  // split so the 1 does not join the hex escape
    // clang-format on
    for (const char* text : invalid) {
        // Every text must throw; ADD_FAILURE records a failure without stopping, so the remaining
        // texts are still tried.
        try {
            parse_float(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
            EXPECT_EQ(e.text(), "invalid float literal") << text;
        }
    }
    // The empty string is refused with its own message, not "invalid float literal".
    try {
        parse_float("");
        ADD_FAILURE() << "accepted the empty string";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), "cannot parse float from empty string");
    }
}
