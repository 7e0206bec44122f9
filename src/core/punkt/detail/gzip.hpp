// One gzip member around zlib's raw deflate: the header and trailer are ours,
// so their bytes are fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/files.hpp"

namespace vesk::core::punkt::gzip {

// The header written before every member: deflate, no flags, modification
// time 0, no extra flags, operating system unknown (255).
inline constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff};

// Name and comment fields longer than this are refused.
inline constexpr size_t kMaxHeaderField = 65535;

// The header, the deflate stream of `data` at level 6, and the trailer
// (CRC-32 and length modulo 2^32, little-endian).
files::Buffer compress(std::string_view data);

// Inflates the first member of `data` (bytes after it are not looked at),
// verifying its CRC-32 and length. More than `limit` bytes of output fail
// with "{label}: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES
// limit of {limit} bytes". Every failure is Error(OS, text).
files::Buffer decompress(std::string_view data, uint64_t limit, std::string_view label);

}  // namespace vesk::core::punkt::gzip
