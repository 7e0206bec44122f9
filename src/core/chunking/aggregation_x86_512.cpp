// The aggregation rules' loops in AVX-512 instructions, sixteen positions at
// a time: the check that the chunk offsets never decrease, the copy of the
// ids that the walks index with, checked as it is made, and the maxima of
// the max-score rules. This file alone is compiled
// for AVX-512, and the rules call it only after asking the processor.
#if defined(__x86_64__)

#include "core/base/avx512.hpp"
#include "core/chunking/detail/vector_loops.hpp"

namespace vesk::core::chunking::detail {

namespace {

// Positions ahead of the block in hand whose slots (and scores) are asked
// for: the streams would otherwise arrive at the pace of the hardware's own
// prefetching, well below what the loops take.
constexpr size_t kAhead = 512;

}  // namespace

bool aggregation_avx512_available() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

size_t first_decrease_avx512(const uint32_t* v, size_t n) noexcept {
    size_t i = 1;
    for (; i + 16 <= n; i += 16) {
        const __mmask16 down = _mm512_cmplt_epu32_mask(_mm512_loadu_si512(v + i), _mm512_loadu_si512(v + i - 1));
        if (down) return i + static_cast<size_t>(__builtin_ctz(down));
    }
    if (i < n) {  // the last few, through a mask: nothing past n is read
        const auto lanes = static_cast<__mmask16>((1u << (n - i)) - 1);
        const __mmask16 down = _mm512_mask_cmplt_epu32_mask(lanes, _mm512_maskz_loadu_epi32(lanes, v + i),
                                                            _mm512_maskz_loadu_epi32(lanes, v + i - 1));
        if (down) return i + static_cast<size_t>(__builtin_ctz(down));
    }
    return n;
}

bool copy_slots_avx512(const uint32_t* slots, size_t b, size_t e, size_t end, uint32_t size, uint32_t* run) noexcept {
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(size));
    __mmask16 above = 0;
    size_t p = b;
    for (; p + 16 <= e; p += 16) {
        if (p + kAhead < end) _mm_prefetch(reinterpret_cast<const char*>(slots + p + kAhead), _MM_HINT_T0);
        const __m512i s = _mm512_loadu_si512(slots + p);
        _mm512_storeu_si512(run + (p - b), s);
        above |= _mm512_cmpge_epu32_mask(s, limit);
    }
    if (p < e) {  // the last few, through a mask: nothing past e is read or written
        const auto lanes = static_cast<__mmask16>((1u << (e - p)) - 1);
        const __m512i s = _mm512_maskz_loadu_epi32(lanes, slots + p);
        _mm512_mask_storeu_epi32(run + (p - b), lanes, s);
        above |= _mm512_mask_cmpge_epu32_mask(lanes, s, limit);
    }
    return above == 0;
}

// The maxima of the max-score rules. Past each label's first few occurrences
// a score rarely beats the label's maximum, so a block gathers the sixteen
// maxima, compares, and in most blocks writes nothing; a block where some
// lane may change its maximum folds those lanes one by one, in position
// order.
size_t fold_maxima_avx512(const uint32_t* slots, const double* scores, size_t n, uint32_t size,
                          uint64_t* max) noexcept {
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(size));
    const __m512i none = _mm512_set1_epi64(static_cast<long long>(kNoScore));
    const auto* table = reinterpret_cast<const long long*>(max);
    size_t p = 0;
    for (; p + 16 <= n; p += 16) {
        const size_t ahead = p + kAhead + 16 <= n ? p + kAhead : p;  // never past the arrays
        _mm_prefetch(reinterpret_cast<const char*>(slots + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(scores + ahead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(scores + ahead + 8), _MM_HINT_T0);
        // The slots are read once: the lanes checked are the lanes used.
        const __m512i s = _mm512_loadu_si512(slots + p);
        if (_mm512_cmpge_epu32_mask(s, limit)) break;
        const __m512i held_lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(s), table, 8);
        const __m512i held_hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(s, 1), table, 8);
        const __m512d x_lo = _mm512_loadu_pd(scores + p);
        const __m512d x_hi = _mm512_loadu_pd(scores + p + 8);
        // A lane may change its maximum only where the maximum held before
        // the block is absent or below its score: earlier lanes of the block
        // only ever raise a maximum (or fix a NaN for good), so a lane that
        // cannot beat the value before the block cannot beat it after them.
        const unsigned lo =
            _mm512_cmp_pd_mask(x_lo, _mm512_castsi512_pd(held_lo), _CMP_GT_OQ) | _mm512_cmpeq_epi64_mask(held_lo, none);
        const unsigned hi =
            _mm512_cmp_pd_mask(x_hi, _mm512_castsi512_pd(held_hi), _CMP_GT_OQ) | _mm512_cmpeq_epi64_mask(held_hi, none);
        if (unsigned lanes = lo | hi << 8) [[unlikely]] {
            alignas(64) uint32_t in_block[16];
            _mm512_store_si512(in_block, s);
            for (; lanes; lanes &= lanes - 1) {
                const int j = __builtin_ctz(lanes);
                fold_max(max, in_block[j], scores[p + j]);
            }
        }
    }
    return p;
}

}  // namespace vesk::core::chunking::detail

#endif
