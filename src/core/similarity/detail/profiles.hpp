// Count profiles, the set measures over them and the sides of Sørensen-Dice:
// what the one-pair measures, their prepared operands and the batches over
// two lists of texts share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/radix_sort.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity::detail {

// The set measure of a profile algorithm.
enum class SetMeasure : uint8_t { Cosine, Jaccard, Overlap };

// The distinct keys a text gave, in order, with their counts (each at least 1).
template <class Key>
struct Profile {
    std::vector<Key> keys;
    std::vector<uint64_t> counts;
    uint64_t total = 0;  // the sum of the counts
    double sum_sq = 0;   // the sum of the squared counts, each squared in f64

    bool empty() const noexcept { return keys.empty(); }
};

// Turns the keys a text gave, repeats kept, in p.keys, into its profile:
// sorted, then cut into runs of equal keys. The loops choose by selects, not
// jumps. The profile's vectors keep their capacity, so that a profile reused
// for text after text allocates nothing once it has grown.
template <class Key>
void count_keys_in_place(Profile<Key>& p) {
    std::vector<Key>& keys = p.keys;
    // The keys of one text follow no order a comparison sort could learn.
    if constexpr (std::is_same_v<Key, uint64_t>) radix_sort(keys);
    else std::sort(keys.begin(), keys.end());
    const size_t n = keys.size();
    p.total = n;
    p.sum_sq = 0;
    std::vector<uint64_t>& counts = p.counts;
    counts.clear();
    if (n == 0) return;
    // First where each run starts (a position inside a run writes to the
    // spare last slot), then, in place, each run's length.
    counts.resize(n + 1);
    size_t runs = 1;
    counts[0] = 0;
    for (size_t k = 1; k < n; ++k) {
        const bool fresh = keys[k] != keys[k - 1];
        counts[fresh ? runs : n] = k;
        keys[runs] = keys[k];
        runs += fresh;
    }
    counts[runs] = n;
    for (size_t r = 0; r < runs; ++r) {
        counts[r] = counts[r + 1] - counts[r];
        const auto c = static_cast<double>(counts[r]);
        p.sum_sq += c * c;
    }
    keys.resize(runs);
    counts.resize(runs);
}

// The profile of the keys a text gave, repeats kept.
template <class Key>
Profile<Key> count_keys(std::vector<Key> keys) {
    Profile<Key> p;
    p.keys = std::move(keys);
    count_keys_in_place(p);
    return p;
}

// Sums over the keys two profiles share: of the smaller count, and of the
// products of the counts (whole numbers, so exact in f64 below 2^53
// whatever the order). Each step moves past the smaller key, or both.
struct Shared {
    uint64_t sum_min = 0;
    double dot = 0;
};

template <class Key>
Shared shared_counts(const Profile<Key>& a, const Profile<Key>& b) noexcept {
    Shared s;
    size_t i = 0, j = 0;
    while (i < a.keys.size() && j < b.keys.size()) {
        const Key& ka = a.keys[i];
        const Key& kb = b.keys[j];
        const bool same = ka == kb, a_first = ka < kb;
        const uint64_t ca = a.counts[i], cb = b.counts[j];
        s.sum_min += same ? std::min(ca, cb) : 0;
        s.dot += same ? static_cast<double>(ca) * static_cast<double>(cb) : 0.0;
        i += same | a_first;
        j += !a_first;
    }
    return s;
}

template <class Key>
double set_similarity(SetMeasure measure, const Profile<Key>& a, const Profile<Key>& b) {
    if (a.empty() && b.empty()) return 1.0;
    const Shared s = shared_counts(a, b);
    switch (measure) {
        case SetMeasure::Cosine: {
            if (a.empty() || b.empty()) return 0.0;
            // The product of the two norms, not the root of the product: not
            // clamped, so equal profiles may give 0.9999999999999998.
            const double norms = std::sqrt(a.sum_sq) * std::sqrt(b.sum_sq);
            return norms > 0 ? s.dot / norms : 0.0;
        }
        case SetMeasure::Jaccard:
            // The sum of the larger counts over the union of keys.
            return static_cast<double>(s.sum_min) / static_cast<double>(a.total + b.total - s.sum_min);
        case SetMeasure::Overlap: {
            const uint64_t smaller = std::min(a.total, b.total);
            return smaller > 0 ? static_cast<double>(s.sum_min) / static_cast<double>(smaller) : 0.0;
        }
    }
    return 0.0;
}

inline SetMeasure set_measure_of(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::NgramCosine:
        case Algorithm::TokenNgramCosine: return SetMeasure::Cosine;
        case Algorithm::NgramOverlap:
        case Algorithm::TokenNgramOverlap: return SetMeasure::Overlap;
        default: return SetMeasure::Jaccard;
    }
}

// One side of Sørensen-Dice: its characters without white space and the
// profile of their bigrams.
struct DiceSide {
    std::vector<char32_t> chars;
    Profile<uint64_t> bigrams;

    DiceSide() = default;
    explicit DiceSide(std::string_view s);
};

double dice(const DiceSide& a, const DiceSide& b);

// The profiles of the n-gram and token measures (not Sørensen-Dice) for
// many texts in one key space, each key replaced by its rank in one order
// of all keys (fewest texts holding it first, so that a profile's leading
// keys are its rarest), each profile's keys in increasing rank. Counts,
// totals and squared sums are those of the texts' own profiles, so
// set_similarity of two ranked profiles is the measure of the two texts.
// Texts are profiled on the worker pool. n must be at least 1.
std::vector<Profile<uint32_t>> ranked_profiles(Algorithm algorithm, const SimilarityConfig& config,
                                               std::span<const std::string_view> texts);

}  // namespace vesk::core::similarity::detail
