// A Bloom filter over byte strings: a bit array, a number of probes per item
// and hash keys drawn at random for every filter, so that no two filters (and
// no two runs) share their false positives, and nobody can craft items that
// collide in a filter they have not seen.
//
// Sizing is the usual optimum for n expected items and a target rate p:
// n * -ln(p) / (ln 2)^2 bits, rounded up to whole bytes and then to whole
// 64-bit words (at least one), and round(m * ln 2 / n) probes (at least one)
// for the m bits that gives. The defaults (10000, 0.01) give 95,872 bits and
// 7 probes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hashing/fold_hash.hpp"

namespace vesk::core::index {

// The size of a filter for (expected_items, false_positive_rate).
struct BloomSize {
    uint64_t words = 0;   // 64-bit words of the bit array
    uint32_t probes = 0;  // bits set and tested per item
};

// The text of the refusal of a rate that is not above zero (NaN included);
// raised as an internal fault, the failure of a precondition.
inline constexpr std::string_view kBloomRateFault = "assertion failed: fp > 0.0";

// The sizing rule, computed in double and checked before anything is cast or
// allocated: a rate not above zero is the internal fault above; a size that
// the machine's memory could never hold is a MemoryError.
BloomSize bloom_size(uint64_t expected_items, double false_positive_rate);

class BloomFilter {
  public:
    // A filter sized by bloom_size, with fresh random keys.
    BloomFilter(uint64_t expected_items, double false_positive_rate);

    // Sets the item's probe bits; counts every call, repeats included.
    void insert(std::string_view item) noexcept;
    // True for every inserted item; for others, true at about the target rate.
    bool contains(std::string_view item) const noexcept;

    uint64_t insertions() const noexcept { return insertions_; }
    uint64_t bit_count() const noexcept { return static_cast<uint64_t>(words_.size()) * 64; }
    uint32_t probe_count() const noexcept { return probes_; }

  private:
    // The probes of one item: bit h1 + i * h2 of the 2^64 circle, scaled to
    // the array by a multiply instead of a division.
    struct Probe {
        uint64_t h1, h2;
    };
    Probe probe_of(std::string_view item) const noexcept;
    size_t bit_at(uint64_t x) const noexcept {
        return static_cast<size_t>((static_cast<unsigned __int128>(x) * bits_) >> 64);
    }

    std::vector<uint64_t> words_;
    uint64_t bits_ = 0;
    hashing::SeedKeys keys_{};
    uint32_t probes_ = 1;
    uint64_t insertions_ = 0;
};

}  // namespace vesk::core::index
