#include <gtest/gtest.h>

#include <string>

#include "core/text/text.hpp"

namespace c = vesk::core;
using c::CharClass;

namespace {

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t ch : s) vesk::core::unicode::encode(ch, out);
    return out;
}

bool predicate(CharClass k, char32_t ch) {
    switch (k) {
        case CharClass::Letter: return c::is_letter_char(ch);
        case CharClass::Number: return c::is_number_char(ch);
        case CharClass::Punctuation: return c::is_punctuation_char(ch);
        case CharClass::Whitespace: return c::is_whitespace_char(ch);
        case CharClass::Symbol: return c::is_symbol_char(ch);
        case CharClass::Uppercase: return c::is_uppercase_char(ch);
        case CharClass::Lowercase: return c::is_lowercase_char(ch);
    }
    return false;
}

}  // namespace

// The ASCII rows are fixed sets, not the Unicode categories of ASCII.
TEST(CharClasses, AsciiRows) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const std::string symbols = "$+<=>^`|~";
    for (char32_t ch = 0; ch < 0x80; ++ch) {
        const bool letter = letters.find(static_cast<char>(ch)) != std::string::npos;
        const bool digit = ch >= '0' && ch <= '9';
        EXPECT_EQ(c::is_letter_char(ch), letter) << uint32_t(ch);
        EXPECT_EQ(c::is_number_char(ch), digit) << uint32_t(ch);
        EXPECT_EQ(c::is_punctuation_char(ch), ch >= 0x21 && ch <= 0x7E && !letter && !digit) << uint32_t(ch);
        EXPECT_EQ(c::is_whitespace_char(ch), ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') << uint32_t(ch);
        EXPECT_EQ(c::is_symbol_char(ch), symbols.find(static_cast<char>(ch)) != std::string::npos) << uint32_t(ch);
        EXPECT_EQ(c::is_uppercase_char(ch), ch >= 'A' && ch <= 'Z') << uint32_t(ch);
        EXPECT_EQ(c::is_lowercase_char(ch), ch >= 'a' && ch <= 'z') << uint32_t(ch);
    }
}

TEST(CharClasses, UnicodeRows) {
    struct Case {
        char32_t ch;
        const char* classes;  // one letter per class in CharClass order: L N P W S U l
    } cases[] = {
        {0x00E9, "L.....l"},  // é
        {0x01C5, "L......"},  // title case: neither upper nor lower
        {0x24B6, "....SU."},  // circled A: a symbol with the Uppercase property
        {0x2170, ".N....l"},  // small roman numeral one
        {0x00AA, "L.....l"},  // feminine ordinal: Lo and Lowercase
        {0x4E2D, "L......"},  {0x0663, ".N....."}, {0x00BD, ".N....."}, {0x00BF, "..P...."},
        {0x2014, "..P...."},  {0x20AC, "....S.."}, {0x00A0, "...W..."}, {0x2028, "...W..."},
        {0x0085, "......."},  // a control, not whitespace
        {0x200B, "......."},  {0x0301, "......."}, {0xE000, "......."}, {0x0378, "......."},
        {0x1F600, "....S.."}, {0x13A0, "L....U."}, {0xAB70, "L.....l"},
    };
    const char marks[] = "LNPWSUl";
    for (const auto& cs : cases) {
        for (int k = 0; k < 7; ++k) {
            const bool expected = cs.classes[k] == marks[k];
            EXPECT_EQ(predicate(CharClass(k), cs.ch), expected) << std::hex << uint32_t(cs.ch) << " class " << k;
            EXPECT_EQ(c::cached_char_property(cs.ch, CharClass(k)), expected) << std::hex << uint32_t(cs.ch);
        }
    }
}

TEST(CharClasses, FirstCharacterTests) {
    using Fn = bool (*)(std::string_view) noexcept;
    struct Case {
        Fn fn;
        std::u32string yes, no;  // each character is tested alone
    } cases[] = {
        {c::characters::is_letter, {U'a', U'Z', 0x00E9, 0x4E2D}, {U'1', U'_', 0x24B6, 0x0301}},
        {c::characters::is_number, {U'0', 0x0663, 0x2160, 0x00BD}, {U'a', U'.'}},
        {c::characters::is_punctuation, {U'$', U'+', U'_', U'!', 0x00BF}, {0x20AC, U' ', U'a'}},
        {c::characters::is_symbol, {U'$', U'+', U'~', 0x20AC, 0x1F600}, {U'!', U'_', U'a'}},
        {c::characters::is_whitespace, {U'\t', U'\n', U'\f', U'\r', U' ', 0x00A0, 0x180E, 0x200B, 0xFEFF, 0x2028},
         {U'\v', 0x0085, 0x001C}},
        {c::characters::is_uppercase, {U'A', 0x24B6, 0x2160, 0x13A0}, {U'a', 0x01C5, U'1'}},
        {c::characters::is_lowercase, {U'a', 0x00DF, 0x24D0, 0xAB70}, {U'A', 0x01C5}},
        {c::characters::is_terminal_punctuation, {U'.', U'!', U'?', 0x2026, 0x203C, 0x203D, 0x2047, 0x2048, 0x2049},
         {0x3002, U',', U';'}},
        {c::characters::is_internal_punctuation, {U',', U':', U';', 0x00B7, 0x3001, 0xFF1A, 0xFF1B},
         {0xFF0C, U'.'}},
        {c::characters::is_newline, {U'\n', U'\r', 0x2028, 0x2029}, {U'\v', U'\f', 0x0085}},
        {c::characters::is_dash, {U'-', 0x2010, 0x2011, 0x2015, 0x2E17}, {0x2212, 0x2016, 0x2E1A}},
    };
    for (const auto& cs : cases) {
        EXPECT_FALSE(cs.fn(""));
        for (char32_t ch : cs.yes) {
            EXPECT_TRUE(cs.fn(utf8({&ch, 1}))) << std::hex << uint32_t(ch);
            EXPECT_TRUE(cs.fn(utf8({&ch, 1}) + "1 ")) << std::hex << uint32_t(ch);  // only the first counts
        }
        for (char32_t ch : cs.no) EXPECT_FALSE(cs.fn(utf8({&ch, 1}) + "a-.\n")) << std::hex << uint32_t(ch);
    }
}

TEST(TokenProperties, Flags) {
    // Flags in their order, '1' for true:
    //   letter upper lower mixed title numeric alnum startdigit punct dash hyphen abbr emoji symbolic terminal
    struct Case {
        std::u32string token;
        const char* flags;
    } cases[] = {
        {U"", "000000000000000"},
        {U"hello", "101000000000000"},
        {U"Hello", "100010000000000"},
        {U"HELLO", "110000000000000"},
        {U"HeLLo", "100100000000000"},
        {U"A", "110000000001000"},  // one capital: upper case, not title case, an abbreviation
        {U"a", "101000000000000"},
        {{U'a', 0x4E2D}, "101000000000000"},  // a letter without case does not spoil lower case
        {{U'A', 0x4E2D}, "110000000000000"},
        {{0x01C5, U'a'}, "101000000000000"},  // title-case letter: neither upper nor lower
        {U"123", "000001010000000"},
        {{0x0663, U'1'}, "000001010000000"},
        {U"a1 b", "000000100000000"},  // space is other: still alphanumeric
        {U"a1-b", "000000001100000"},  // hyphen is punctuation: not alphanumeric
        {U"2nd", "000000110000000"},
        {U"state-of-the-art", "000000001110000"},
        {{U'a', 0x2014, U'b'}, "000000001110000"},
        {{U'a', 0x2011, U'b'}, "000000001110000"},
        {U"-ab", "000000001100000"},
        {U"a-1", "000000001100000"},
        {{U'a', 0x2212, U'b'}, "000000000000000"},  // minus sign: a symbol, no dash
        {U"+", "000000001000000"},
        {{0x20AC}, "000000000000010"},
        {{0x1F600}, "000000000000110"},
        {{0x1F600, 0x200D, 0x1F600}, "000000000000100"},
        {{0x2776}, "000001010000000"},  // dingbat digit: a digit before it is an emoji
        {{0x2705}, "000000000000110"},
        {{0x2B50, 0xFE0F}, "000000000000110"},
        {{0x1FAFF}, "000000000000110"},
        {{0x1FB00}, "000000000000010"},  // just past the emoji ranges: a plain symbol
        {{0x24B6}, "000000000001010"},  // circled A: symbol with Uppercase, so an abbreviation
        {U"done!", "000000001000001"},
        {{U'a', 0x2026}, "000000001000000"},
        {U".", "000000001001001"},
        {U"..", "000000001000001"},
        {U"...", "000000001001001"},
        {U"A.", "000000001001001"},
        {U"Dr.", "000000001001001"},
        {U"Prof.", "000000001001001"},
        {U"e.g.", "000000001001001"},
        {U"U.S.A.", "000000001001001"},
        {U"approx.", "000000001000001"},
        {U"Smith.", "000000001000001"},  // 6 characters, one stop: too long for the short rule
        {U"Jan", "100010000000000"},
        {U"a.b.c.d.", "000000001001001"},     // 8 characters, as many stops as letters
        {U"ab.cd.ef.", "000000001000001"},    // 9 characters: never
        {U"1.", "000000011000001"},           // not alphabetic before the stop
        {{0x00E9, U'.'}, "000000001001001"},  // alphabetic beyond ASCII
        {{0x2160, U'.'}, "000000011001001"},  // a letter number is Alphabetic
    };
    for (const auto& cs : cases) {
        auto flags = c::compute_token_properties(utf8(cs.token)).flags();
        std::string got;
        for (bool f : flags) got.push_back(f ? '1' : '0');
        EXPECT_EQ(got, cs.flags) << utf8(cs.token);
    }
}

// The single-property tests, including the four that differ from their flag.
TEST(TokenProperties, SinglePropertyTests) {
    using Fn = bool (*)(std::string_view) noexcept;
    struct Case {
        Fn fn;
        std::u32string token;
        bool expected;
    } cases[] = {
        {c::is_letter_word, U"", false},           {c::is_letter_word, {0x00E9, U't', 0x00E9}, true},
        {c::is_letter_word, U"a1", false},
        {c::is_uppercase_word, U"", false},        {c::is_uppercase_word, U"ABC", true},
        {c::is_uppercase_word, {U'A', 0x4E2D}, false},  // the flag says true
        {c::is_uppercase_word, {0x24B6}, false},        // uppercase but not a letter
        {c::is_lowercase_word, U"", false},        {c::is_lowercase_word, U"abc", true},
        {c::is_lowercase_word, {U'a', 0x4E2D}, false},  // the flag says true
        {c::is_title_case_word, U"", false},       {c::is_title_case_word, U"A", true},  // the flag says false
        {c::is_title_case_word, U"Hello", true},   {c::is_title_case_word, U"HeLLo", false},
        {c::is_title_case_word, {0x24B6, 0x24D0}, true},  // no letter test
        {c::is_title_case_word, U"A.", false},
        {c::is_numeric_word, U"", false},          {c::is_numeric_word, U"42", true},
        {c::is_numeric_word, U"4.2", false},
        {c::is_alphanumeric_word, U"", false},     {c::is_alphanumeric_word, U"b2b", true},
        {c::is_abbreviation, U"", false},          {c::is_abbreviation, U"etc.", true},
        {c::has_emoji, U"", false},                {c::has_emoji, {0x2776}, true},  // the flag says false
        {c::has_emoji, {U'a', 0x1F680}, true},     {c::has_emoji, U"abc", false},
    };
    for (const auto& cs : cases) EXPECT_EQ(cs.fn(utf8(cs.token)), cs.expected) << utf8(cs.token);
}
