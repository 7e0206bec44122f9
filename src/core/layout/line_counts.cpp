// The per-character counts of a line: the character walk, and its vector
// form (see detail/line_counts.hpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/layout/detail/line_counts.hpp"
#include "core/layout/line_records.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core::layout::detail {

namespace {

enum : uint8_t { kSpace = 1, kUpper = 2, kLower = 4 };  // kUpper and kLower are letters

// One character's part: its class and the punct:: bits it sets.
struct CharBits {
    uint8_t kind = 0;
    uint16_t contains = 0;
};

struct AsciiBits {
    std::array<CharBits, 128> of{};
    constexpr AsciiBits() {
        for (int c = 0; c < 128; ++c)
            if (is_ascii_white_space(static_cast<unsigned char>(c))) of[c].kind = kSpace;
        for (int c = 'a'; c <= 'z'; ++c) of[c].kind = kLower;
        for (int c = 'A'; c <= 'Z'; ++c) of[c].kind = kUpper;
        for (int c = '0'; c <= '9'; ++c) of[c].contains = punct::kHasDigit;
        of['|'].contains = punct::kHasBar;
        of['\t'].contains = punct::kHasTab;
        of['('].contains = of[')'].contains = punct::kHasParen;
        of['['].contains = of[']'].contains = punct::kHasBracket;
    }
};
constexpr AsciiBits kAscii{};

CharBits bits_beyond_ascii(char32_t c) noexcept {
    if (unicode::has_property(c, unicode::Prop::White_Space)) return {kSpace, 0};
    const uint16_t contains = c == 0xA7 ? punct::kHasSection : 0;
    if (!unicode::has_property(c, unicode::Prop::Alphabetic)) return {0, contains};
    return {unicode::has_property(c, unicode::Prop::Uppercase) ? kUpper : kLower, contains};
}

// The walk's state between characters: the counts, and whether the last two
// characters were white space, as bits 31 (the last) and 30 (the one
// before), the layout the vector blocks use. The line's start counts as white
// space for word starts, not for runs.
struct Walk {
    LineCounts n;
    uint32_t before = 0;
    uint32_t word_carry = 1;

    // The character at text[i]; i moves past it.
    void step(std::string_view text, size_t& i) noexcept {
        const auto lead = static_cast<unsigned char>(text[i]);
        CharBits b;
        if (lead < 0x80) {
            b = kAscii.of[lead];
            ++i;
        } else {
            b = bits_beyond_ascii(next_char(text, i));
        }
        const uint32_t space = b.kind & kSpace;
        const uint32_t word_start = word_carry & (space ^ 1);
        n.words += word_start;
        n.gaps += word_start & (before >> 31) & (before >> 30);
        n.upper_first += word_start & ((b.kind & kUpper) != 0);
        n.upper += (b.kind & kUpper) != 0;
        n.lower += (b.kind & kLower) != 0;
        n.contains |= b.contains;
        before = (space << 31) | ((before >> 1) & (uint32_t{1} << 30));
        word_carry = space;
        ++n.chars;
    }
};

#if defined(__x86_64__)
// Bit i: byte i of v lies in [lo, hi].
__attribute__((target("avx2"))) inline uint32_t in_range(__m256i v, uint8_t lo, uint8_t hi) noexcept {
    const __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8(static_cast<char>(lo)));
    const __m256i m = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(static_cast<char>(hi - lo))), t);
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) inline uint32_t equal(__m256i v, char c) noexcept {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

// The first k (1..32) bytes of v, all ASCII, as bit masks of their classes;
// the counts are population counts.
__attribute__((target("avx2,popcnt"), always_inline)) inline void ascii_block(__m256i v, unsigned k, Walk& w) noexcept {
    const uint32_t valid = k == 32 ? ~uint32_t{0} : (uint32_t{1} << k) - 1;
    const uint32_t space = (in_range(v, '\t', '\r') | equal(v, ' ')) & valid;
    const uint32_t up = in_range(v, 'A', 'Z') & valid;
    const uint32_t word_start = ~space & ((space << 1) | w.word_carry) & valid;
    const uint32_t run2 = ((space << 1) | (w.before >> 31)) & ((space << 2) | (w.before >> 30));
    LineCounts& n = w.n;
    n.chars += k;
    n.words += __builtin_popcount(word_start);
    n.gaps += __builtin_popcount(word_start & run2);
    n.upper += __builtin_popcount(up);
    n.upper_first += __builtin_popcount(word_start & up);
    n.lower += __builtin_popcount(in_range(v, 'a', 'z') & valid);
    if (in_range(v, '0', '9') & valid) n.contains |= punct::kHasDigit;
    if (equal(v, '|') & valid) n.contains |= punct::kHasBar;
    if (equal(v, '\t') & valid) n.contains |= punct::kHasTab;
    if ((equal(v, '(') | equal(v, ')')) & valid) n.contains |= punct::kHasParen;
    if ((equal(v, '[') | equal(v, ']')) & valid) n.contains |= punct::kHasBracket;
    w.before = k >= 2 ? space << (32 - k) : (space << 31) | ((w.before >> 1) & (uint32_t{1} << 30));
    w.word_carry = (space >> (k - 1)) & 1;
}

__attribute__((target("avx2,popcnt"))) LineCounts count_avx2(std::string_view text, size_t start, size_t end) noexcept {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    Walk w;
    size_t p = start;
    while (p < end) {
        __m256i v;
        if (text.size() - p >= 32) {
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
        } else {
            // The last bytes of the text: never read past it.
            alignas(32) uint8_t tail[32] = {};
            std::memcpy(tail, s + p, text.size() - p);
            v = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
        }
        const size_t len = end - p < 32 ? end - p : 32;
        const uint32_t valid = len == 32 ? ~uint32_t{0} : (uint32_t{1} << len) - 1;
        const uint32_t beyond = static_cast<uint32_t>(_mm256_movemask_epi8(v)) & valid;
        if (!beyond) {
            ascii_block(v, static_cast<unsigned>(len), w);
            p += len;
            continue;
        }
        // The ASCII bytes before the first other character, that character,
        // then a new block after it.
        const auto k = static_cast<unsigned>(__builtin_ctz(beyond));
        if (k) ascii_block(v, k, w);
        p += k;
        w.step(text, p);
    }
    return w.n;
}
#endif

}  // namespace

LineCounts count_line_chars(std::string_view text, size_t start, size_t end) noexcept {
    Walk w;
    for (size_t i = start; i < end;) w.step(text, i);
    return w.n;
}

bool count_line_vector(std::string_view text, size_t start, size_t end, LineCounts& out) noexcept {
#if defined(__x86_64__)
    if (scan::using_avx2()) {
        out = count_avx2(text, start, end);
        return true;
    }
#endif
    return false;
}

}  // namespace vesk::core::layout::detail
