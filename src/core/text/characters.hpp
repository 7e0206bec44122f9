// The seven character classes and the character tests built on them.
//
// Characters below U+0080 are decided by fixed ASCII sets (which differ from the
// Unicode categories: '$' and '+' are both punctuation and symbol here);
// from U+0080 on the Unicode layer answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/unicode/unicode.hpp"

namespace vesk::core {

enum class CharClass : uint8_t {
    Letter = 0,
    Number = 1,
    Punctuation = 2,
    Whitespace = 3,
    Symbol = 4,
    Uppercase = 5,
    Lowercase = 6,
};

namespace detail {

// Bit k set: the ASCII character is in CharClass k.
struct AsciiClasses {
    uint8_t bits[128] = {};
    constexpr void set(char32_t c, CharClass k) { bits[c] |= static_cast<uint8_t>(1u << static_cast<unsigned>(k)); }
    constexpr AsciiClasses() {
        for (char32_t c = 'A'; c <= 'Z'; ++c) set(c, CharClass::Letter), set(c, CharClass::Uppercase);
        for (char32_t c = 'a'; c <= 'z'; ++c) set(c, CharClass::Letter), set(c, CharClass::Lowercase);
        for (char32_t c = '0'; c <= '9'; ++c) set(c, CharClass::Number);
        // Every printable character that is neither a letter nor a digit.
        for (char32_t c = 0x21; c <= 0x7E; ++c)
            if (bits[c] == 0) set(c, CharClass::Punctuation);
        for (char32_t c : {U'\t', U'\n', U'\r', U' '}) set(c, CharClass::Whitespace);
        for (char32_t c : {U'$', U'+', U'<', U'=', U'>', U'^', U'`', U'|', U'~'}) set(c, CharClass::Symbol);
    }
};
inline constexpr AsciiClasses kAsciiClasses{};

inline bool ascii_in(char32_t ch, CharClass kind) noexcept {
    return (kAsciiClasses.bits[ch] >> static_cast<unsigned>(kind)) & 1;
}

inline bool gc_in(char32_t ch, uint32_t mask) noexcept {
    return (mask >> static_cast<unsigned>(unicode::general_category(ch))) & 1;
}

inline constexpr uint32_t gc_mask(std::initializer_list<unicode::GC> gcs) {
    uint32_t m = 0;
    for (auto g : gcs) m |= 1u << static_cast<unsigned>(g);
    return m;
}

using unicode::GC;
inline constexpr uint32_t kLetterMask = gc_mask({GC::Lu, GC::Ll, GC::Lt, GC::Lm, GC::Lo});
inline constexpr uint32_t kNumberMask = gc_mask({GC::Nd, GC::Nl, GC::No});
inline constexpr uint32_t kPunctuationMask = gc_mask({GC::Pc, GC::Pd, GC::Ps, GC::Pe, GC::Pi, GC::Pf, GC::Po});
inline constexpr uint32_t kWhitespaceMask = gc_mask({GC::Zs, GC::Zl, GC::Zp});
inline constexpr uint32_t kSymbolMask = gc_mask({GC::Sm, GC::Sc, GC::Sk, GC::So});

}  // namespace detail

inline bool is_letter_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Letter) : detail::gc_in(ch, detail::kLetterMask);
}
inline bool is_number_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Number) : detail::gc_in(ch, detail::kNumberMask);
}
inline bool is_punctuation_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Punctuation) : detail::gc_in(ch, detail::kPunctuationMask);
}
// TAB, LF, CR and SPACE (not VT, not FF); from U+0080 on the Z categories.
inline bool is_whitespace_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Whitespace) : detail::gc_in(ch, detail::kWhitespaceMask);
}
// The whitespace that separates words (the word tokenizer's chunks, and the
// `characters` submodule's is_whitespace): wider than the whitespace class by
// FF and the three invisible separators U+180E, U+200B and U+FEFF; still not
// VT, U+001C-U+001F or U+0085.
inline bool is_word_space_char(char32_t ch) noexcept {
    if (ch < 0x80) return ch == '\f' || detail::ascii_in(ch, CharClass::Whitespace);
    return ch == 0x180E || ch == 0x200B || ch == 0xFEFF || detail::gc_in(ch, detail::kWhitespaceMask);
}
inline bool is_symbol_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Symbol) : detail::gc_in(ch, detail::kSymbolMask);
}
inline bool is_uppercase_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Uppercase) : unicode::has_property(ch, unicode::Prop::Uppercase);
}
inline bool is_lowercase_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Lowercase) : unicode::has_property(ch, unicode::Prop::Lowercase);
}

// The answer of the predicate of `kind` for `ch`. Callers decide ASCII
// characters themselves and ask this only from U+0080 on, though any scalar
// value gets the predicate's answer. The lookup goes straight to the tables:
// a table walk costs less than a cache probe would.
bool cached_char_property(char32_t ch, CharClass kind) noexcept;

// The tests of the `characters` submodule: each looks at the first character
// of a UTF-8 string only, and the empty string gives false.
namespace characters {

bool is_letter(std::string_view s) noexcept;
bool is_number(std::string_view s) noexcept;
bool is_punctuation(std::string_view s) noexcept;
bool is_symbol(std::string_view s) noexcept;
// is_word_space_char of the first character.
bool is_whitespace(std::string_view s) noexcept;
bool is_uppercase(std::string_view s) noexcept;
bool is_lowercase(std::string_view s) noexcept;
bool is_terminal_punctuation(std::string_view s) noexcept;
bool is_internal_punctuation(std::string_view s) noexcept;
bool is_newline(std::string_view s) noexcept;
bool is_dash(std::string_view s) noexcept;

}  // namespace characters

}  // namespace vesk::core
