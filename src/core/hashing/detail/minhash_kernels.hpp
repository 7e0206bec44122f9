// The inner loop of MinHash signatures over items of one or two word pairs, in portable code and
// in AVX-512 instructions. Internal to the hashing folder; the tests hold
// every path to the plain seeded hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/hashing/fold_hash.hpp"

namespace vesk::core::hashing::detail {

// An item as its seeded hash reads it when that is P word pairs (at most 16
// bytes: one pair; 17 to 32 bytes: two): its pairs in the order they are
// mixed, and the length step's share (length x M). The pairs and the length
// identify the item: the words cover every byte.
template <size_t P>
struct PairItem {
    uint64_t a[P] = {};
    uint64_t b[P] = {};
    uint64_t len_m = 0;
    bool operator==(const PairItem&) const = default;
};
using ShortItem = PairItem<1>;
using MediumItem = PairItem<2>;

// The longest item of each form.
inline constexpr size_t kShortMax = 16, kMediumMax = 32;

template <size_t P>
inline PairItem<P> pair_item(std::string_view item) noexcept {
    PairItem<P> s;
    size_t k = 0;
    read_word_pairs(reinterpret_cast<const unsigned char*>(item.data()), item.size(), [&](uint64_t x, uint64_t y) {
        s.a[k] = x, s.b[k] = y;
        ++k;
    });
    s.len_m = static_cast<uint64_t>(item.size()) * kFoldMultiplier;
    return s;
}

// An item of more than 32 bytes: its word pairs stand in a shared array of
// words, from words[2 first] on, a and b alternating.
struct LongItem {
    size_t first = 0;
    size_t pairs = 0;
    uint64_t len_m = 0;
};

inline LongItem long_item(std::string_view item, std::vector<uint64_t>& words) {
    LongItem s{words.size() / 2, 0, static_cast<uint64_t>(item.size()) * kFoldMultiplier};
    read_word_pairs(reinterpret_cast<const unsigned char*>(item.data()), item.size(), [&](uint64_t x, uint64_t y) {
        words.push_back(x);
        words.push_back(y);
        ++s.pairs;
    });
    return s;
}

// slots[i] = min(slots[i], least seeded hash of the items under keys[i]) for
// i in [0, n). The AVX-512 form, eight permutations per instruction, takes
// the permutations in groups of eight and leaves the rest to the portable one;
// it is used only when the processor has AVX-512F. Defined for P = 1 and 2.
template <size_t P>
void lower(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept;
template <size_t P>
void lower_portable(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept;
#if defined(__x86_64__)
template <size_t P>
void lower_avx512(const SeedKeys* keys, size_t n, std::span<const PairItem<P>> items, uint64_t* slots) noexcept;
#endif
// The same for long items, whose pairs stand in `words`.
void lower_long(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                uint64_t* slots) noexcept;
void lower_long_portable(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                         uint64_t* slots) noexcept;
#if defined(__x86_64__)
void lower_long_avx512(const SeedKeys* keys, size_t n, std::span<const LongItem> items, const uint64_t* words,
                       uint64_t* slots) noexcept;
#endif

}  // namespace vesk::core::hashing::detail
