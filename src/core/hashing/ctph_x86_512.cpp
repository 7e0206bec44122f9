// BLAKE3 of sixteen short pieces at once in AVX-512 instructions: the pieces
// of a CTPH digest are a few bytes each, and one piece's compression is a
// chain of dependent steps that leaves most of the processor idle; sixteen
// run side by side, one per 32-bit lane. This file alone is compiled for
// AVX-512, and ctph.cpp calls it only after asking the processor.
#if defined(__x86_64__)

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/base/avx512.hpp"
#include "core/hashing/detail/ctph.hpp"

namespace vesk::core::hashing::detail {

namespace {

// The message words of round r: BLAKE3 permutes the words between rounds.
constexpr std::array<std::array<uint8_t, 16>, 7> kSchedule = [] {
    constexpr uint8_t permutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
    std::array<std::array<uint8_t, 16>, 7> s{};
    for (uint8_t i = 0; i < 16; ++i) s[0][i] = i;
    for (size_t r = 1; r < 7; ++r)
        for (size_t i = 0; i < 16; ++i) s[r][i] = s[r - 1][permutation[i]];
    return s;
}();

inline __m512i add(__m512i a, __m512i b) noexcept { return _mm512_add_epi32(a, b); }

// The quarter-round G on one column or diagonal of sixteen states.
inline void g(__m512i& a, __m512i& b, __m512i& c, __m512i& d, __m512i x, __m512i y) noexcept {
    a = add(add(a, b), x);
    d = _mm512_ror_epi32(_mm512_xor_si512(d, a), 16);
    c = add(c, d);
    b = _mm512_ror_epi32(_mm512_xor_si512(b, c), 12);
    a = add(add(a, b), y);
    d = _mm512_ror_epi32(_mm512_xor_si512(d, a), 8);
    c = add(c, d);
    b = _mm512_ror_epi32(_mm512_xor_si512(b, c), 7);
}

}  // namespace

bool blake3_lanes_available() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

void blake3_short_lanes(const uint8_t* blocks, const uint8_t* lens, uint64_t* out) noexcept {
    // Word w of every lane: the lanes' blocks lie 16 words apart.
    __m512i m[16];
    const __m512i lane_base = _mm512_mullo_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(16));
    for (int w = 0; w < 16; ++w)
        m[w] = _mm512_i32gather_epi32(_mm512_add_epi32(lane_base, _mm512_set1_epi32(w)), blocks, 4);
    __m512i v[16];
    for (int i = 0; i < 8; ++i) v[i] = _mm512_set1_epi32(static_cast<int>(kBlake3Iv[i]));
    for (int i = 0; i < 4; ++i) v[8 + i] = _mm512_set1_epi32(static_cast<int>(kBlake3Iv[i]));
    v[12] = _mm512_setzero_si512();  // the block counter, low and high words
    v[13] = _mm512_setzero_si512();
    v[14] = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lens)));
    v[15] = _mm512_set1_epi32(kBlake3OneBlockFlags);
#pragma GCC unroll 7
    for (size_t r = 0; r < 7; ++r) {
        const auto& s = kSchedule[r];
        g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
        g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
        g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
        g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
        g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
        g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
        g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
        g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
    }
    // The first two output words, little-endian: the first eight bytes.
    const __m512i w0 = _mm512_xor_si512(v[0], v[8]), w1 = _mm512_xor_si512(v[1], v[9]);
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));
    _mm512_storeu_si512(out, _mm512_permutex2var_epi32(w0, first, w1));
    _mm512_storeu_si512(out + 8, _mm512_permutex2var_epi32(w0, second, w1));
}

}  // namespace vesk::core::hashing::detail

#endif
