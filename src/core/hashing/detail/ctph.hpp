// Shared by the CTPH files of this folder.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::core::hashing::detail {

// Appends "{window_size}:{digest_size}:", the start of every digest string.
void append_digest_prefix(std::string& out, uint64_t window_size, uint64_t digest_size);

}  // namespace vesk::core::hashing::detail
