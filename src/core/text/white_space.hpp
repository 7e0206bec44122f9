// White space as the Unicode White_Space property has it: TAB to CR, SPACE,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. Outside ASCII only a few lead bytes can start a space, so other
// text is decided without decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

inline constexpr bool is_ascii_white_space(unsigned char b) noexcept { return b == ' ' || (b >= '\t' && b <= '\r'); }
// The same bytes as a mask over bytes 0 to 0x20 (bit b for byte b), the form
// scan::find_space takes.
inline constexpr uint64_t kAsciiWhiteSpaceBits = (uint64_t{1} << ' ') | (uint64_t{0x1F} << '\t');

// The lead bytes of every space beyond ASCII by any rule of the system
// (White_Space, the Z categories, and U+180E, U+200B and U+FEFF of the word
// separators): all of them are U+0085, U+00A0, lie in U+1680-U+3000, or are
// U+FEFF.
inline constexpr bool is_space_lead_byte(unsigned char b) noexcept {
    return b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF;
}

// The byte length of the White_Space character that starts at s[i] (i < size),
// or 0 when the character there is not White_Space.
inline size_t white_space_len(std::string_view s, size_t i) noexcept {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
    if (!is_space_lead_byte(b)) return 0;
    size_t j = i;
    const char32_t c = next_char(s, j);
    return unicode::has_property(c, unicode::Prop::White_Space) ? j - i : 0;
}

// The first position at or after i that does not start a White_Space character.
inline size_t skip_white_space(std::string_view s, size_t i) noexcept {
    while (i < s.size()) {
        const size_t w = white_space_len(s, i);
        if (w == 0) break;
        i += w;
    }
    return i;
}

// Empty, or White_Space only.
inline bool is_blank(std::string_view s) noexcept { return skip_white_space(s, 0) == s.size(); }

// The length of s without its trailing White_Space characters.
size_t trimmed_end(std::string_view s) noexcept;

// s without White_Space characters at either end.
inline std::string_view trim_white_space(std::string_view s) noexcept {
    const size_t end = trimmed_end(s);
    const size_t start = skip_white_space(s.substr(0, end), 0);
    return s.substr(start, end - start);
}

}  // namespace vesk::core
