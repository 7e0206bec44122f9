// ASCII lowering and the case mappings of text. Two lowercasing rules differ on
// purpose and both stand here: each character lowered alone (case-insensitive
// substring search), and the lowercase of a whole string with the Final_Sigma
// context rule (the tokenizer). Case folding is a third mapping (case-insensitive
// multi-pattern matching). Every rule lowers A-Z alone, without case data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

using unicode::ascii_lower;

// A copy of s with A-Z lowered and every other byte kept.
std::string ascii_lowercase(std::string_view s);

// The same copy written to `out`, which has room for s.size() bytes and is
// either s.data() itself or apart from s. A UTF-8 text stays UTF-8, byte for
// byte in place: only ASCII letters change.
void ascii_lowercase(std::string_view s, char* out) noexcept;

namespace detail {
size_t push_lowered_beyond_ascii(char32_t ch, std::string& out);
size_t push_folded_beyond_ascii(char32_t ch, std::string& out);
}  // namespace detail

// Appends the full lowercase mapping of `ch` taken alone (no context rule, so
// U+03A3 always gives the medial U+03C3) and returns the number of code points
// appended: 2 for U+0130 ("i" U+0307), otherwise 1.
inline size_t push_lowered_char(char32_t ch, std::string& out) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ascii_lower(ch)));
        return 1;
    }
    return detail::push_lowered_beyond_ascii(ch, out);
}

// Appends the full default case folding of `ch` (no Turkic mappings) and
// returns the number of code points appended: 1, or up to 3 where the folding
// expands (U+00DF gives "ss", U+0130 "i" U+0307).
inline size_t push_folded_char(char32_t ch, std::string& out) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ascii_lower(ch)));
        return 1;
    }
    return detail::push_folded_beyond_ascii(ch, out);
}

// Appends the full lowercase of a UTF-8 string: every character's full
// lowercase mapping, except that U+03A3 becomes U+03C2 where it ends a word by
// the Final_Sigma condition (a cased character before it and none after it,
// case-ignorable characters skipped both ways) and U+03C3 elsewhere.
void to_lower_full(std::string_view utf8, std::string& out);

// A per-character mapping (push_lowered_char, push_folded_char) applied to a
// whole string.
template <auto PushChar>
std::string transform_chars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) PushChar(next_char(s, i), out);
    return out;
}

// A text mapped character by character, with the way back: map[k] is the byte
// offset in the original of the character whose mapping produced byte k of
// `text`, and one final entry holds the original's length. Offsets are 32-bit
// below 4 GiB (see with_offset_type) and 64-bit beyond.
template <class Offset>
struct MappedText {
    std::string text;
    std::vector<Offset> map;  // text.size() + 1 entries
    bool expanded = false;    // some character became more than one

    // Whether offset k of `text` lies inside the mapped form of one original
    // character: the byte before it came from the same character. (The final
    // entry differs from every character's offset, so the end never does.)
    bool inside_char(size_t k) const noexcept { return k > 0 && map[k - 1] == map[k]; }
};

template <class Offset, auto PushChar>
MappedText<Offset> transform_chars_mapped(std::string_view s) {
    MappedText<Offset> m;
    m.text.reserve(s.size() + s.size() / 8);
    m.map.reserve(s.size() + s.size() / 8 + 1);
    for (size_t i = 0; i < s.size();) {
        const auto at = static_cast<Offset>(i);
        const size_t before = m.text.size();
        if (PushChar(next_char(s, i), m.text) > 1) m.expanded = true;
        if (m.text.size() == before + 1) m.map.push_back(at);
        else m.map.resize(m.text.size(), at);
    }
    m.map.push_back(static_cast<Offset>(s.size()));
    return m;
}

// Calls f.template operator()<Offset>() with the narrowest offset type that
// holds every offset of a text of n bytes.
template <class F>
decltype(auto) with_offset_type(size_t n, F&& f) {
    if (n <= UINT32_MAX) return f.template operator()<uint32_t>();
    return f.template operator()<uint64_t>();
}

}  // namespace vesk::core
