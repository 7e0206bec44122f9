// Duplicate grouping: documents signed with token shingles and grouped by
// the LSH index's candidates whose estimate reaches a threshold.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/hashing/minhash.hpp"

namespace vesk::core::hashing {

// A document: its id and its tokens.
using DocumentTokens = std::pair<uint32_t, std::vector<std::string_view>>;

struct DuplicateGroup {
    uint32_t canonical_id = 0;
    // (id, estimated Jaccard similarity to the canonical document), highest first.
    std::vector<std::pair<uint32_t, double>> duplicates;
};

// Signs every document with token shingles, indexes the signatures in an
// index tuned to `threshold`, then walks the documents in input order: each
// one not yet grouped takes the not yet grouped candidates whose estimate
// reaches the threshold. A shingle size of 0 is refused when there is a
// document to sign.
std::vector<DuplicateGroup> find_duplicates(const MinHasher& hasher, std::span<const DocumentTokens> documents,
                                            uint64_t shingle_size, double threshold);

}  // namespace vesk::core::hashing
