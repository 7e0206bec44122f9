// The loops of the aggregation rules that have a form in AVX-512
// instructions, and what those forms share with the portable loops.
// Internal to the chunking folder.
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

// Whether the processor runs the loops below (AVX-512 F).
bool aggregation_avx512_available() noexcept;

// The first i >= 1 with v[i] < v[i - 1], or n.
size_t first_decrease_avx512(const uint32_t* v, size_t n) noexcept;

// Copies the slots of positions [b, e) (at most a span of the rules' walks)
// into run[0, e - b), each read once, and tells whether all of them are
// below `size`. Asks for the slots of the positions ahead of e, up to `end`,
// to be brought into the cache meanwhile.
bool copy_slots_avx512(const uint32_t* slots, size_t b, size_t e, size_t end, uint32_t size, uint32_t* run) noexcept;

// Folds positions from the first on, in blocks of 16, into a table of `size`
// entries, each slot read once and checked before it is used. Stops before
// the first block holding a slot >= size, or before the last n % 16
// positions; returns the number of positions folded, which the caller
// finishes (and checks) with the portable loop. The table ends as fold_max
// applied to each position in order would leave it, bit for bit.
size_t fold_maxima_avx512(const uint32_t* slots, const double* scores, size_t n, uint32_t size, uint64_t* max) noexcept;

}  // namespace vesk::core::chunking::detail
