// Vectorised byte scans shared by the substring search and the automaton's
// start-byte prefilter. The vector width is chosen once per process from the
// CPU's features: AVX2 when present, SSE2 otherwise (SSE2 is the x86-64 baseline).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::core::matching::scan {

// True when the AVX2 kernels are in use (decided once, on first use).
bool using_avx2() noexcept;

// First position in [p, end) holding one of the `count` bytes of `set`
// (1 <= count <= 3), or `end`.
const uint8_t* find_any(const uint8_t* p, const uint8_t* end, const uint8_t* set, int count) noexcept;

}  // namespace vesk::core::matching::scan
