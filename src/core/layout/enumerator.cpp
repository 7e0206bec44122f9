// The enumerator at the start of a line: one pass over its first bytes per
// form, no allocation (Roman checks lower-case at most 15 letters on the stack).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/layout/enumerator.hpp"
#include "core/text/words.hpp"

namespace vesk::core::layout {

namespace {

// Finds the enumerator that opens a line: parse_enumerator tries each form in a fixed order (ATX
// marker in Markdown mode, section sign, lexicon keyword, parenthesised, decimal, bullet, letter
// or Roman word), and the first form that matches wins while a failing one falls through to the
// next. Each form helper scans only the line's first bytes and builds its result through
// make/ending_at, so offsets count from byte 0 and the heading text starts after the spaces that
// follow. Roman numerals are accepted only when they round-trip to their canonical spelling.
// Dotted decimals pack up to four segments one byte each, and enumerator_segments unpacks them.
constexpr uint32_t alphabet_index(unsigned char c) noexcept { return (c | 0x20u) - 'a' + 1; }

// The longest canonical numeral of 1-3999 ('mmmdccclxxxviii').
constexpr size_t kLongestNumeral = 15;
// Letter runs that may be Roman words are shorter than this.
constexpr size_t kWordLimit = 13;

// Lower-case letters only, so callers fold case first when they want it. Zero marks a letter that
// is no numeral, and callers treat it as the stop or the refusal.
constexpr uint32_t numeral_value(char c) noexcept {
    switch (c) {
        case 'i': return 1;
        case 'v': return 5;
        case 'x': return 10;
        case 'l': return 50;
        case 'c': return 100;
        case 'd': return 500;
        case 'm': return 1000;
        default: return 0;
    }
}

// The canonical numeral of v (1-3999), greedy over the subtractive pairs.
size_t write_numeral(uint32_t v, char* out) noexcept {
    struct Step {
        uint32_t value;
        const char* text;
    };
    // Greedy from the largest value down: 1990 takes m (990 left), cm (90 left), then xc, giving
    // 'mcmxc'. `out` must hold 15 bytes, which 3888 ('mmmdccclxxxviii') fills.
    static constexpr Step kSteps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                      {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                                      {5, "v"},    {4, "iv"},   {1, "i"}};
    size_t n = 0;
    for (const Step& s : kSteps)
        for (; v >= s.value; v -= s.value)
            for (const char* t = s.text; *t; ++t) out[n++] = *t;
    return n;
}

// A run of digits at `p` as a u32: nothing when there is no digit or the
// number is too large.
std::optional<uint32_t> read_digits(const unsigned char* b, size_t n, size_t& p) noexcept {
    const size_t start = p;
    uint64_t v = 0;
    // v is 64-bit and checked after every digit, so it never goes past UINT32_MAX + 9:
    // '4294967296' is refused on its last digit.
    while (p < n && is_ascii_digit(b[p])) {
        v = v * 10 + (b[p] - '0');
        if (v > UINT32_MAX) return std::nullopt;
        ++p;
    }
    // With no digit at all, p stays where it was.
    if (p == start) return std::nullopt;
    return static_cast<uint32_t>(v);
}

const unsigned char* bytes(std::string_view s) noexcept { return reinterpret_cast<const unsigned char*>(s.data()); }

// Skips only ' ', never TAB; the bullet form does its own TAB skipping.
size_t skip_spaces(const unsigned char* b, size_t n, size_t p) noexcept {
    while (p < n && b[p] == ' ') ++p;
    return p;
}

// The casts cannot truncate, because parse_enumerator cuts every line to UINT32_MAX bytes.
Enumerator make(EnumeratorKind kind, uint32_t value, uint8_t depth, size_t raw_end, size_t prefix_end) noexcept {
    return Enumerator{kind, value, depth, 0, static_cast<uint32_t>(raw_end), static_cast<uint32_t>(prefix_end)};
}

// An enumerator whose heading text begins after the spaces that follow it.
Enumerator ending_at(EnumeratorKind kind, uint32_t value, uint8_t depth, const unsigned char* b, size_t n,
                     size_t raw_end) noexcept {
    return make(kind, value, depth, raw_end, skip_spaces(b, n, raw_end));
}

// 1-6 '#', spaces, then some text.
std::optional<Enumerator> atx_marker(const unsigned char* b, size_t n) noexcept {
    // The count goes up to 7 only so that seven '#' can be told apart from six and refused.
    size_t hashes = 0;
    while (hashes < n && hashes < 7 && b[hashes] == '#') ++hashes;
    if (hashes < 1 || hashes > 6 || hashes >= n || b[hashes] != ' ') return std::nullopt;
    const size_t text = skip_spaces(b, n, hashes);
    if (text == n) return std::nullopt;
    // '## Intro' gives hashes 2, value 0x02000000, raw_end 2, prefix_end 3.
    return make(EnumeratorKind::SectionWord, static_cast<uint32_t>(hashes) << 24, static_cast<uint8_t>(hashes), hashes,
                text);
}

// A number after the spaces at `p` (at least one space), as `kind`.
std::optional<Enumerator> number_after_spaces(EnumeratorKind kind, std::string_view line, size_t p) noexcept {
    const unsigned char* b = bytes(line);
    const size_t n = line.size();
    // At least one space must stand exactly at p, so '§5' is refused while '§ 5' and '§   5' are
    // taken.
    if (p >= n || b[p] != ' ') return std::nullopt;
    p = skip_spaces(b, n, p);
    // consumed counts from p, so the raw end is p plus consumed.
    const auto num = parse_enumerator_number(line.substr(p));
    if (!num) return std::nullopt;
    return ending_at(kind, num->value, num->depth, b, n, p + num->consumed);
}

// '(' inner ')' with a single letter, a Roman word or digits inside.
std::optional<Enumerator> parenthesised(std::string_view line) noexcept {
    const unsigned char* b = bytes(line);
    const size_t n = line.size();
    // Called only when byte 0 is '(', so end is at least 1 and the first ')' of the line closes
    // the group; '()' leaves inner empty and is refused.
    const void* close = std::memchr(b, ')', n);
    if (!close) return std::nullopt;
    const size_t end = static_cast<size_t>(static_cast<const unsigned char*>(close) - b);
    const std::string_view inner = line.substr(1, end - 1);
    // A '.' anywhere refuses the group, so '(1.2)' is no enumerator of any paren kind.
    if (inner.empty() || inner.front() == ' ' || inner.back() == ' ' || inner.find('.') != std::string_view::npos)
        return std::nullopt;
    // Single letters are tested before Roman words, so '(i)' is ParenAlpha 9 ('i' | 0x20 - 'a' +
    // 1) and '(v)' is ParenAlpha 22, not Roman.
    if (inner.size() == 1 && is_ascii_alpha(static_cast<unsigned char>(inner[0])))
        return ending_at(EnumeratorKind::ParenAlpha, alphabet_index(static_cast<unsigned char>(inner[0])), 1, b, n,
                         end + 1);
    if (const auto roman = roman_word_value(inner))
        return ending_at(EnumeratorKind::ParenRoman, roman->value, 1, b, n, end + 1);
    // With no '.' inside, the number is plain and of depth 1; '(12a)' fails the whole-inner test.
    if (const auto num = parse_dotted_decimal(inner); num && num->consumed == inner.size())
        return ending_at(EnumeratorKind::ParenDecimal, num->value, 1, b, n, end + 1);
    return std::nullopt;
}

// '7.' (the period included) or '1.2.3' (no period taken).
std::optional<Enumerator> decimal(std::string_view line) noexcept {
    const unsigned char* b = bytes(line);
    const size_t n = line.size();
    const auto num = parse_dotted_decimal(line);
    if (!num) return std::nullopt;
    // Several segments need no period: '1.2.3 Scope' has raw_end 5 and prefix_end 6.
    if (num->depth > 1) return ending_at(EnumeratorKind::Decimal, num->value, num->depth, b, n, num->consumed);
    // A plain number needs its period: '7. Scope' gives raw_end 2, while '7 Scope' and '1999' are
    // refused.
    if (num->consumed >= n || b[num->consumed] != '.') return std::nullopt;
    return ending_at(EnumeratorKind::Decimal, num->value, 1, b, n, num->consumed + 1);
}

// '-', '*', '+' or U+2022, then spaces or TABs, then some text.
std::optional<Enumerator> bullet(const unsigned char* b, size_t n) noexcept {
    size_t marker = 0;
    // Byte 0 exists because parse_enumerator returns early on an empty line.
    if (b[0] == '-' || b[0] == '*' || b[0] == '+') marker = 1;
    else if (n >= 3 && b[0] == 0xE2 && b[1] == 0x80 && b[2] == 0xA2) marker = 3;
    // '-5' or '*bold' are refused: the marker must be followed by a space or TAB and then some
    // text.
    if (marker == 0 || marker >= n || (b[marker] != ' ' && b[marker] != '\t')) return std::nullopt;
    size_t text = marker;
    while (text < n && (b[text] == ' ' || b[text] == '\t')) ++text;
    if (text == n) return std::nullopt;
    return make(EnumeratorKind::Bullet, 0, 1, marker, text);
}

// 'B.', 'iv.', 'MIX.': a letter and a period, or a Roman word and a period.
std::optional<Enumerator> letters(const unsigned char* b, size_t n) noexcept {
    if (n < 2) return std::nullopt;
    // The single-letter form is a letter and a period; a second letter sends the line to the
    // Roman-word test.
    if (!is_ascii_alpha(b[1])) {
        if (b[1] != '.') return std::nullopt;
        const unsigned char c = b[0];
        const bool upper = is_ascii_upper(c);
        // Only 'i' and 'v' stand alone as Roman here; 'C.' is AlphaUpper 3, not Roman 100.
        if ((c | 0x20) == 'i' || (c | 0x20) == 'v') {
            return ending_at(upper ? EnumeratorKind::RomanUpper : EnumeratorKind::RomanLower, (c | 0x20) == 'i' ? 1 : 5,
                             1, b, n, 2);
        }
        return ending_at(upper ? EnumeratorKind::AlphaUpper : EnumeratorKind::AlphaLower, alphabet_index(c), 1, b, n,
                         2);
    }
    // Only a Roman numeral may stand before the period, so the run stops at
    // the first letter that is no numeral: most words end their test there.
    size_t run = 0;
    while (run < n && run < kWordLimit && numeral_value(static_cast<char>(b[run] | 0x20)) != 0) ++run;
    // 'MIX.' has run 3 and becomes RomanUpper 1009; 'Chapter' stops at 'h' with run 1 and is
    // refused.
    if (run < 2 || run >= kWordLimit || run >= n || b[run] != '.') return std::nullopt;
    const auto roman = roman_word_value(std::string_view(reinterpret_cast<const char*>(b), run));
    if (!roman) return std::nullopt;
    return ending_at(roman->upper ? EnumeratorKind::RomanUpper : EnumeratorKind::RomanLower, roman->value, 1, b, n,
                     run + 1);
}

}  // namespace

std::optional<uint32_t> roman_value(std::string_view text) noexcept {
    // Fifteen letters is the longest canonical numeral, so anything longer cannot pass the round
    // trip below.
    if (text.empty() || text.size() > kLongestNumeral) return std::nullopt;
    uint32_t sum = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t v = numeral_value(text[i]);
        if (v == 0) return std::nullopt;
        const uint32_t next = i + 1 < text.size() ? numeral_value(text[i + 1]) : 0;
        if (i + 1 < text.size() && next == 0) return std::nullopt;
        // A larger letter after a smaller one is one subtractive pair: 'iv' adds 4 and moves on
        // two.
        if (next > v) {
            sum += next - v;
            i += 2;
        } else {
            sum += v;
            i += 1;
        }
    }
    // Checked before writing, because 'mmmmm' would sum past 3999 and overrun the 15-byte buffer.
    if (sum < 1 || sum > 3999) return std::nullopt;
    char canonical[kLongestNumeral];
    const size_t len = write_numeral(sum, canonical);
    // The round trip refuses non-canonical spellings: 'iiii' sums to 4 but writes 'iv', and 'ic'
    // sums to 99 but writes 'xcix'.
    if (std::string_view(canonical, len) != text) return std::nullopt;
    return sum;
}

std::optional<RomanWord> roman_word_value(std::string_view word) noexcept {
    if (word.empty() || word.size() >= kWordLimit) return std::nullopt;
    const auto* b = bytes(word);
    // The first letter fixes the case and each later letter must share it, so 'Iv' is refused.
    const bool upper = is_ascii_upper(b[0]);
    char lower[kWordLimit];
    for (size_t i = 0; i < word.size(); ++i) {
        if (upper ? !is_ascii_upper(b[i]) : !is_ascii_lower(b[i])) return std::nullopt;
        lower[i] = static_cast<char>(b[i] | 0x20);
    }
    const auto v = roman_value(std::string_view(lower, word.size()));
    if (!v) return std::nullopt;
    return RomanWord{upper, *v};
}

std::optional<ParsedNumber> parse_dotted_decimal(std::string_view text) noexcept {
    const unsigned char* b = bytes(text);
    const size_t n = text.size();
    size_t p = 0;
    uint32_t segments[4];
    const auto first = read_digits(b, n, p);
    if (!first) return std::nullopt;
    segments[0] = *first;
    uint8_t count = 1;
    // A dot continues the number only when a digit follows, so in '1.' the period is left
    // unconsumed.
    while (p + 1 < n && b[p] == '.' && is_ascii_digit(b[p + 1])) {
        // A fifth segment refuses the whole text rather than stopping after four.
        if (count == 4) return std::nullopt;  // '1.2.3.4.5' is no decimal
        ++p;
        const auto seg = read_digits(b, n, p);
        if (!seg) return std::nullopt;
        segments[count++] = *seg;
    }
    // A single segment keeps its full u32 value and is not packed.
    if (count == 1) return ParsedNumber{segments[0], 1, p};
    uint32_t value = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        const uint32_t s = i < count ? segments[i] : 0;
        // '10.300' is refused because 300 does not fit its byte; '1.2.3' packs to 0x01020300 with
        // consumed 5.
        if (s > 255) return std::nullopt;
        value |= s << (24 - 8 * i);
    }
    return ParsedNumber{value, count, p};
}

std::optional<ParsedNumber> parse_enumerator_number(std::string_view text) noexcept {
    if (const auto d = parse_dotted_decimal(text)) return d;
    const unsigned char* b = bytes(text);
    size_t run = 0;
    while (run < text.size() && run < kWordLimit && is_ascii_alpha(b[run])) ++run;
    // A run of 13 or more letters, or none, gives nothing.
    if (run == 0 || run >= kWordLimit) return std::nullopt;
    if (const auto roman = roman_word_value(text.substr(0, run))) return ParsedNumber{roman->value, 1, run};
    // Roman is tried first, so 'C' is 100 and 'A' is 1; a two-letter non-numeral such as 'Ab' is
    // refused.
    if (run == 1) return ParsedNumber{alphabet_index(b[0]), 1, 1};
    return std::nullopt;
}

std::vector<uint32_t> enumerator_segments(const Enumerator& e) {
    const bool dotted = e.kind == EnumeratorKind::Decimal || e.kind == EnumeratorKind::ParenDecimal;
    // A plain number, a letter, a bullet or an ATX value is returned whole.
    if (!dotted || e.depth <= 1) return {e.value};
    const unsigned depth = std::min<unsigned>(e.depth, 4);
    std::vector<uint32_t> out;
    out.reserve(depth);
    // 0x01020300 with depth 3 unpacks to {1, 2, 3}.
    for (unsigned i = 0; i < depth; ++i) out.push_back((e.value >> (24 - 8 * i)) & 0xFF);
    return out;
}

Enumerator parse_enumerator(std::string_view line, const EnumeratorLexicon& lexicon) {
    // Truncating here is what keeps every offset within the u32 fields.
    line = line.substr(0, UINT32_MAX);
    const unsigned char* b = bytes(line);
    const size_t n = line.size();
    if (n == 0) return {};
    // ATX markers are looked for only in Markdown mode; elsewhere a leading '#' falls through and
    // matches nothing.
    if (lexicon.markdown_atx() && b[0] == '#') {
        if (auto e = atx_marker(b, n)) return *e;
    }
    // The bytes 0xC2 0xA7 are U+00A7 in UTF-8; the number must start after a space at byte 2.
    if (n >= 3 && b[0] == 0xC2 && b[1] == 0xA7) {  // U+00A7 SECTION SIGN
        if (auto e = number_after_spaces(EnumeratorKind::Section, line, 2)) return *e;
    }
    // Null in Markdown mode, so no keyword is tried there.
    if (const EnumeratorKeywords* keywords = lexicon.keywords()) {
        if (const auto hit = keywords->leading(line)) {
            // A keyword with no number after it falls through to the later forms, which refuse a
            // word like 'Section' since 's' is no numeral.
            if (auto e = number_after_spaces(hit->second, line, hit->first)) return *e;
        }
    }
    if (b[0] == '(') {
        if (auto e = parenthesised(line)) return *e;
    }
    if (is_ascii_digit(b[0])) {
        if (auto e = decimal(line)) return *e;
    }
    // Tried on every line still unmatched; bullet itself checks byte 0.
    if (auto e = bullet(b, n)) return *e;
    if (is_ascii_alpha(b[0])) {
        if (auto e = letters(b, n)) return *e;
    }
    return {};
}

}  // namespace vesk::core::layout
