/*
 * Finds the first byte of a range that is one of one to three given bytes or a member of a
 * ByteSet. Each search goes through a kernel that choose picks from the CPU's features, and
 * kernels() keeps that choice for the whole process. Each vector kernel covers whole 16- or
 * 32-byte blocks and passes the shorter rest to the next narrower kernel, ending in a byte-by-byte
 * loop, so every length, including zero, gets an answer. Off x86-64 only the byte-by-byte loops
 * are built.
 */
#include "core/text/byte_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core::scan {

namespace {

const uint8_t* find_any_scalar(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    // With fewer than three bytes, the unused slots repeat set[0]. The extra compares can then
    // match only bytes that already match: for count 2 and set {x, y}, c is x.
    const uint8_t a = set[0], b = set[count > 1 ? 1 : 0], c = set[count > 2 ? 2 : 0];
    for (; p < end; ++p) {
        if (*p == a || *p == b || *p == c) return p;
    }
    return end;
}

#if defined(__x86_64__)
const uint8_t* find_any_sse2(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    const __m128i a = _mm_set1_epi8(static_cast<char>(set[0]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(set[count > 1 ? 1 : 0]));
    const __m128i c = _mm_set1_epi8(static_cast<char>(set[count > 2 ? 2 : 0]));
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        // Bit j of the mask stands for byte j of the block, so the lowest set bit is the earliest
        // match: a mask of 0x24 gives p + 2.
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
    return find_any_scalar(p, end, set, count);
}

__attribute__((target("avx2"))) const uint8_t* find_any_avx2(const uint8_t* p, const uint8_t* end, const uint8_t* set,
                                                             int count) noexcept {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(set[0]));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(set[count > 1 ? 1 : 0]));
    const __m256i c = _mm256_set1_epi8(static_cast<char>(set[count > 2 ? 2 : 0]));
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i eq =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)), _mm256_cmpeq_epi8(v, c));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        if (mask) return p + __builtin_ctz(mask);
        p += 32;
    }
    // Fewer than 32 bytes remain here. The SSE2 kernel takes one more 16-byte block if one fits,
    // and its scalar loop takes the rest.
    return find_any_sse2(p, end, set, count);
}
#endif

const uint8_t* find_in_set_scalar(const uint8_t* p, const uint8_t* end, const ByteSet& set) noexcept {
    for (; p < end; ++p) {
        if (set.contains(*p)) return p;
    }
    return end;
}

// The first member among the candidates of a vector of bytes (bit i of
// `mask` set: byte p[i] is a candidate), or nullptr.
inline const uint8_t* confirm(const uint8_t* p, unsigned mask, const ByteSet& set) noexcept {
    // mask &= mask - 1 clears the lowest set bit, so candidates are tried in rising address order
    // and the first member found is the earliest in the block.
    for (; mask; mask &= mask - 1) {
        const uint8_t* q = p + __builtin_ctz(mask);
        if (set.contains(*q)) return q;
    }
    return nullptr;
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) const uint8_t* find_in_set_ssse3(const uint8_t* p, const uint8_t* end,
                                                                  const ByteSet& set) noexcept {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low_nibble_classes()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(set.high_nibble_classes()));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
        // The 16-bit shift pulls bits of the next byte into each byte's top four bits. The 0x0F
        // mask keeps only the byte's own high nibble, and it also keeps every shuffle index in
        // 0..15, so no lane is zeroed.
        const __m128i hi = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
        const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128());
        // Inverting "no shared class bit" marks the candidates, and the & 0xFFFF drops the
        // inverted upper bits that movemask leaves at zero. Shared bits can flag non-members: with
        // set {0x41, 0xC4}, high nibbles 4 and 12 both get bit 0x10, so 0xC1 becomes a candidate,
        // which confirm then rejects.
        const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;
        if (mask) {
            if (const uint8_t* q = confirm(p, mask, set)) return q;
        }
        p += 16;
    }
    return find_in_set_scalar(p, end, set);
}

__attribute__((target("avx2"))) const uint8_t* find_in_set_avx2(const uint8_t* p, const uint8_t* end,
                                                                const ByteSet& set) noexcept {
    // The byte shuffle looks up within each 128-bit lane: both lanes hold the table.
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.low_nibble_classes())));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.high_nibble_classes())));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    while (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
        const __m256i hi = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
        // A 32-byte movemask fills all 32 bits, so no mask is needed after the inversion.
        const unsigned mask = ~static_cast<unsigned>(_mm256_movemask_epi8(none));
        if (mask) {
            if (const uint8_t* q = confirm(p, mask, set)) return q;
        }
        p += 32;
    }
    // AVX2 CPUs also support SSSE3, so the narrower kernel can take the rest, which is under 32
    // bytes.
    return find_in_set_ssse3(p, end, set);
}
#endif

using FindAny = const uint8_t* (*)(const uint8_t*, const uint8_t*, const uint8_t*, int) noexcept;
using FindInSet = const uint8_t* (*)(const uint8_t*, const uint8_t*, const ByteSet&) noexcept;

struct Kernels {
    bool avx2 = false;
    FindAny find_any = find_any_scalar;
    FindInSet find_in_set = find_in_set_scalar;
};

Kernels choose() noexcept {
    Kernels k;
#if defined(__x86_64__)
    __builtin_cpu_init();
    k.avx2 = __builtin_cpu_supports("avx2");
    k.find_any = k.avx2 ? find_any_avx2 : find_any_sse2;
    // Below AVX2, the byte-set scan needs SSSE3 for its byte shuffle. A CPU with only SSE2 falls
    // to the scalar loop for this scan, while find_any still gets the SSE2 kernel.
    k.find_in_set = k.avx2                            ? find_in_set_avx2
                    : __builtin_cpu_supports("ssse3") ? find_in_set_ssse3
                                                      : find_in_set_scalar;
#endif
    return k;
}

const Kernels& kernels() noexcept {
    // A function-local static is initialised once, even when threads race on the first call, so
    // every caller sees the same choice.
    static const Kernels k = choose();
    return k;
}

}  // namespace

bool using_avx2() noexcept { return kernels().avx2; }

const uint8_t* find_any(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    // A single byte goes to memchr without touching the kernels. A null result becomes end, the
    // same way the kernels report no match.
    if (count == 1) {
        const void* hit = std::memchr(p, set[0], static_cast<size_t>(end - p));
        return hit ? static_cast<const uint8_t*>(hit) : end;
    }
    return kernels().find_any(p, end, set, count);
}

const uint8_t* find_in_set(const uint8_t* p, const uint8_t* end, const ByteSet& set) noexcept {
    return kernels().find_in_set(p, end, set);
}

}  // namespace vesk::core::scan
