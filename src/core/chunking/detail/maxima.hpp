// The per-label maxima of the max-score rules: the table's encoding, the
// rule for one position, and the loop that applies it in AVX-512
// instructions. Internal to the chunking folder.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vesk::core::chunking::detail {

// Each label's maximum, or kNoScore for a label that never occurred. The
// rules read a maximum only through comparisons, and a NaN compares false
// whatever its bits, so a NaN score is held as kHeldNaN: no score is ever
// held with kNoScore's bits, and one table says both things.
inline constexpr uint64_t kNoScore = 0x7ff8'0000'0000'0001;
inline constexpr uint64_t kHeldNaN = 0x7ff8'0000'0000'0000;

// One position: the label's first score, then each score greater than the
// one held (a NaN met first stays: nothing compares greater than it).
inline void fold_max(uint64_t* max, uint32_t slot, double x) noexcept {
    const uint64_t held = max[slot];
    if (held == kNoScore || x > std::bit_cast<double>(held)) [[unlikely]]
        max[slot] = x == x ? std::bit_cast<uint64_t>(x) : kHeldNaN;
}

// Whether the processor runs fold_maxima_avx512 (AVX-512 F).
bool maxima_avx512_available() noexcept;

// Folds positions from the first on, in blocks of 16, into a table of `size`
// entries, each slot read once and checked before it is used. Stops before
// the first block holding a slot >= size, or before the last n % 16
// positions; returns the number of positions folded, which the caller
// finishes (and checks) with the portable loop. The table ends as fold_max
// applied to each position in order would leave it, bit for bit.
size_t fold_maxima_avx512(const uint32_t* slots, const double* scores, size_t n, uint32_t size,
                          uint64_t* max) noexcept;

}  // namespace vesk::core::chunking::detail
