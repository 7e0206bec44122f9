/*
 * Computes CRC-32C with the SSE4.2 crc32 instruction where the CPU has it and with slicing-by-8
 * tables otherwise. Both raw routines work on the inverted register. The public wrappers invert on
 * entry and exit, so passing an earlier result as crc continues the sum.
 */
#include "core/fst/detail/crc32c.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define VESK_CRC_HAVE_SSE42_PATH 1
#endif

namespace vesk::core::fst {
namespace {

constexpr uint32_t kPoly = 0x82F63B78u;  // reflected Castagnoli polynomial

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// t[0] is the bytewise table; t[s][i] is the CRC step of byte i followed by s zero bytes, which
// lets eight bytes fold in with eight lookups.
constexpr Tables make_tables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

uint32_t crc_portable_raw(const unsigned char* p, size_t n, uint32_t c) noexcept {
    // Bytes go singly until p is eight-byte aligned.
    while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
        --n;
    }
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The tables expect the first byte in the low bits, so big-endian words are swapped.
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef VESK_CRC_HAVE_SSE42_PATH
// The target attribute enables SSE4.2 for this function alone; crc32c calls it only after
// cpu_has_sse42.
__attribute__((target("sse4.2"))) uint32_t crc_sse42_raw(const unsigned char* p, size_t n, uint32_t c) noexcept {
    while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
        c = _mm_crc32_u8(c, *p++);
        --n;
    }
#if defined(__x86_64__)
    uint64_t c64 = c;
    while (n >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
        p += 8;
        n -= 8;
    }
    c = static_cast<uint32_t>(c64);
#endif
    while (n--) c = _mm_crc32_u8(c, *p++);
    return c;
}

bool cpu_has_sse42() noexcept {
    // The CPU is queried once, on first use.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

}  // namespace

uint32_t crc32c_portable(const void* data, size_t n, uint32_t crc) noexcept {
    return ~crc_portable_raw(static_cast<const unsigned char*>(data), n, ~crc);
}

uint32_t crc32c(const void* data, size_t n, uint32_t crc) noexcept {
#ifdef VESK_CRC_HAVE_SSE42_PATH
    if (cpu_has_sse42()) return ~crc_sse42_raw(static_cast<const unsigned char*>(data), n, ~crc);
#endif
    return crc32c_portable(data, n, crc);
}

}  // namespace vesk::core::fst
