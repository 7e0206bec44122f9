// Hamming over texts given as their code points: a compare of two arrays of
// 32-bit values, position by position.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/errors.hpp"
#include "core/similarity/detail/hamming.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace detail {

uint64_t count_differing_code_points(const char32_t* a, const char32_t* b, size_t n) noexcept {
    uint64_t d = 0;
    // A 32-bit count per block lets the compiler keep 32-bit lanes.
    constexpr size_t kBlock = size_t{1} << 30;
    for (size_t i = 0; i < n;) {
        const size_t end = n - i > kBlock ? i + kBlock : n;
        uint32_t c = 0;
        for (; i < end; ++i) c += a[i] != b[i];
        d += c;
    }
    return d;
}

}  // namespace detail

SimilarityResult hamming_code_points(std::span<const char32_t> a, std::span<const char32_t> b) {
    VESK_CHECK(a.size() == b.size(), "hamming_code_points: texts of different lengths");
#if defined(__x86_64__)
    static const bool wide = detail::hamming_avx512_available();
    if (wide) return SimilarityResult::edit(detail::count_differing_avx512(a.data(), b.data(), a.size()), a.size());
#endif
    return SimilarityResult::edit(detail::count_differing_code_points(a.data(), b.data(), a.size()), a.size());
}

}  // namespace vesk::core::similarity
