// The seeded hash of short items under eight permutations at once, in AVX-512
// instructions. AVX-512 has no 64 x 64-bit multiply with a 128-bit product, so
// each fold is built from four 32 x 32-bit products; lane for lane the steps
// are those of FoldState, so the values are the same bit for bit. This file
// alone is compiled for AVX-512, and minhash.cpp calls it only after asking
// the processor.
#if defined(__x86_64__)

// GCC 12's AVX-512 headers build their "undefined" operands from themselves,
// which its own flow analysis then reports as maybe uninitialised. (Clang
// has no such warning and would report the unknown name instead.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/hashing/detail/minhash_kernels.hpp"
#include "core/hashing/fold_hash.hpp"

namespace vesk::core::hashing::detail {

namespace {

// The low 64 bits of x * y exclusive-or its high 64 bits, in each lane.
inline __m512i fold8(__m512i x, __m512i y) noexcept {
    const __m512i low32 = _mm512_set1_epi64(0xffffffffLL);
    const __m512i xh = _mm512_srli_epi64(x, 32);
    const __m512i yh = _mm512_srli_epi64(y, 32);
    const __m512i p00 = _mm512_mul_epu32(x, y);
    const __m512i p01 = _mm512_mul_epu32(x, yh);
    const __m512i p10 = _mm512_mul_epu32(xh, y);
    const __m512i p11 = _mm512_mul_epu32(xh, yh);
    // The middle column: neither sum can carry out of 64 bits.
    const __m512i t = _mm512_add_epi64(p10, _mm512_srli_epi64(p00, 32));
    const __m512i u = _mm512_add_epi64(p01, _mm512_and_si512(t, low32));
    // low = (p00 & low32) | (u << 32)
    const __m512i low = _mm512_ternarylogic_epi64(p00, low32, _mm512_slli_epi64(u, 32), 0xEA);
    const __m512i high = _mm512_add_epi64(_mm512_add_epi64(p11, _mm512_srli_epi64(t, 32)), _mm512_srli_epi64(u, 32));
    return _mm512_xor_si512(low, high);
}

// One key of eight permutations, lane i from keys[i].
template <class Field>
inline __m512i lanes(const SeedKeys* keys, Field field) noexcept {
    alignas(64) uint64_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = field(keys[i]);
    return _mm512_load_si512(v);
}

}  // namespace

void lower_short_avx512(const SeedKeys* keys, size_t n, std::span<const ShortItem> items, uint64_t* slots) noexcept {
    const __m512i terminator = _mm512_set1_epi64(0xff);
    const __m512i multiplier = _mm512_set1_epi64(static_cast<long long>(kFoldMultiplier));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512i pad = lanes(keys + i, [](const SeedKeys& k) { return k.mix.pad; });
        const __m512i k0 = lanes(keys + i, [](const SeedKeys& k) { return k.mix.k0; });
        const __m512i k1 = lanes(keys + i, [](const SeedKeys& k) { return k.mix.k1; });
        // (start + len x M) + pad, summed in another order: wrap-around addition.
        const __m512i start_pad =
            _mm512_add_epi64(lanes(keys + i, [](const SeedKeys& k) { return k.start_times_m; }), pad);
        __m512i m = _mm512_loadu_si512(slots + i);
        for (const ShortItem& s : items) {
            const __m512i mixed = fold8(_mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(s.a)), k0),
                                        _mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(s.b)), k1));
            __m512i state = _mm512_add_epi64(start_pad, _mm512_set1_epi64(static_cast<long long>(s.len_m)));
            state = _mm512_rol_epi64(_mm512_xor_si512(state, mixed), 23);
            state = fold8(_mm512_xor_si512(state, terminator), multiplier);
            // The rotation counts are taken modulo 64, as state mod 64 asks.
            m = _mm512_min_epu64(m, _mm512_rolv_epi64(fold8(state, pad), state));
        }
        _mm512_storeu_si512(slots + i, m);
    }
    if (i < n) lower_short_portable(keys + i, n - i, items, slots + i);
}

}  // namespace vesk::core::hashing::detail

#endif
