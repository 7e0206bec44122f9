// SipHash-1-3 (one compression round, three finalisation rounds) with two
// 64-bit keys. With both keys zero it gives the stable, process-independent
// hashes of the value classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::core {

uint64_t siphash13(const void* data, size_t len, uint64_t k0 = 0, uint64_t k1 = 0) noexcept;

inline uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0) noexcept {
    return siphash13(bytes.data(), bytes.size(), k0, k1);
}

}  // namespace vesk::core
