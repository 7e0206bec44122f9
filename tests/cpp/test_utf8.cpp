/*
 * Checks the UTF-8 helpers: is_ascii over each length and position, and validate_utf8 against
 * well-formed and malformed sequences. It also tests encode, count_chars, utf8_len_from_lead and
 * decode_next on code points at the edges of each encoded length.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/unicode/unicode.hpp"

namespace u = vesk::core::unicode;

TEST(Utf8, AsciiTestReadsEveryByte) {
    // Lengths 0 to 39 are tried, with one high byte placed at each position in turn, so a single
    // byte from 0x80 up must be caught wherever it sits.
    for (size_t n = 0; n < 40; ++n) {
        std::string s(n, 'a');
        EXPECT_TRUE(u::is_ascii(s.data(), s.size()));
        for (size_t k = 0; k < n; ++k) {
            std::string t = s;
            t[k] = '\xC3';
            EXPECT_FALSE(u::is_ascii(t.data(), t.size())) << n << " " << k;
        }
    }
}

TEST(Utf8, ValidationRefusesMalformedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},              // lone continuation
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(u::validate_utf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST(Utf8, DecodeEncodeRoundTripAndCount) {
    std::string s;
    // These are the ends of the one-, two-, three- and four-byte ranges (0x7F/0x80, 0x7FF/0x800,
    // 0xFFFF/0x10000), plus 0x10FFFF, the highest code point.
    const char32_t cps[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000};
    for (char32_t c : cps) u::encode(c, s);
    EXPECT_EQ(u::count_chars(s.data(), s.size()), std::size(cps));
    size_t i = 0;
    for (char32_t c : cps) {
        // The length read from the lead byte must equal the length computed from the code point.
        EXPECT_EQ(u::utf8_len_from_lead(static_cast<unsigned char>(s[i])), u::utf8_len(c));
        // decode_next advances i past the character it returns, so the loop walks the encoded
        // string.
        EXPECT_EQ(u::decode_next(s.data(), s.size(), i), c);
    }
    // After the last character, i must land exactly on the end of the string.
    EXPECT_EQ(i, s.size());
}
