#include "core/text/text.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core::scan {

namespace {

const uint8_t* find_any_scalar(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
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

struct Kernels {
    bool avx2 = false;
    FindAny find_any = find_any_scalar;
};

Kernels choose() noexcept {
    Kernels k;
#if defined(__x86_64__)
    __builtin_cpu_init();
    k.avx2 = __builtin_cpu_supports("avx2");
    k.find_any = k.avx2 ? find_any_avx2 : find_any_sse2;
#endif
    return k;
}

const Kernels& kernels() noexcept {
    static const Kernels k = choose();
    return k;
}

}  // namespace

bool using_avx2() noexcept { return kernels().avx2; }

const uint8_t* find_any(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept {
    if (count == 1) {
        const void* hit = std::memchr(p, set[0], static_cast<size_t>(end - p));
        return hit ? static_cast<const uint8_t*>(hit) : end;
    }
    return kernels().find_any(p, end, set, count);
}

}  // namespace vesk::core::scan
