// Vectorised byte scans shared by the substring search, the automaton's
// start-byte prefilter and the line splitter of line records. The vector
// width is chosen once per process from the CPU's features: AVX2 when present,
// SSE2 otherwise (SSE2 is the x86-64 baseline; the byte-set scan needs SSSE3
// below AVX2 and reads bytes one by one without it).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/text/white_space.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        const __m128i leads = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, e1)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(v, e3)), _mm_cmpeq_epi8(v, ef)));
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
