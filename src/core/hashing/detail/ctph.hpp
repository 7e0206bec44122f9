// Shared by the CTPH files of this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The library's one-block compression (dispatched to its best vector form at
// run time). It is part of the library's build but not of its public header:
// a piece of at most one block is its whole chunk and the root, so one
// compression with those flags gives its hash without a hasher's set-up and
// buffering, which cost more than the compression itself for pieces this short.
extern "C" void blake3_compress_in_place(uint32_t cv[8], const uint8_t block[64], uint8_t block_len, uint64_t counter,
                                         uint8_t flags);

namespace vesk::core::hashing::detail {

// Appends "{window_size}:{digest_size}:", the start of every digest string.
void append_digest_prefix(std::string& out, uint64_t window_size, uint64_t digest_size);

// BLAKE3's own constants for an input of at most one block: that block
// starts and ends the only chunk and is the root, compressed from the
// initial chaining value with block counter 0.
inline constexpr size_t kBlake3BlockLen = 64;
inline constexpr uint32_t kBlake3Iv[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                          0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
inline constexpr uint8_t kBlake3OneBlockFlags = 1 | 2 | 8;  // chunk start, chunk end, root

// Pieces hashed at once by the lane form.
inline constexpr size_t kBlake3Lanes = 16;

#if defined(__x86_64__)
// Whether the processor runs blake3_short_lanes (AVX-512F).
bool blake3_lanes_available() noexcept;

// The first eight bytes of the BLAKE3 hash of each of 16 inputs of at most
// one block, lane l holding lens[l] bytes at blocks + 64 l, zero-padded to
// the block. Each lane is one input's compression, word for word the
// library's, so the hashes are the same bit for bit.
void blake3_short_lanes(const uint8_t* blocks, const uint8_t* lens, uint64_t* out) noexcept;
#endif

}  // namespace vesk::core::hashing::detail
