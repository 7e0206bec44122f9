// Pieces of the vector layouts in x86 vector instructions, shared by the
// files compiled for AVX2 and for AVX-512. Include only from those files: the
// anonymous namespace gives each its own copy, built for its instructions.
//
// An 8-lane register holds two 4-lane accumulators side by side: lanes 0-3 are
// the first, lanes 4-7 the second. So one register accumulates elements 8g to
// 8g + 7 of the cosine layout, and two registers (elements 16g to 16g + 7 and
// 16g + 8 to 16g + 15) the four accumulators of the unit-norm layout.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace vesk::core::vectors::x86 {
namespace {

inline float fma1(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

// (l0 + l1) + (l2 + l3)
inline float reduce4(__m128 v) {
    alignas(16) float l[4];
    _mm_store_ps(l, v);
    return (l[0] + l[1]) + (l[2] + l[3]);
}

inline float tail(float t, const float* a, const float* b, size_t i, size_t n) {
    for (; i < n; ++i) t = fma1(a[i], b[i], t);
    return t;
}

// The two 4-lane halves of a register added lane by lane.
inline __m128 lanes_added(__m256 v) { return _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)); }

// Up to four reductions at once: out[q] = (s[q]0 + s[q]1) + (s[q]2 + s[q]3); the
// pairwise horizontal adds meet the lanes in exactly that grouping.
template <int N>
inline void store_reduced(float* out, const __m128* s) {
    const __m128 z = _mm_setzero_ps();
    const __m128 r = _mm_hadd_ps(_mm_hadd_ps(s[0], N > 1 ? s[1] : z), _mm_hadd_ps(N > 2 ? s[2] : z, N > 3 ? s[3] : z));
    if constexpr (N == 4) {
        _mm_storeu_ps(out, r);
    } else {
        alignas(16) float t[4];
        _mm_store_ps(t, r);
        for (int q = 0; q < N; ++q) out[q] = t[q];
    }
}

// The end of the cosine layout after the groups of eight: `i` is the first element not yet added.
inline float finish(__m256 acc, const float* a, const float* b, size_t i, size_t n) {
    __m128 lo = _mm256_castps256_ps128(acc);
    const __m128 hi = _mm256_extractf128_ps(acc, 1);
    if (n - i >= 4) {
        lo = _mm_fmadd_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i), lo);
        i += 4;
    }
    return tail(reduce4(_mm_add_ps(lo, hi)), a, b, i, n);
}

// The end of the unit-norm layout after the groups of sixteen.
inline float finish_unit(__m256 b0, __m256 b1, const float* a, const float* b, size_t i, size_t n) {
    if (n - i >= 8) {
        b0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), b0);
        i += 8;
    }
    __m128 a0 = _mm256_castps256_ps128(b0);
    const __m128 a1 = _mm256_extractf128_ps(b0, 1);
    const __m128 a2 = _mm256_castps256_ps128(b1);
    const __m128 a3 = _mm256_extractf128_ps(b1, 1);
    if (n - i >= 4) {
        a0 = _mm_fmadd_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i), a0);
        i += 4;
    }
    return tail(reduce4(_mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3))), a, b, i, n);
}

}  // namespace
}  // namespace vesk::core::vectors::x86
