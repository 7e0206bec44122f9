// SipHash-1-3 (one compression round, three finalisation rounds) with two
// 64-bit keys, and the keyed hashes of tables keyed by outside text.
//
// With both keys zero SipHash gives the stable, process-independent hashes of
// the value classes. With the process key (drawn from the operating system's
// random source at first use) it is the hash of every table keyed by text or
// bytes that come from outside: SipHash is a keyed pseudo-random function, so
// without the key nobody can choose keys that share a slot, and a table cannot
// be flooded into quadratic time. Single code points, looked up once per
// character in the string measures' inner loops, take a cheaper keyed
// function of their own (CodePointHash in string_map.hpp).
#pragma once

#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk::core {

struct SipKey {
    uint64_t k0 = 0, k1 = 0;
};

// The secrets of one process: SipHash's key, and the multiplier and addend of
// the code-point hash, drawn independently so that neither tells the other.
struct ProcessKeys {
    SipKey sip;
    uint64_t multiplier = 0, addend = 0;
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

extern std::atomic<const ProcessKeys*> g_process_keys;
const ProcessKeys& draw_process_keys() noexcept;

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

// The secrets of this process, drawn once from the operating system's random
// source (a forked child keeps its parent's). Drawing takes no lock, so a
// fork can never leave one held.
[[gnu::always_inline]] inline const ProcessKeys& process_keys() noexcept {
    const ProcessKeys* keys = detail::g_process_keys.load(std::memory_order_acquire);
    return keys ? *keys : detail::draw_process_keys();
}

[[gnu::always_inline]] inline const SipKey& process_key() noexcept { return process_keys().sip; }

// The keyed hash of outside bytes, for table slots only: it differs from
// process to process, so it must never be stored or shown.
[[gnu::always_inline]] inline uint64_t keyed_hash(std::string_view bytes) noexcept {
    return siphash13(bytes.data(), bytes.size(), process_key());
}

// Integers that stand for outside text (a code point, a packed n-gram, the
// words of a short item), hashed as their little-endian bytes in order.
template <std::same_as<uint64_t>... Words>
[[gnu::always_inline]] inline uint64_t keyed_hash_words(Words... words) noexcept {
    detail::SipState s(process_key());
    (s.absorb(words), ...);
    s.absorb(uint64_t{8 * sizeof...(Words)} << 56);
    return s.finish();
}

// A pair of texts as one message: the first's length, then both texts' bytes,
// so that no two distinct pairs are the same message.
uint64_t keyed_hash(std::string_view first, std::string_view second) noexcept;

}  // namespace vesk::core
