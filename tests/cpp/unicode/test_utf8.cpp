/*
 * Checks the UTF-8 helpers against hand-built byte strings and against simple reference loops. The
 * ASCII and character-count tests sweep lengths and offsets so that both the block-wise part and
 * the tail part of each kernel are exercised. The validation and error tests fix the exact
 * verdict, error position, sequence length and message for each kind of malformed input. The
 * round-trip test encodes code points at every length boundary and decodes them back in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>

#include "core/unicode/unicode.hpp"

namespace u = vesk::core::unicode;

// For each length from 0 to 39, an all-'a' string must pass, and a single byte above 0x7F planted
// at any one position must make it fail, so a kernel that skips a tail byte or a lane is caught.
TEST(Utf8, AsciiTestReadsEveryByte) {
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

// Each case pairs bytes with the expected verdict; the printed bytes identify a failing case.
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

// Worked cases: "a\xC3(" stops at index 1, and '(' cannot continue the sequence, so only the lead
// byte counts (1 byte); in the JSON-like case the first two bytes after the quote start a
// three-byte sequence before a quote breaks it (2 bytes from index 2).
TEST(Utf8, ErrorPositionLengthAndText) {
    // Where the valid prefix ends and how long the invalid sequence is: the
    // longest start of a valid sequence, or 0 when the bytes end inside one.
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"a\xC3(", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"{\"\xE2\x82\"}", "invalid utf-8 sequence of 2 bytes from index 2"},
        {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xE0\x80\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"caf\xC3\xA9 \xE2\x82", "incomplete utf-8 byte sequence from index 6"},
        {"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        {std::string(20, 'a') + "\xC3", "incomplete utf-8 byte sequence from index 20"},
    };
    for (const auto& c : cases) {
        const auto e = u::find_utf8_error(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(e.has_value()) << c.text;
        EXPECT_EQ(u::utf8_error_text(*e), c.text);
    }
    // Every sequence length appears here, including the last code points below the four-byte range
    // and at the top of the range, so none of them may be reported.
    const std::string valid = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF";
    EXPECT_FALSE(u::find_utf8_error(valid.data(), valid.size()).has_value());
}

// The code points sit on both sides of each encoded-length boundary, so every sequence length is
// encoded and decoded at least twice.
TEST(Utf8, DecodeEncodeRoundTripAndCount) {
    std::string s;
    const char32_t cps[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000};
    for (char32_t c : cps) u::append_utf8(c, s);
    EXPECT_EQ(u::count_chars(s.data(), s.size()), std::size(cps));
    size_t i = 0;
    for (char32_t c : cps) {
        EXPECT_EQ(u::utf8_len_from_lead(static_cast<unsigned char>(s[i])), u::utf8_len(c));
        // decode_next advances i past each sequence, so this loop walks the string; i ending at
        // s.size() shows no byte was skipped or read twice.
        EXPECT_EQ(u::decode_next(s.data(), s.size(), i), c);
    }
    EXPECT_EQ(i, s.size());
}

// Lengths around the vector widths and past the 255 blocks a byte counter can
// take before it is summed (255 * 32 = 8160 bytes); every byte value occurs, so
// the count is of bytes that are not continuation bytes.
TEST(Utf8, CharacterCountKernelsAgreeWithAByteLoop) {
    // A fixed seed keeps the random bytes, and so any failure, reproducible.
    std::mt19937 rng(5);
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 4080, 8160, 8161, 9000, 70000}) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        // The offset 3 starts the input off any vector alignment; min keeps it within an empty or
        // short string.
        for (size_t off : {size_t{0}, std::min<size_t>(n, 3)}) {
            size_t want = 0;
            // Reference count: every byte whose top two bits are not 10, that is, every byte that
            // is not a continuation byte.
            for (size_t i = off; i < n; ++i) want += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
            EXPECT_EQ(u::count_chars(s.data() + off, n - off), want) << n << "+" << off;
        }
    }
}
