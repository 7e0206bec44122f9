// The inner loop of MinHash signatures over short items, in portable code and
// in AVX-512 instructions. Internal to the hashing folder; the tests hold
// every path to the plain seeded hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/hashing/fold_hash.hpp"

namespace vesk::core::hashing::detail {

// An item of at most 16 bytes as its seeded hash reads it: its one word pair,
// and the length step's share (length x M). The pair and the length identify
// the item: the words cover every byte.
struct ShortItem {
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t len_m = 0;
    bool operator==(const ShortItem&) const = default;
};

inline ShortItem short_item(std::string_view item) noexcept {
    ShortItem s;
    read_word_pairs(reinterpret_cast<const unsigned char*>(item.data()), item.size(),
                    [&](uint64_t x, uint64_t y) { s.a = x, s.b = y; });
    s.len_m = static_cast<uint64_t>(item.size()) * kFoldMultiplier;
    return s;
}

// slots[i] = min(slots[i], least seeded hash of the items under keys[i]) for
// i in [0, n). The AVX-512 form, eight permutations per instruction, takes
// the permutations in groups of eight and leaves the rest to the portable one;
// it is used only when the processor has AVX-512F.
void lower_short(const SeedKeys* keys, size_t n, std::span<const ShortItem> items, uint64_t* slots) noexcept;
void lower_short_portable(const SeedKeys* keys, size_t n, std::span<const ShortItem> items, uint64_t* slots) noexcept;
#if defined(__x86_64__)
void lower_short_avx512(const SeedKeys* keys, size_t n, std::span<const ShortItem> items, uint64_t* slots) noexcept;
#endif

}  // namespace vesk::core::hashing::detail
