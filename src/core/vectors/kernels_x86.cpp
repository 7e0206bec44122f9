// The vector layouts in AVX2 and FMA instructions. This file alone is
// compiled for those instructions, and kernels.cpp calls it only after asking
// the processor, so it must not define anything another file could pick up
// (no inline library functions, no templates outside the anonymous namespace).
#if defined(__x86_64__)

#include <cstddef>

#include "core/vectors/detail/x86_lanes.hpp"

namespace vesk::core::vectors::x86 {

namespace {

// MI rows of x against MJ rows of y, every pair in the cosine layout.
template <int MI, int MJ>
inline void micro(const float* x, const float* y, size_t d, float* out, size_t ldo) {
    __m256 acc[MI][MJ];
    for (int i = 0; i < MI; ++i)
        for (int j = 0; j < MJ; ++j) acc[i][j] = _mm256_setzero_ps();
    const size_t full = d & ~size_t{7};
    for (size_t k = 0; k < full; k += 8) {
        __m256 xv[MI];
        for (int i = 0; i < MI; ++i) xv[i] = _mm256_loadu_ps(x + i * d + k);
        for (int j = 0; j < MJ; ++j) {
            const __m256 yv = _mm256_loadu_ps(y + j * d + k);
            for (int i = 0; i < MI; ++i) acc[i][j] = _mm256_fmadd_ps(xv[i], yv, acc[i][j]);
        }
    }
    if (full == d && MJ <= 4) {
        for (int i = 0; i < MI; ++i) {
            __m128 s[MJ];
            for (int j = 0; j < MJ; ++j) s[j] = lanes_added(acc[i][j]);
            store_reduced<MJ>(out + i * ldo, s);
        }
        return;
    }
    for (int i = 0; i < MI; ++i)
        for (int j = 0; j < MJ; ++j) out[i * ldo + j] = finish(acc[i][j], x + i * d, y + j * d, full, d);
}

// The same in the unit-norm layout: two registers per pair.
template <int MI, int MJ>
inline void micro_unit(const float* x, const float* y, size_t d, float* out, size_t ldo) {
    __m256 b0[MI][MJ], b1[MI][MJ];
    for (int i = 0; i < MI; ++i)
        for (int j = 0; j < MJ; ++j) b0[i][j] = b1[i][j] = _mm256_setzero_ps();
    const size_t full = d & ~size_t{15};
    for (size_t k = 0; k < full; k += 16) {
        // The first half of the group into b0, then the second into b1.
        for (size_t h = 0; h < 16; h += 8) {
            __m256 xv[MI];
            for (int i = 0; i < MI; ++i) xv[i] = _mm256_loadu_ps(x + i * d + k + h);
            for (int j = 0; j < MJ; ++j) {
                const __m256 yv = _mm256_loadu_ps(y + j * d + k + h);
                for (int i = 0; i < MI; ++i) {
                    if (h == 0) b0[i][j] = _mm256_fmadd_ps(xv[i], yv, b0[i][j]);
                    else b1[i][j] = _mm256_fmadd_ps(xv[i], yv, b1[i][j]);
                }
            }
        }
    }
    if (full == d && MJ <= 4) {
        for (int i = 0; i < MI; ++i) {
            __m128 s[MJ];
            for (int j = 0; j < MJ; ++j) s[j] = _mm_add_ps(lanes_added(b0[i][j]), lanes_added(b1[i][j]));
            store_reduced<MJ>(out + i * ldo, s);
        }
        return;
    }
    for (int i = 0; i < MI; ++i)
        for (int j = 0; j < MJ; ++j) out[i * ldo + j] = finish_unit(b0[i][j], b1[i][j], x + i * d, y + j * d, full, d);
}

// Rows of x in groups of MI against rows of y in groups of MJ, edges by smaller blocks.
template <int MI, int MJ, bool Unit>
inline void tile_rows(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    auto run = [&]<int A, int B>(size_t i, size_t j) {
        if constexpr (Unit) micro_unit<A, B>(x + i * d, y + j * d, d, out + i * ldo + j, ldo);
        else micro<A, B>(x + i * d, y + j * d, d, out + i * ldo + j, ldo);
    };
    size_t i = 0;
    for (; i + MI <= ni; i += MI) {
        size_t j = 0;
        for (; j + MJ <= nj; j += MJ) run.template operator()<MI, MJ>(i, j);
        for (; j < nj; ++j) run.template operator()<MI, 1>(i, j);
    }
    for (; i < ni; ++i) {
        size_t j = 0;
        for (; j + MJ <= nj; j += MJ) run.template operator()<1, MJ>(i, j);
        for (; j < nj; ++j) run.template operator()<1, 1>(i, j);
    }
}

}  // namespace

float dot(const float* a, const float* b, size_t n) {
    float r;
    micro<1, 1>(a, b, n, &r, 1);
    return r;
}

float dot_unit(const float* a, const float* b, size_t n) {
    float r;
    micro_unit<1, 1>(a, b, n, &r, 1);
    return r;
}

void many(const float* q, const float* m, size_t rows, size_t d, float* dots, float* squares) {
    const size_t full = d & ~size_t{7};
    size_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* row = m + r * d;
        __m256 dt[4], sq[4];
        for (int j = 0; j < 4; ++j) dt[j] = sq[j] = _mm256_setzero_ps();
        for (size_t k = 0; k < full; k += 8) {
            const __m256 qv = _mm256_loadu_ps(q + k);
            for (int j = 0; j < 4; ++j) {
                const __m256 v = _mm256_loadu_ps(row + j * d + k);
                dt[j] = _mm256_fmadd_ps(qv, v, dt[j]);
                sq[j] = _mm256_fmadd_ps(v, v, sq[j]);
            }
        }
        for (int j = 0; j < 4; ++j) {
            dots[r + j] = finish(dt[j], q, row + j * d, full, d);
            squares[r + j] = finish(sq[j], row + j * d, row + j * d, full, d);
        }
    }
    for (; r < rows; ++r) {
        dots[r] = dot(q, m + r * d, d);
        squares[r] = dot(m + r * d, m + r * d, d);
    }
}

void many_unit(const float* q, const float* m, size_t rows, size_t d, float* dots) {
    size_t r = 0;
    for (; r + 4 <= rows; r += 4) micro_unit<1, 4>(q, m + r * d, d, dots + r, 1);
    for (; r < rows; ++r) dots[r] = dot_unit(q, m + r * d, d);
}

void tile(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    tile_rows<3, 4, false>(x, ni, y, nj, d, out, ldo);
}

void tile_unit(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    tile_rows<2, 3, true>(x, ni, y, nj, d, out, ldo);
}

namespace {

// Four cosines in f64 from their dot products and sums of squares: the same
// IEEE operations as the scalar rule, so the same bits.
inline __m128 cosines4(__m128 dots, __m256d a, bool a_zero, __m128 sq_b) {
    const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0), zero = _mm256_setzero_pd();
    const __m256d b = _mm256_cvtps_pd(sq_b);
    __m256d c = _mm256_div_pd(_mm256_cvtps_pd(dots), _mm256_sqrt_pd(_mm256_mul_pd(a, b)));
    c = _mm256_max_pd(minus_one, c);  // a NaN second operand comes out as it is
    c = _mm256_min_pd(one, c);
    // A side whose sum of squares is at most 0 (NaN is not) scores 0.
    c = _mm256_blendv_pd(c, zero, _mm256_cmp_pd(b, zero, _CMP_LE_OQ));
    return a_zero ? _mm_setzero_ps() : _mm256_cvtpd_ps(c);
}

}  // namespace

void cosines(float* dots, float sq_a, const float* sq_b, size_t n) {
    const __m256d a = _mm256_set1_pd(static_cast<double>(sq_a));
    const bool a_zero = sq_a <= 0.0f;
    size_t j = 0;
    for (; j + 4 <= n; j += 4)
        _mm_storeu_ps(dots + j, cosines4(_mm_loadu_ps(dots + j), a, a_zero, _mm_loadu_ps(sq_b + j)));
    if (j < n) {
        alignas(16) float d4[4] = {0, 0, 0, 0}, b4[4] = {1, 1, 1, 1};
        for (size_t q = j; q < n; ++q) d4[q - j] = dots[q], b4[q - j] = sq_b[q];
        _mm_store_ps(d4, cosines4(_mm_load_ps(d4), a, a_zero, _mm_load_ps(b4)));
        for (size_t q = j; q < n; ++q) dots[q] = d4[q - j];
    }
}

}  // namespace vesk::core::vectors::x86

#endif
