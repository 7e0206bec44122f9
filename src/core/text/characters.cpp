#include <string_view>

#include "core/text/characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"

namespace vesk::core {

bool cached_char_property(char32_t ch, CharClass kind) noexcept {
    switch (kind) {
        case CharClass::Letter: return is_letter_char(ch);
        case CharClass::Number: return is_number_char(ch);
        case CharClass::Punctuation: return is_punctuation_char(ch);
        case CharClass::Whitespace: return is_whitespace_char(ch);
        case CharClass::Symbol: return is_symbol_char(ch);
        case CharClass::Uppercase: return is_uppercase_char(ch);
        case CharClass::Lowercase: return is_lowercase_char(ch);
    }
    return false;
}

namespace characters {

namespace {

// The first character of s, or a marker beyond the code space for the empty
// string: no class and no fixed set contains it.
inline char32_t first(std::string_view s) noexcept {
    if (s.empty()) return 0xFFFFFFFF;
    return char_at(s, 0);
}

}  // namespace

// The class predicates decide ASCII by the fixed sets and answer
// cached_char_property's answer from U+0080 on.
bool is_letter(std::string_view s) noexcept { return is_letter_char(first(s)); }
bool is_number(std::string_view s) noexcept { return is_number_char(first(s)); }
bool is_punctuation(std::string_view s) noexcept { return is_punctuation_char(first(s)); }
bool is_symbol(std::string_view s) noexcept { return is_symbol_char(first(s)); }
bool is_uppercase(std::string_view s) noexcept { return is_uppercase_char(first(s)); }
bool is_lowercase(std::string_view s) noexcept { return is_lowercase_char(first(s)); }

bool is_whitespace(std::string_view s) noexcept { return is_word_space_char(first(s)); }

bool is_terminal_punctuation(std::string_view s) noexcept {
    switch (first(s)) {
            // clang-format off
        case '.': case '!': case '?': case 0x2026: case 0x203C: case 0x203D: case 0x2047: case 0x2048: case 0x2049:
            return true;
        default:
            return false;
            // clang-format on
    }
}

bool is_internal_punctuation(std::string_view s) noexcept {
    switch (first(s)) {
            // clang-format off
        case ',': case ':': case ';': case 0x00B7: case 0x3001: case 0xFF1A: case 0xFF1B:
            return true;
        default:
            return false;
            // clang-format on
    }
}

bool is_newline(std::string_view s) noexcept {
    switch (first(s)) {
        case '\n':
        case '\r':
        case 0x2028:
        case 0x2029: return true;
        default: return false;
    }
}

bool is_dash(std::string_view s) noexcept { return is_dash_char(first(s)); }

}  // namespace characters

}  // namespace vesk::core
