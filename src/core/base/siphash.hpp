// SipHash-1-3 (one compression round, three finalisation rounds) with two
// 64-bit keys. With both keys zero it gives the stable, process-independent
// hashes of the value classes; under the process's secret key it hashes the
// keys of tables keyed by outside text (keyed_hash.hpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk::core {

struct SipKey {
    uint64_t k0 = 0, k1 = 0;
};

namespace detail {

struct SipState {
    uint64_t v0, v1, v2, v3;

    explicit SipState(SipKey key) noexcept
        : v0(key.k0 ^ 0x736f6d6570736575ULL),
          v1(key.k1 ^ 0x646f72616e646f6dULL),
          v2(key.k0 ^ 0x6c7967656e657261ULL),
          v3(key.k1 ^ 0x7465646279746573ULL) {}

    [[gnu::always_inline]] void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    [[gnu::always_inline]] void absorb(uint64_t m) noexcept {
        v3 ^= m;
        round();
        v0 ^= m;
    }

    [[gnu::always_inline]] uint64_t finish() noexcept {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

[[gnu::always_inline]] inline uint64_t load_le64(const unsigned char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

[[gnu::always_inline]] inline uint64_t load_le32(const unsigned char* p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// The last `n` (< 8) bytes of a message whose bytes before p number `before`,
// little-endian, without reading outside [p - before, p + n).
[[gnu::always_inline]] inline uint64_t load_tail(const unsigned char* p, size_t n, size_t before) noexcept {
    if (n == 0) return 0;
    if (before >= 8 - n) return load_le64(p + n - 8) >> (64 - 8 * n);  // the 8 bytes that end with the tail
    if (n >= 4) return load_le32(p) | (uint64_t{load_le32(p + n - 4)} << (8 * (n - 4)));
    return uint64_t{p[0]} | (uint64_t{p[n / 2]} << (8 * (n / 2))) | (uint64_t{p[n - 1]} << (8 * (n - 1)));
}

}  // namespace detail

[[gnu::always_inline]] inline uint64_t siphash13(const void* data, size_t len, SipKey key) noexcept {
    detail::SipState s(key);
    const auto* p = static_cast<const unsigned char*>(data);
    const size_t full = len & ~size_t{7};
    for (size_t i = 0; i < full; i += 8) s.absorb(detail::load_le64(p + i));
    // The last block: the remaining bytes with the length's low byte on top.
    s.absorb(detail::load_tail(p + full, len & 7, full) | (static_cast<uint64_t>(len) << 56));
    return s.finish();
}

inline uint64_t siphash13(const void* data, size_t len, uint64_t k0 = 0, uint64_t k1 = 0) noexcept {
    return siphash13(data, len, SipKey{k0, k1});
}

inline uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0) noexcept {
    return siphash13(bytes.data(), bytes.size(), SipKey{k0, k1});
}

}  // namespace vesk::core
