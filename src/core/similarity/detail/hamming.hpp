// The vector forms of Hamming: over UTF-8 texts whose character boundaries do
// not line up, and over code points. Internal to the similarity folder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::core::similarity::detail {

struct HammingCount {
    uint64_t chars = 0;   // the characters of each text
    uint64_t differ = 0;  // the positions whose characters differ
};

// Whether the processor runs hamming_avx512 and count_differing_avx512
// (AVX-512 BW and VBMI2).
bool hamming_avx512_available() noexcept;

// Counts the positions at which two valid UTF-8 texts differ, each read from
// a character boundary to its end; false when their character counts differ.
// Each text is split into four byte streams, stream j holding byte j of each
// character (0 past its end), so that characters of both texts meet position
// by position as 64 lanes of four byte compares.
bool hamming_avx512(const unsigned char* a, size_t na, const unsigned char* b, size_t nb, HammingCount& out) noexcept;

// The positions among the first n at which two arrays of code points differ:
// the portable loop, and 16 lanes at a time in AVX-512 (the same count).
uint64_t count_differing_code_points(const char32_t* a, const char32_t* b, size_t n) noexcept;
uint64_t count_differing_avx512(const char32_t* a, const char32_t* b, size_t n) noexcept;

}  // namespace vesk::core::similarity::detail
