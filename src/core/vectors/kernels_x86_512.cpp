// Blocks of pair scores in AVX-512 instructions: the same layouts as the
// AVX2 file, twice the pairs per instruction. This file alone is compiled for
// AVX-512, and kernels.cpp calls it only after asking the processor; like the
// AVX2 file it defines nothing another file could pick up.
//
// Unit-norm layout: a 16-lane register over elements 16g to 16g + 15 of one
// pair holds its four accumulators A0 to A3 in order. Cosine layout: one pair
// fills eight lanes, so a 16-lane register carries two pairs: rows i and i + 1
// of x (interleaved eight by eight in a packed copy) against one row of y
// (its eight values in both halves).
#if defined(__x86_64__)

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "core/base/avx512.hpp"
#include "core/vectors/detail/x86_lanes.hpp"

namespace vesk::core::vectors::x86 {
void tile(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);  // AVX2
}  // namespace vesk::core::vectors::x86

namespace vesk::core::vectors::x86_512 {

using namespace vesk::core::vectors::x86;

namespace {

inline __m256 low_half(__m512 v) { return _mm512_castps512_ps256(v); }
inline __m256 high_half(__m512 v) { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)); }
inline __m512 both_halves(const float* p) {
    return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(_mm256_loadu_ps(p))));
}

// Stores the reductions of MJ pairs of one row of x.
template <int MJ>
inline void store_row(float* out, const __m128* s) {
    store_reduced<(MJ < 4 ? MJ : 4)>(out, s);
    if constexpr (MJ > 4) store_reduced<MJ - 4>(out + 4, s + 4);
}

template <int MI, int MJ>
inline void micro_unit(const float* x, const float* y, size_t d, float* out, size_t ldo) {
    __m512 acc[MI][MJ];
    for (int i = 0; i < MI; ++i)
        for (int j = 0; j < MJ; ++j) acc[i][j] = _mm512_setzero_ps();
    const size_t full = d & ~size_t{15};
    for (size_t k = 0; k < full; k += 16) {
        __m512 xv[MI];
        for (int i = 0; i < MI; ++i) xv[i] = _mm512_loadu_ps(x + i * d + k);
        for (int j = 0; j < MJ; ++j) {
            const __m512 yv = _mm512_loadu_ps(y + j * d + k);
            for (int i = 0; i < MI; ++i) acc[i][j] = _mm512_fmadd_ps(xv[i], yv, acc[i][j]);
        }
    }
    for (int i = 0; i < MI; ++i) {
        if (full == d) {
            __m128 s[MJ];
            for (int j = 0; j < MJ; ++j)
                s[j] = _mm_add_ps(lanes_added(low_half(acc[i][j])), lanes_added(high_half(acc[i][j])));
            store_row<MJ>(out + i * ldo, s);
        } else {
            for (int j = 0; j < MJ; ++j)
                out[i * ldo + j] =
                    finish_unit(low_half(acc[i][j]), high_half(acc[i][j]), x + i * d, y + j * d, full, d);
        }
    }
}

// MP pairs of packed x rows (2 * MP rows, `rows` of them real) against MJ rows of y.
template <int MP, int MJ>
inline void micro_pairs(const float* packed, size_t pair_stride, const float* x, size_t rows, const float* y, size_t d,
                        float* out, size_t ldo) {
    __m512 acc[MP][MJ];
    for (int p = 0; p < MP; ++p)
        for (int j = 0; j < MJ; ++j) acc[p][j] = _mm512_setzero_ps();
    const size_t full = d & ~size_t{7};
    for (size_t k = 0; k < full; k += 8) {
        __m512 xv[MP];
        for (int p = 0; p < MP; ++p) xv[p] = _mm512_loadu_ps(packed + p * pair_stride + 2 * k);
        for (int j = 0; j < MJ; ++j) {
            const __m512 yv = both_halves(y + j * d + k);
            for (int p = 0; p < MP; ++p) acc[p][j] = _mm512_fmadd_ps(xv[p], yv, acc[p][j]);
        }
    }
    for (int p = 0; p < MP; ++p) {
        for (int h = 0; h < 2; ++h) {
            const size_t i = 2 * static_cast<size_t>(p) + h;
            if (i >= rows) return;
            if (full == d) {
                __m128 s[MJ];
                for (int j = 0; j < MJ; ++j) s[j] = lanes_added(h == 0 ? low_half(acc[p][j]) : high_half(acc[p][j]));
                store_row<MJ>(out + i * ldo, s);
            } else {
                for (int j = 0; j < MJ; ++j)
                    out[i * ldo + j] =
                        finish(h == 0 ? low_half(acc[p][j]) : high_half(acc[p][j]), x + i * d, y + j * d, full, d);
            }
        }
    }
}

constexpr int kPairs = 4;    // x rows 8 at a time
constexpr int kColumns = 6;  // y rows 6 at a time

}  // namespace

void tile_unit(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    auto run = [&]<int A, int B>(size_t i, size_t j) {
        micro_unit<A, B>(x + i * d, y + j * d, d, out + i * ldo + j, ldo);
    };
    auto row_group = [&]<int A>(size_t i) {
        size_t j = 0;
        for (; j + kColumns <= nj; j += kColumns) run.template operator()<A, kColumns>(i, j);
        for (; j < nj; ++j) run.template operator()<A, 1>(i, j);
    };
    size_t i = 0;
    for (; i + 4 <= ni; i += 4) row_group.template operator()<4>(i);
    for (; i < ni; ++i) row_group.template operator()<1>(i);
}

void tile(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    // x in pairs of rows, their groups of eight interleaved: pair p holds row
    // 2p's eight values then row 2p + 1's, group after group (a missing last
    // row reads as zeros and its results are dropped).
    const size_t full = d & ~size_t{7};
    const size_t pairs = (ni + 1) / 2;
    const size_t pair_stride = 2 * full;
    const size_t bytes = ((pairs * pair_stride * sizeof(float)) + 63) & ~size_t{63};
    auto* packed = static_cast<float*>(bytes ? std::aligned_alloc(64, bytes) : nullptr);
    if (bytes && !packed) {
        x86::tile(x, ni, y, nj, d, out, ldo);  // no room for the copy: the same sums, fewer at a time
        return;
    }
    for (size_t p = 0; p < pairs; ++p) {
        float* dst = packed + p * pair_stride;
        for (size_t k = 0; k < full; k += 8) {
            std::memcpy(dst + 2 * k, x + 2 * p * d + k, 8 * sizeof(float));
            if (2 * p + 1 < ni) std::memcpy(dst + 2 * k + 8, x + (2 * p + 1) * d + k, 8 * sizeof(float));
            else std::memset(dst + 2 * k + 8, 0, 8 * sizeof(float));
        }
    }
    auto run = [&]<int A, int B>(size_t p, size_t j) {
        const size_t i = 2 * p;
        micro_pairs<A, B>(packed + p * pair_stride, pair_stride, x + i * d, ni - i, y + j * d, d, out + i * ldo + j,
                          ldo);
    };
    auto pair_group = [&]<int A>(size_t p) {
        size_t j = 0;
        for (; j + kColumns <= nj; j += kColumns) run.template operator()<A, kColumns>(p, j);
        for (; j < nj; ++j) run.template operator()<A, 1>(p, j);
    };
    size_t p = 0;
    for (; p + kPairs <= pairs; p += kPairs) pair_group.template operator()<kPairs>(p);
    for (; p < pairs; ++p) pair_group.template operator()<1>(p);
    std::free(packed);
}

}  // namespace vesk::core::vectors::x86_512

#endif
