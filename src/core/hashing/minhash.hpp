// A signature holds one minimum per permutation; permutation i hashes every
// item with seeded_str_hash under seed + i (wrapping). A slot that no item
// reached keeps kEmptySlot.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"

namespace vesk::core::hashing {

inline constexpr uint64_t kEmptySlot = UINT64_MAX;
inline constexpr std::string_view kZeroWindowText = "window size must be non-zero";

// The configuration of a hasher. The seeds are never stored: a huge
// `num_perm` costs nothing until a signature of that length is made.
struct MinHasher {
    uint64_t num_perm = 128;
    uint64_t seed = 42;
};
VESK_FIELDS(MinHasher, num_perm, seed)

using SignatureValues = std::vector<uint64_t>;

// The signature of a set of items (order and repeats do not matter).
SignatureValues minhash_set_signature(const MinHasher& hasher, std::span<const std::string_view> items);

// The signature of the windows of `shingle_size` consecutive code points of a
// UTF-8 text; a text shorter than one window gives the all-empty signature.
// A shingle size of 0 is refused (Error Value, kZeroWindowText).
SignatureValues minhash_char_shingle_signature(const MinHasher& hasher, std::string_view text, uint64_t shingle_size);

// The signature of the windows of `shingle_size` consecutive tokens, each
// window joined with single spaces; fewer tokens than one window give the
// all-empty signature. A shingle size of 0 is refused like above.
SignatureValues minhash_token_shingle_signature(const MinHasher& hasher, std::span<const std::string_view> tokens,
                                                uint64_t shingle_size);

// "MinHash signature size mismatch: expected {} permutations, got {}".
[[noreturn]] void throw_size_mismatch(uint64_t expected, uint64_t actual);

// The share of positions where two signatures of equal length agree; 0.0 for
// two empty signatures.
double signature_agreement(std::span<const uint64_t> a, std::span<const uint64_t> b) noexcept;

// A signature as handed out by the hashing submodule; its state is the list
// of values.
struct MinHashSignature {
    SignatureValues values;

    // Estimated Jaccard similarity; signatures of different lengths are refused
    // with the size-mismatch error (expected: this length).
    double jaccard(const MinHashSignature& other) const;
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(MinHashSignature, values)

}  // namespace vesk::core::hashing
