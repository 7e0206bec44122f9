// Word characters and dashes. Each rule belongs to the feature that defines
// it, and rules of the same name differ on purpose: they stand here side by
// side, named for what they are.
#pragma once

namespace vesk::core {

inline constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
inline constexpr bool is_ascii_upper(char32_t c) noexcept { return c >= 'A' && c <= 'Z'; }
inline constexpr bool is_ascii_lower(char32_t c) noexcept { return c >= 'a' && c <= 'z'; }
inline constexpr bool is_ascii_alpha(char32_t c) noexcept { return is_ascii_upper(c) || is_ascii_lower(c); }
inline constexpr bool is_ascii_alnum(char32_t c) noexcept { return is_ascii_digit(c) || is_ascii_alpha(c); }

// ASCII letters, digits and the underscore: the ASCII word class of regular
// expressions, and the characters of a group name in a replacement template.
inline constexpr bool is_ascii_word_char(char32_t c) noexcept { return c == '_' || is_ascii_alnum(c); }

// The word character of word boundaries in literal matching: ASCII letters and
// digits (not the underscore); from U+0080 on, alphabetic, numeric (Nd, Nl, No)
// or mark characters, except those that break like ideographs (ID),
// complex-context scripts such as Thai (SA) and small kana (CJ), since those
// scripts do not separate words with spaces.
bool is_word_char(char32_t ch) noexcept;

// The dashes of the `characters` submodule: "-", U+2010-U+2015 and U+2E17.
inline constexpr bool is_dash_char(char32_t c) noexcept {
    return c == '-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2E17;
}

// The dashes of the token properties (has_dash, is_hyphenated): "-" and
// U+2010-U+2015, without U+2E17.
inline constexpr bool is_token_dash_char(char32_t c) noexcept { return c == '-' || (c >= 0x2010 && c <= 0x2015); }

}  // namespace vesk::core
