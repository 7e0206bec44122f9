// The Bloom filter: its sizing and its probes.
#include "core/index/bloom.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/memory.hpp"
#include "core/hashing/fold_hash.hpp"

namespace vesk::core::index {

namespace {

// The largest array any filter may have: the machine's memory when the
// system tells it, else what a vector of words can address. A request above
// it is refused before allocating: zeroing it would otherwise touch memory
// until the system runs out.
double max_words() {
    const uint64_t memory = physical_memory_bytes();
    const uint64_t bytes = memory != 0 ? memory : std::numeric_limits<size_t>::max();
    return static_cast<double>(bytes / sizeof(uint64_t));
}

uint64_t random_seed() {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

}  // namespace

BloomSize bloom_size(uint64_t expected_items, double false_positive_rate) {
    if (!(false_positive_rate > 0.0)) throw_fault(std::string(kBloomRateFault));
    constexpr double kLn2 = std::numbers::ln2;
    const double n = static_cast<double>(expected_items < 1 ? 1 : expected_items);
    // A rate of 1 or more asks for no bits at all (-ln p <= 0): one word.
    const double bits = n * -std::log(false_positive_rate) / (kLn2 * kLn2);
    const double bytes = std::ceil(bits / 8.0);
    double words = std::ceil(bytes / 8.0);
    if (!(words >= 1.0)) words = 1.0;  // also a NaN, which the rate check above leaves no road to
    if (!std::isfinite(words) || words > max_words()) throw_memory();
    BloomSize size;
    size.words = static_cast<uint64_t>(words);
    // m = 64 * words is exact in double below 2^53 words, far beyond any memory.
    const double probes = std::round(static_cast<double>(size.words) * 64.0 * kLn2 / n);
    // The probes are about -log2(p) (about 1100 for the smallest positive
    // double); the bound only keeps the cast defined.
    if (!std::isfinite(probes) || probes > static_cast<double>(std::numeric_limits<uint32_t>::max())) throw_memory();
    size.probes = probes < 1.0 ? 1 : static_cast<uint32_t>(probes);
    return size;
}

BloomFilter::BloomFilter(uint64_t expected_items, double false_positive_rate) {
    const BloomSize size = bloom_size(expected_items, false_positive_rate);
    words_.assign(static_cast<size_t>(size.words), 0);
    bits_ = size.words * 64;
    probes_ = size.probes;
    keys_ = hashing::seeded_keys(random_seed());
}

BloomFilter::Probe BloomFilter::probe_of(std::string_view item) const noexcept {
    const uint64_t h = hashing::seeded_hash(keys_, item);
    // The step is a second hash of the item, odd so that it never stands still.
    return Probe{h, hashing::fold(h ^ keys_.mix.k1, hashing::kFoldMultiplier) | 1};
}

void BloomFilter::insert(std::string_view item) noexcept {
    const Probe p = probe_of(item);
    uint64_t x = p.h1;
    for (uint32_t i = 0; i < probes_; ++i, x += p.h2) {
        const size_t bit = bit_at(x);
        words_[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    ++insertions_;
}

bool BloomFilter::contains(std::string_view item) const noexcept {
    const Probe p = probe_of(item);
    uint64_t x = p.h1;
    for (uint32_t i = 0; i < probes_; ++i, x += p.h2) {
        const size_t bit = bit_at(x);
        if (!(words_[bit >> 6] >> (bit & 63) & 1)) return false;
    }
    return true;
}

}  // namespace vesk::core::index
