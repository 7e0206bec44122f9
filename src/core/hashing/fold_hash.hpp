// The folded-multiply 64-bit hashes. Their values are stored in signatures,
// pickles, saved indexes and boilerplate runs, so every step here is fixed
// bit for bit: changing a constant or a read breaks files users already have.
//
// All three hashes read a byte string the same way (read_word_pairs) and mix
// pairs of words into a 64-bit state with one 128-bit multiply (fold); they
// differ in their keys, in how the state starts and in the final steps.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Words are read with the host's byte order, and band keys read signature
// values in place as bytes.

static_assert(std::endian::native == std::endian::little, "the hashes read little-endian words in place");

namespace vesk::core::hashing {

inline constexpr uint64_t kFoldMultiplier = 0x5851f42d4c957f2dULL;

// The full 128-bit product with its high half folded into its low half.
inline uint64_t fold(uint64_t a, uint64_t b) noexcept {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

namespace fold_detail {

inline uint64_t le64(const unsigned char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint64_t le32(const unsigned char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t le16(const unsigned char* p) noexcept {
    return static_cast<uint64_t>(p[0]) | static_cast<uint64_t>(p[1]) << 8;
}

// The last step of every variant.
inline uint64_t finish(uint64_t state, uint64_t pad) noexcept {
    return std::rotl(fold(state, pad), static_cast<int>(state & 63));
}

}  // namespace fold_detail

// Calls mix(a, b) for the word pairs of `n` bytes at `p`, in order: one pair
// chosen by the length (0: 0, 0; 1: the byte twice; 2-3: the first two bytes
// and the last byte; 4-8: the first and the last four bytes; 9-16: the first
// and the last eight), and for more than 16 bytes the last sixteen bytes
// first, then every sixteen-byte block from the start while more than sixteen
// bytes remain from the block on. Blocks and the tail may overlap.
template <class Mix>
inline void read_word_pairs(const unsigned char* p, size_t n, Mix&& mix) {
    using namespace fold_detail;
    if (n <= 16) {
        if (n >= 9) mix(le64(p), le64(p + n - 8));
        else if (n >= 4) mix(le32(p), le32(p + n - 4));
        else if (n >= 2) mix(le16(p), static_cast<uint64_t>(p[n - 1]));
        else if (n == 1) mix(static_cast<uint64_t>(p[0]), static_cast<uint64_t>(p[0]));
        else mix(uint64_t{0}, uint64_t{0});
        return;
    }
    mix(le64(p + n - 16), le64(p + n - 8));
    for (size_t o = 0; n - o > 16; o += 16) mix(le64(p + o), le64(p + o + 8));
}

// The mixing keys of the seeded and band forms.
struct FoldKeys {
    uint64_t pad;
    uint64_t k0;
    uint64_t k1;
};

// The length step of the seeded and band forms, state = (start + len) x M,
// taken as start x M + len x M: a caller that hashes many items under many
// keys multiplies each start once.
inline uint64_t length_step(uint64_t start_times_m, size_t len) noexcept {
    return start_times_m + static_cast<uint64_t>(len) * kFoldMultiplier;
}

// The state of one seeded or band hash after its length step: one mix per
// word pair, then the result.
class FoldState {
  public:
    FoldState(const FoldKeys& keys, uint64_t state) noexcept : keys_(keys), state_(state) {}
    void mix(uint64_t a, uint64_t b) noexcept {
        state_ = std::rotl((state_ + keys_.pad) ^ fold(a ^ keys_.k0, b ^ keys_.k1), 23);
    }
    // The terminator byte of a string.
    void terminate() noexcept { state_ = fold(state_ ^ 0xff, kFoldMultiplier); }
    uint64_t result() const noexcept { return fold_detail::finish(state_, keys_.pad); }

  private:
    const FoldKeys& keys_;
    uint64_t state_;
};

// ------------------------------------------------------- seeded string hash
// The keys of one seed; a signature derives them once per permutation.
struct SeedKeys {
    FoldKeys mix;
    uint64_t start_times_m;
};

inline SeedKeys seeded_keys(uint64_t seed) noexcept {
    return SeedKeys{{seed ^ 0x61174b6ebd731ba4ULL, (seed * 0x9e3779b97f4a7c15ULL) ^ 0x64a51195e0e3610dULL,
                     std::rotl(seed, 53) ^ 0x37aa2f2d5909659eULL},
                    (std::rotl(seed, 17) ^ 0xad4dece137997f28ULL) * kFoldMultiplier};
}

inline uint64_t seeded_hash(const SeedKeys& keys, std::string_view bytes) noexcept {
    FoldState s(keys.mix, length_step(keys.start_times_m, bytes.size()));
    read_word_pairs(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    [&](uint64_t a, uint64_t b) { s.mix(a, b); });
    s.terminate();
    return s.result();
}

// The hash of MinHash permutations: the UTF-8 bytes of `text` under `seed`.
inline uint64_t seeded_str_hash(std::string_view text, uint64_t seed) noexcept {
    return seeded_hash(seeded_keys(seed), text);
}

// --------------------------------------------------------------- band hash
// Fixed keys, so that band keys are the same in every process and can be
// stored in saved indexes.
inline constexpr FoldKeys kBandKeys{0x61174b6ebd731ba4ULL, 0x64a51195e0e3610dULL, 0xa99d56942643198bULL};
inline constexpr uint64_t kBandStart = 0xad4dece137997f28ULL;

// The key of one band: `rows` values read as their little-endian bytes, after
// a step that mixes in the number of values.
inline uint64_t band_hash(const uint64_t* values, size_t rows) noexcept {
    const size_t len = rows * 8;
    const uint64_t start = fold(static_cast<uint64_t>(rows) ^ kBandStart, kFoldMultiplier);
    FoldState s(kBandKeys, length_step(start * kFoldMultiplier, len));
    read_word_pairs(reinterpret_cast<const unsigned char*>(values), len, [&](uint64_t a, uint64_t b) { s.mix(a, b); });
    return s.result();
}

// ------------------------------------------------- boilerplate fingerprint
// Its own constants, a start that multiplies the length in, and a first mix
// without the pad.
inline uint64_t boilerplate_fingerprint(std::string_view bytes) noexcept {
    constexpr uint64_t kFirst = 0xc0c748d8ba123cafULL;
    constexpr uint64_t kSecond = 0x3fefb4dac6296564ULL;
    constexpr uint64_t kPad = 0x454340894bbe7f07ULL;
    constexpr uint64_t kStart = 0xfc3a769e9419c720ULL;
    uint64_t s = static_cast<uint64_t>(bytes.size()) * kFoldMultiplier + kStart;
    bool first = true;
    read_word_pairs(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), [&](uint64_t a, uint64_t b) {
        const uint64_t m = fold(a ^ kFirst, b ^ kSecond);
        s = std::rotl((first ? s : s + kPad) ^ m, 23);
        first = false;
    });
    return fold_detail::finish(s, kPad);
}

}  // namespace vesk::core::hashing
