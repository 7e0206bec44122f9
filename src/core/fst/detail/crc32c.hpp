// CRC-32C (Castagnoli), as used by the checksum in the footer of FST images.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::core::fst {

// CRC-32C of `n` bytes, continuing from `crc` (0 for a fresh sum). Uses the
// SSE4.2 instruction when the CPU has it and slicing-by-8 otherwise; both give
// the same value.
uint32_t crc32c(const void* data, size_t n, uint32_t crc = 0) noexcept;

// The portable slicing-by-8 form alone (exposed so tests can compare the two).
uint32_t crc32c_portable(const void* data, size_t n, uint32_t crc = 0) noexcept;

// The checksum stored in a version-3 image: the CRC rotated right by 15 bits
// plus a constant, so that a CRC over data holding its own CRC stays unbiased.
inline uint32_t mask_crc(uint32_t crc) noexcept { return ((crc >> 15) | (crc << 17)) + 0xA282EAD8u; }

}  // namespace vesk::core::fst
