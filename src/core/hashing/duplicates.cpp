// Duplicate grouping: one signature and one query per document, groups formed
// greedily in input order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/base/hash_tables.hpp"
#include "core/base/pool.hpp"
#include "core/hashing/duplicates.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"

namespace vesk::core::hashing {

std::vector<DuplicateGroup> find_duplicates(const MinHasher& hasher, std::span<const DocumentTokens> documents,
                                            uint64_t shingle_size, double threshold) {
    // The band and row counts come from the permutation count and the threshold, and the index is
    // built with them.
    const auto [bands, rows] = lsh_params_for_threshold(hasher.num_perm, threshold);
    MinHashIndex index({bands, rows});
    std::vector<SignatureValues> signatures;
    signatures.reserve(documents.size());
    // Signatures stay in input order, so signatures[i] belongs to documents[i] in the grouping
    // pass below.
    for (const auto& [id, tokens] : documents) {
        signatures.push_back(minhash_token_shingle_signature(hasher, tokens, shingle_size));
        index.insert(id, signatures.back());
        pool::fork_point();
    }

    std::vector<DuplicateGroup> groups;
    // Keyed by the caller's ids: if two documents share an id, the later one is skipped once the
    // first is assigned.
    HashSet<uint32_t, IntHash> assigned;  // ids the caller gave
    for (size_t i = 0; i < documents.size(); ++i) {
        const uint32_t id = documents[i].first;
        // A document already taken as a duplicate never starts a group of its own.
        if (assigned.contains(id)) continue;
        DuplicateGroup group{id, {}};
        // Candidates that are already assigned are left out, and the order the query returns
        // becomes the order of the duplicates.
        for (const auto& [other, estimate] : index.query_above_threshold(signatures[i], threshold))
            if (other != id && !assigned.contains(other)) group.duplicates.emplace_back(other, estimate);
        for (const auto& d : group.duplicates) assigned.insert(d.first);
        assigned.insert(id);
        // A group without duplicates is dropped, but its id was still marked assigned above.
        if (!group.duplicates.empty()) groups.push_back(std::move(group));
        pool::fork_point();
    }
    return groups;
}

}  // namespace vesk::core::hashing
