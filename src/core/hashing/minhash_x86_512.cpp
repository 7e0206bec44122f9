// The seeded hash of items of one or two word pairs under eight permutations at once, in AVX-512
// instructions. AVX-512 has no 64 x 64-bit multiply with a 128-bit product, so
// each fold is built from four 32 x 32-bit products; lane for lane the steps
// are those of FoldState, so the values are the same bit for bit. This file
// alone is compiled for AVX-512, and minhash.cpp calls it only after asking
// the processor.
#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/avx512.hpp"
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

// The keys of eight permutations, lane i from keys[i].
struct Lanes {
    __m512i pad, k0, k1;
    __m512i start_pad;  // (start + len x M) + pad, summed in another order: wrap-around addition
    explicit Lanes(const SeedKeys* keys) noexcept
        : pad(lanes(keys, [](const SeedKeys& k) { return k.mix.pad; })),
          k0(lanes(keys, [](const SeedKeys& k) { return k.mix.k0; })),
          k1(lanes(keys, [](const SeedKeys& k) { return k.mix.k1; })),
          start_pad(_mm512_add_epi64(lanes(keys, [](const SeedKeys& k) { return k.start_times_m; }), pad)) {}

    // The hash of the item of length share len_m and pairs (a[k], b[k]),
    // k < count, in each lane.
    __m512i hash(uint64_t len_m, const uint64_t* a, const uint64_t* b, size_t count, size_t stride) const noexcept {
        __m512i state = _mm512_add_epi64(start_pad, _mm512_set1_epi64(static_cast<long long>(len_m)));
        for (size_t k = 0; k < count; ++k) {
            if (k > 0) state = _mm512_add_epi64(state, pad);
            const __m512i mixed = fold8(_mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(a[k * stride])), k0),
                                        _mm512_xor_si512(_mm512_set1_epi64(static_cast<long long>(b[k * stride])), k1));
            state = _mm512_rol_epi64(_mm512_xor_si512(state, mixed), 23);
        }
        state = fold8(_mm512_xor_si512(state, _mm512_set1_epi64(0xff)),
                      _mm512_set1_epi64(static_cast<long long>(kFoldMultiplier)));
        // The rotation counts are taken modulo 64, as state mod 64 asks.
        return _mm512_rolv_epi64(fold8(state, pad), state);
    }
};

}  // namespace

template <size_t P>
void lower_avx512(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const Lanes l(keys + i);
        __m512i m = _mm512_loadu_si512(slots + i);
        for (const PairItem<P>& s : items) m = _mm512_min_epu64(m, l.hash(s.len_m, s.a, s.b, P, 1));
        _mm512_storeu_si512(slots + i, m);
    }
    if (i < n) lower_portable<P>(keys + i, n - i, items, slots + i);
}

template void lower_avx512<1>(const SeedKeys*, size_t, std::span<const ShortItem>, uint64_t*) noexcept;
template void lower_avx512<2>(const SeedKeys*, size_t, std::span<const MediumItem>, uint64_t*) noexcept;

void lower_long_avx512(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                       uint64_t* slots) noexcept {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const Lanes l(keys + i);
        __m512i m = _mm512_loadu_si512(slots + i);
        for (const LongItem& s : items) {
            const uint64_t* w = words + 2 * s.first;
            m = _mm512_min_epu64(m, l.hash(s.len_m, w, w + 1, s.pairs, 2));
        }
        _mm512_storeu_si512(slots + i, m);
    }
    if (i < n) lower_long_portable(keys + i, n - i, items, words, slots + i);
}

}  // namespace vesk::core::hashing::detail

#endif
