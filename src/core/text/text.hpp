// The text primitives every subsystem shares, each written once: UTF-8
// stepping, character classes, word characters and dashes, ASCII lowering, the
// case mappings and copies mapped back to their original offsets, token
// properties, byte-to-character offsets, the quoted form of strings in reprs,
// and the vectorised byte and substring scans.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 stepping over valid UTF-8 (all text the core handles). Positions are
// byte offsets on character boundaries.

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

// White space as the Unicode White_Space property has it: TAB to CR, SPACE,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000. Outside ASCII only a few lead bytes can start a space, so other
// text is decided without decoding.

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

// The seven character classes and the character tests built on them.
//
// Characters below U+0080 are decided by fixed ASCII sets (which differ from the
// Unicode categories: '$' and '+' are both punctuation and symbol here);
// from U+0080 on the Unicode layer answers.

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
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Uppercase)
                     : unicode::has_property(ch, unicode::Prop::Uppercase);
}
inline bool is_lowercase_char(char32_t ch) noexcept {
    return ch < 0x80 ? detail::ascii_in(ch, CharClass::Lowercase)
                     : unicode::has_property(ch, unicode::Prop::Lowercase);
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

// Word characters and dashes. Each rule belongs to the feature that defines
// it, and rules of the same name differ on purpose: they stand here side by
// side, named for what they are.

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
inline constexpr bool is_dash_char(char32_t c) noexcept { return c == '-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2E17; }

// The dashes of the token properties (has_dash, is_hyphenated): "-" and
// U+2010-U+2015, without U+2E17.
inline constexpr bool is_token_dash_char(char32_t c) noexcept { return c == '-' || (c >= 0x2010 && c <= 0x2015); }

}  // namespace vesk::core

// ASCII lowering and the case mappings of text. Two lowercasing rules differ on
// purpose and both stand here: each character lowered alone (case-insensitive
// substring search), and the lowercase of a whole string with the Final_Sigma
// context rule (the tokenizer). Case folding is a third mapping (case-insensitive
// multi-pattern matching). Every rule lowers A-Z alone, without case data.

namespace vesk::core {

using unicode::ascii_lower;

// A copy of s with A-Z lowered and every other byte kept.
std::string ascii_lowercase(std::string_view s);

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
        if (m.text.size() == before + 1)
            m.map.push_back(at);
        else
            m.map.resize(m.text.size(), at);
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

// Fifteen boolean properties of one token string, and the single-property
// tests of the `token_properties` submodule.

namespace vesk::core {

struct TokenProperties {
    bool is_letter_word = false;
    bool is_uppercase_word = false;
    bool is_lowercase_word = false;
    bool is_mixed_case_word = false;
    bool is_title_case_word = false;
    bool is_numeric_word = false;
    bool is_alphanumeric_word = false;
    bool starts_with_digit = false;
    bool has_punctuation = false;
    bool has_dash = false;
    bool is_hyphenated = false;
    bool is_abbreviation = false;
    bool has_emoji = false;
    bool is_symbolic_word = false;
    bool ends_with_terminal = false;

    static constexpr size_t kCount = 15;
    // The flags in their fixed order, the order of kTokenPropertyNames.
    std::array<bool, kCount> flags() const noexcept {
        return {is_letter_word,    is_uppercase_word, is_lowercase_word, is_mixed_case_word, is_title_case_word,
                is_numeric_word,   is_alphanumeric_word, starts_with_digit, has_punctuation, has_dash,
                is_hyphenated,     is_abbreviation,   has_emoji,         is_symbolic_word,   ends_with_terminal};
    }
};

inline constexpr std::array<std::string_view, TokenProperties::kCount> kTokenPropertyNames = {
    "is_letter_word",    "is_uppercase_word", "is_lowercase_word",    "is_mixed_case_word", "is_title_case_word",
    "is_numeric_word",   "is_alphanumeric_word", "starts_with_digit", "has_punctuation",    "has_dash",
    "is_hyphenated",     "is_abbreviation",   "has_emoji",            "is_symbolic_word",   "ends_with_terminal",
};

// All fifteen flags of a UTF-8 token in one pass; every flag is false for "".
TokenProperties compute_token_properties(std::string_view token) noexcept;

// The emoji set of the token properties (fixed code-point ranges).
bool is_emoji_char(char32_t ch) noexcept;

// Single-property tests. Four of them differ from the flag of the same name:
// is_uppercase_word and is_lowercase_word require every character (not just
// some letter) to have the case; is_title_case_word has no letter test and no
// minimum length; has_emoji looks at every character, whatever its class.
bool is_letter_word(std::string_view token) noexcept;
bool is_uppercase_word(std::string_view token) noexcept;
bool is_lowercase_word(std::string_view token) noexcept;
bool is_title_case_word(std::string_view token) noexcept;
bool is_numeric_word(std::string_view token) noexcept;
bool is_alphanumeric_word(std::string_view token) noexcept;
bool is_abbreviation(std::string_view token) noexcept;
bool has_emoji(std::string_view token) noexcept;

}  // namespace vesk::core

// Byte offsets (what the core computes) to character offsets (what Python
// sees). Entry b of a table is the index of the first character that starts at
// or after byte b, so an offset inside a multi-byte character maps to the next
// character and entry len is the character count.

namespace vesk::core {

using OffsetTable = std::vector<uint64_t>;

// Absent when byte and character offsets coincide (empty or all-ASCII text);
// otherwise len + 1 entries.
std::optional<OffsetTable> byte_to_char_table(std::string_view text);

// Always built, also for ASCII or empty text (then entry b is b).
OffsetTable byte_to_char_table_full(std::string_view text);

// Clamps the byte offset to the text length; an absent table passes the byte
// offset through unchanged.
inline uint64_t char_offset(const OffsetTable& table, uint64_t byte) noexcept {
    uint64_t last = table.size() - 1;
    return table[byte < last ? byte : last];
}

inline uint64_t char_offset(const std::optional<OffsetTable>& table, uint64_t byte) noexcept {
    return table ? char_offset(*table, byte) : byte;
}

// Converts byte offsets into one text without a table: one walk over the
// text that moves from each offset to the next, so offsets that arrive in
// non-decreasing order (token starts, match starts, segment bounds) cost one
// pass in all, and a step back (the end of an overlapping match, then the
// next start; a capture group inside its match) costs only the bytes stepped
// over. No allocation. Results are exactly those of
// char_offset(byte_to_char_table(text), byte), for any order of calls.
class CharOffsetWalker {
  public:
    explicit CharOffsetWalker(std::string_view text) noexcept;
    // When the caller already knows whether the text is all ASCII (a Python
    // str knows it), no scan is needed.
    CharOffsetWalker(std::string_view text, bool ascii) noexcept : text_(text), ascii_(ascii) {}

    uint64_t operator()(uint64_t byte) noexcept {
        if (ascii_) return byte;
        if (byte > text_.size()) byte = text_.size();
        move_to(byte);
        return chars_;
    }

    // Converts a run of byte offsets in place, in order; kNoOffset (a capture
    // group that took no part) stays as it is.
    void convert(uint64_t* offsets, size_t n) noexcept;

  private:
    void move_to(size_t byte) noexcept;
    uint64_t starts_in(size_t from, size_t n) const noexcept;

    std::string_view text_;
    size_t pos_ = 0;      // the bytes before pos_ are counted
    uint64_t chars_ = 0;  // characters that start before pos_
    bool ascii_;
};

// An offset that names no position: a capture group that took no part.
inline constexpr uint64_t kNoOffset = UINT64_MAX;

// No per-item tag: the items of a SpanPiece are their offsets alone.
struct NoTag {};

// A run of search results on their way to Python, the one shape every
// searcher hands over: `width` offsets per item (a match's start and end,
// then the start and end of each capture group, kNoOffset for a group that
// took no part) and, unless Tag is NoTag, one tag per item (a pattern index,
// a token text, a confidence). Searchers fill byte offsets; to_chars turns
// them into character offsets in place, continuing the walk of the previous
// piece of the same text, so a long result list is made piece by piece in
// one pass over the text.
template <class Tag = NoTag>
struct SpanPiece {
    size_t width = 2;
    std::vector<uint64_t> offsets;
    std::vector<Tag> tags;

    size_t size() const noexcept { return offsets.size() / width; }
    bool empty() const noexcept { return offsets.empty(); }
    void clear() noexcept {
        offsets.clear();
        tags.clear();
    }
    const uint64_t* item(size_t i) const noexcept { return offsets.data() + i * width; }
    void push(uint64_t start, uint64_t end) {
        offsets.push_back(start);
        offsets.push_back(end);
    }
    // Appends the spans of records with byte `start` and `end` (hits, tokens,
    // segments), tagged by tag_of(record) when the piece has tags.
    template <class Range>
    void append_spans(const Range& items) {
        for (const auto& x : items) push(x.start, x.end);
    }
    template <class Range, class TagOf>
    void append_spans(const Range& items, TagOf&& tag_of) {
        for (const auto& x : items) {
            push(x.start, x.end);
            tags.push_back(tag_of(x));
        }
    }
    void to_chars(CharOffsetWalker& chars) noexcept { chars.convert(offsets.data(), offsets.size()); }
};

}  // namespace vesk::core

// Strings in reprs.

namespace vesk::core {

// Double quotes around the text; \0 \t \n \r \" \\ escaped; characters that
// are invisible or combine with their neighbour (Grapheme_Extend; categories
// Cc Cf Cs Co Cn Zl Zp; Zs other than the space) as \u{hex}. The text must be
// valid UTF-8.
void append_quoted(std::string& out, std::string_view text);
// The same as a new string, for user-supplied names inside error texts.
inline std::string quoted_text(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

}  // namespace vesk::core

// Vectorised byte scans shared by the substring search, the automaton's
// start-byte prefilter and the line splitter of line records. The vector
// width is chosen once per process from the CPU's features: AVX2 when present,
// SSE2 otherwise (SSE2 is the x86-64 baseline; the byte-set scan needs SSSE3
// below AVX2 and reads bytes one by one without it).

namespace vesk::core::scan {

// True when the AVX2 kernels are in use (decided once, on first use).
bool using_avx2() noexcept;

// First position in [p, end) holding one of the `count` bytes of `set`
// (1 <= count <= 3), or `end`.
const uint8_t* find_any(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept;

// A set of byte values for find_in_set. The scan classifies 16 or 32 bytes at
// once by two table lookups, one by the low and one by the high nibble of each
// byte: a byte is a candidate when the class bits of its two nibbles meet, and
// every candidate is confirmed against the exact membership table. Up to eight
// distinct high nibbles get a class bit each; beyond that high nibbles share
// bits, which adds candidates but never misses a member.
class ByteSet {
  public:
    constexpr ByteSet(std::initializer_list<uint8_t> bytes) noexcept {
        for (const uint8_t b : bytes) {
            member_[b] = true;
            const auto bit = static_cast<uint8_t>(1u << ((b >> 4) & 7));
            low_[b & 15] |= bit;
            high_[b >> 4] |= bit;
        }
    }
    constexpr bool contains(uint8_t b) const noexcept { return member_[b]; }
    // The class bits of each low and each high nibble (16 entries each).
    const uint8_t* low_nibble_classes() const noexcept { return low_.data(); }
    const uint8_t* high_nibble_classes() const noexcept { return high_.data(); }

  private:
    std::array<bool, 256> member_{};
    std::array<uint8_t, 16> low_{};
    std::array<uint8_t, 16> high_{};
};

// First position in [p, end) holding a byte of `set`, or `end`.
const uint8_t* find_in_set(const uint8_t* p, const uint8_t* end, const ByteSet& set) noexcept;
// First position in [p, end) whose byte is one of the ASCII spaces of
// `spaces` (bit b set for byte b, b <= 0x20) or a lead byte that may start a
// wider space (is_space_lead_byte), for the caller to decide; or `end`.
// Sets `wide` when a byte from 0x80 on lies before that position. Inline and
// 16 bytes at a time, since word scans call it once per word: words are
// short, and a per-byte loop pays a mispredicted branch at the end of each.
inline const uint8_t* find_space(const uint8_t* p, const uint8_t* end, uint64_t spaces, bool& wide) noexcept {
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi8(0x21), minus = _mm_set1_epi8(-1);
    // The bytes of is_space_lead_byte.
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e1 = _mm_set1_epi8(static_cast<char>(0xE1)),
                  e2 = _mm_set1_epi8(static_cast<char>(0xE2)), e3 = _mm_set1_epi8(static_cast<char>(0xE3)),
                  ef = _mm_set1_epi8(static_cast<char>(0xEF));
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed compares: 0 <= byte < 0x21.
        const __m128i low = _mm_and_si128(_mm_cmpgt_epi8(above, v), _mm_cmpgt_epi8(v, minus));
        const __m128i leads = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, e1)),
                                           _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(v, e3)),
                                                        _mm_cmpeq_epi8(v, ef)));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, leads))); m; m &= m - 1) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(m));
            if (p[at] >= 0x80 || ((spaces >> p[at]) & 1)) {
                if (high & ((1u << at) - 1)) wide = true;
                return p + at;
            }
        }
        if (high) wide = true;
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if (*p >= 0x80) {
            if (core::is_space_lead_byte(*p)) return p;
            wide = true;
        } else if (*p <= 0x20 && ((spaces >> *p) & 1)) {
            return p;
        }
    }
    return end;
}

}  // namespace vesk::core::scan

// Literal substring search over UTF-8 text.
//
// The first-occurrence search filters candidate positions by the needle's first
// and last byte with vector compares (AVX2 when the CPU has it, SSE2 otherwise)
// and verifies each candidate. When false candidates cost more than a fixed
// share of the bytes scanned (periodic text such as "aaaa...a" against
// "aa...aba"), it hands the rest of the work to glibc's memmem, whose two-way
// search is linear, so no input makes the search quadratic.

namespace vesk::core {

// A needle prepared once for every search with it (one per matcher, or per
// batch of haystacks): its bytes and the two the candidate filter looks for.
// A view: the caller keeps the bytes alive.
class SubstringNeedle {
  public:
    SubstringNeedle() noexcept = default;
    explicit SubstringNeedle(std::string_view needle) noexcept
        : bytes_(needle),
          first_(needle.empty() ? 0 : static_cast<uint8_t>(needle.front())),
          last_(needle.empty() ? 0 : static_cast<uint8_t>(needle.back())) {}

    std::string_view bytes() const noexcept { return bytes_; }
    size_t size() const noexcept { return bytes_.size(); }
    uint8_t first() const noexcept { return first_; }
    uint8_t last() const noexcept { return last_; }

  private:
    std::string_view bytes_;
    uint8_t first_ = 0, last_ = 0;
};

// One search loop: a prepared needle searched through one or more haystacks.
// Keeps the running cost of false candidates, so the loop stays linear as a
// whole; start a new finder for each independent loop.
class SubstringFinder {
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    explicit SubstringFinder(const SubstringNeedle& needle) noexcept : needle_(needle) {}
    explicit SubstringFinder(std::string_view needle) noexcept : needle_(needle) {}

    // Byte offset of the leftmost occurrence at or after `from`, or npos. An
    // empty needle, or one longer than what is left of the haystack, finds nothing.
    size_t find(std::string_view haystack, size_t from = 0) noexcept;

  private:
    SubstringNeedle needle_;
    uint64_t scanned_ = 0;     // bytes the vector filter has passed over
    uint64_t false_cost_ = 0;  // bytes compared at candidates that failed
    bool two_way_ = false;     // the filter gave up: memmem from now on
};

}  // namespace vesk::core
