// UTF-8 stepping over valid UTF-8 (all text the core handles). Positions are
// byte offsets on character boundaries.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/unicode/unicode.hpp"

namespace vesk::core {

using unicode::is_continuation_byte;

// The character that starts at byte i (i < size); i moves past it.
inline char32_t next_char(std::string_view s, size_t& i) noexcept {
    return unicode::decode_next(s.data(), s.size(), i);
}

// The character that ends at byte i (i > 0); i moves back to its first byte.
inline char32_t prev_char(std::string_view s, size_t& i) noexcept {
    size_t start = i - 1;
    while (start > 0 && is_continuation_byte(static_cast<unsigned char>(s[start]))) --start;
    i = start;
    return unicode::decode_next(s.data(), s.size(), start);
}

// The character that starts at p (p < size), and the one that ends at p (p > 0).
inline char32_t char_at(std::string_view s, size_t p) noexcept { return next_char(s, p); }
inline char32_t char_before(std::string_view s, size_t p) noexcept { return prev_char(s, p); }

// The boundary after the character that starts at p; the end for p at or past it.
inline size_t next_char_boundary(std::string_view s, size_t p) noexcept {
    return p >= s.size() ? s.size() : p + unicode::utf8_len_from_lead(static_cast<unsigned char>(s[p]));
}

}  // namespace vesk::core
