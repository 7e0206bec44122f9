/*
 * Provides two byte-scanning kernels: finding the first byte that equals any of up to three given
 * bytes, and counting the bytes that begin a UTF-8 character (anything but a 10xxxxxx continuation
 * byte). On x86-64, SSE2 and AVX2 versions are chosen once by CPU detection and cached in a static
 * table. Other platforms use the scalar loops only. The public functions forward through that
 * table, except that a one-byte find goes to memchr. Each wider kernel hands its short tail to the
 * next narrower one.
 */
#include "core/matching/byte_scan.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core::matching::scan {

namespace {

const uint8_t* find_any_scalar(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    // With fewer than three bytes, the unused slots repeat set[0], so the same three comparisons
    // stay correct without branching on count; count must be at least 1.
    const uint8_t a = set[0], b = set[count > 1 ? 1 : 0], c = set[count > 2 ? 2 : 0];
    for (; p < end; ++p) {
        if (*p == a || *p == b || *p == c) return p;
    }
    return end;
}

size_t count_starts_scalar(const char* p, size_t n) noexcept {
    size_t count = 0;
    // Masking the top two bits leaves 0x80 only for continuation bytes. For example, 0xC3 gives
    // 0xC0 and is counted, while 0xA9 gives 0x80 and is not.
    for (size_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return count;
}

#if defined(__x86_64__)
// Lead bytes are those above 0xBF as signed bytes (-65): 0x00-0x7F and 0xC0-0xFF.
// Per-lane counters take at most 255 blocks before they are summed.
size_t count_starts_sse2(const char* p, size_t n) noexcept {
    const __m128i limit = _mm_set1_epi8(-65);
    size_t total = 0, i = 0;
    // Writing n - i instead of i + 16 <= n cannot overflow, since i never passes n.
    while (n - i >= 16) {
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // The compare is signed, so 0x80-0xBF (-128..-65) fail and every other byte gives 0xFF
            // (-1); subtracting it adds one per lead byte, and the 255-block cap keeps each 8-bit
            // counter from wrapping.
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(v, limit));
        }
        // A sum of absolute differences against zero adds each group of eight byte counters into
        // one 64-bit lane.
        const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
        total += static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return total + count_starts_scalar(p + i, n - i);
}

__attribute__((target("avx2"))) size_t count_starts_avx2(const char* p, size_t n) noexcept {
    const __m256i limit = _mm256_set1_epi8(-65);
    size_t total = 0, i = 0;
    while (n - i >= 32) {
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < 255 && n - i >= 32; ++k, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            acc = _mm256_sub_epi8(acc, _mm256_cmpgt_epi8(v, limit));
        }
        const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
        total += static_cast<size_t>(_mm256_extract_epi64(sums, 0)) + static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<size_t>(_mm256_extract_epi64(sums, 2)) + static_cast<size_t>(_mm256_extract_epi64(sums, 3));
    }
    // Fewer than 32 bytes remain here; SSE2 takes at most one 16-byte block and leaves the rest to
    // the scalar loop.
    return total + count_starts_sse2(p + i, n - i);
}

const uint8_t* find_any_sse2(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    const __m128i a = _mm_set1_epi8(static_cast<char>(set[0]));
    const __m128i b = _mm_set1_epi8(static_cast<char>(set[count > 1 ? 1 : 0]));
    const __m128i c = _mm_set1_epi8(static_cast<char>(set[count > 2 ? 2 : 0]));
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)), _mm_cmpeq_epi8(v, c));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(eq));
        // Bit k of the mask is lane k, so the lowest set bit is the first matching byte in memory
        // order; the mask is nonzero, which ctz requires.
        if (mask) return p + __builtin_ctz(mask);
        p += 16;
    }
    return find_any_scalar(p, end, set, count);
}

__attribute__((target("avx2"))) const uint8_t* find_any_avx2(const uint8_t* p, const uint8_t* end,
                                                              const uint8_t* set, int count) noexcept {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(set[0]));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(set[count > 1 ? 1 : 0]));
    const __m256i c = _mm256_set1_epi8(static_cast<char>(set[count > 2 ? 2 : 0]));
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i eq = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)),
                                     _mm256_cmpeq_epi8(v, c));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(eq));
        if (mask) return p + __builtin_ctz(mask);
        p += 32;
    }
    return find_any_sse2(p, end, set, count);
}
#endif

using FindAny = const uint8_t* (*)(const uint8_t*, const uint8_t*, const uint8_t*, int) noexcept;
using CountStarts = size_t (*)(const char*, size_t) noexcept;

struct Kernels {
    bool avx2 = false;
    FindAny find_any = find_any_scalar;
    CountStarts count_starts = count_starts_scalar;
};

Kernels choose() noexcept {
    Kernels k;
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline, so only AVX2 needs a runtime check.
    __builtin_cpu_init();
    k.avx2 = __builtin_cpu_supports("avx2");
    k.find_any = k.avx2 ? find_any_avx2 : find_any_sse2;
    k.count_starts = k.avx2 ? count_starts_avx2 : count_starts_sse2;
#endif
    return k;
}

const Kernels& kernels() noexcept {
    // The kernels are chosen on the first call only, and C++ runs this initialization once even
    // when first calls race.
    static const Kernels k = choose();
    return k;
}

}  // namespace

bool using_avx2() noexcept { return kernels().avx2; }

const uint8_t* find_any(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    if (count == 1) {
        // memchr returns null on a miss; converting that to end keeps the same convention as the
        // other kernels.
        const void* hit = std::memchr(p, set[0], static_cast<size_t>(end - p));
        return hit ? static_cast<const uint8_t*>(hit) : end;
    }
    return kernels().find_any(p, end, set, count);
}

size_t count_char_starts(const char* p, size_t n) noexcept { return kernels().count_starts(p, n); }

}  // namespace vesk::core::matching::scan
