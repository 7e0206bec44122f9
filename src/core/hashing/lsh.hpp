// Signatures of bands x rows values, cut into `bands` consecutive bands of
// `rows` values; each band is hashed to a band key (band_hash), and two
// documents are candidates when they share the key of any band. Candidates
// come out in the order they are first met (bands in order, each bucket in
// insertion order), and saved states list map entries by ascending key, so
// equal indexes save to equal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/base/fields.hpp"
#include "core/base/hash_tables.hpp"
#include "core/persist/compact.hpp"

namespace vesk::core::hashing {

// The (bands, rows) whose S-curve (1/b)^(1/r) lies closest to `threshold`
// over every divisor r of num_perm, the smaller r on ties; (1, num_perm) when
// nothing is closer (num_perm 0, a NaN or infinite threshold).
std::pair<uint64_t, uint64_t> lsh_params_for_threshold(uint64_t num_perm, double threshold);

// The shape of an index: `bands` bands of `rows` values.
struct LshShape {
    uint64_t bands = 1;
    uint64_t rows = 1;
};
VESK_FIELDS(LshShape, bands, rows)

class MinHashIndex {
  public:
    // One empty bucket map per band. bands x rows must fit in 64 bits (Error
    // Value otherwise); band maps that cannot be allocated are Error(Memory).
    explicit MinHashIndex(LshShape shape = {});

    uint64_t bands() const noexcept { return bands_; }
    uint64_t rows() const noexcept { return rows_; }
    // The signature length the index takes: bands x rows.
    uint64_t num_perm() const noexcept { return num_perm_; }
    // Number of stored signatures (distinct ids).
    size_t size() const noexcept { return signatures_; }

    // Makes room for `documents` more signatures, so that inserting them
    // grows no map or array on the way. Sizes beyond memory are Error(Memory).
    void reserve(size_t documents);

    // Adds the id to one bucket per band (again, if it was inserted before) and
    // stores a copy of the values, replacing an earlier signature of the id.
    // A length other than num_perm() is refused and changes nothing.
    void insert(uint32_t doc_id, std::span<const uint64_t> values);

    // Ids sharing a band key with the query, each once, in first-met order.
    std::vector<uint32_t> candidates(std::span<const uint64_t> query) const;

    // Candidates whose stored signature agrees with the query in a share of at
    // least `threshold` positions, highest share first (stable: ties keep the
    // candidate order). A NaN threshold keeps nothing.
    std::vector<std::pair<uint32_t, double>> query_above_threshold(std::span<const uint64_t> query,
                                                                   double threshold) const;

    // The stored signature of an id; valid until the next change of the index.
    std::optional<std::span<const uint64_t>> signature(uint32_t doc_id) const;

    // The compact state: bands, rows, the band maps (entries as band key, id
    // list) and the signatures (id, values). Decoding refuses a state whose
    // map count or signature lengths disagree with bands x rows.
    void write_state(compact::Writer& w) const;
    void read_state(compact::Reader& r);
    bool validate() const noexcept { return true; }

  private:
    // Buckets list slots, the index's own numbers of the ids it has met
    // (through an insert or in a decoded bucket): a query marks the slots it
    // meets in a per-thread bit set instead of a hash set of ids.
    using Bucket = absl::InlinedVector<uint32_t, 4>;
    // Band keys follow the signatures the caller hands in, ids the caller's choice.
    using BandMap = HashMap<uint64_t, Bucket, IntHash, IntEq>;
    static constexpr uint32_t kUnsigned = UINT32_MAX;

    void check_length(size_t n) const;
    // The band keys of bands [first, first + count), written to keys.
    void band_keys(std::span<const uint64_t> values, uint64_t first, size_t count, HashedInt* keys) const noexcept;
    // The slot of an id, made on first use.
    uint32_t slot_for(uint32_t doc_id);
    void store_values(uint32_t slot, std::span<const uint64_t> values);
    std::span<const uint64_t> values_of(uint32_t signature) const noexcept;
    // The slots sharing a band key with the query, each once, in first-met order.
    void collect(std::span<const uint64_t> query, std::vector<uint32_t>& slots) const;

    uint64_t bands_ = 1;
    uint64_t rows_ = 1;
    uint64_t num_perm_ = 1;
    std::vector<BandMap> band_maps_;
    HashMap<uint32_t, uint32_t, IntHash> slot_of_;  // id -> slot
    std::vector<uint32_t> ids_;                     // slot -> id
    std::vector<uint32_t> signature_of_;            // slot -> signature number, or kUnsigned
    std::vector<uint64_t> values_;                  // num_perm_ values per signature number
    size_t signatures_ = 0;
};

// The compact encoding reads and writes the index through its own state
// functions: the stored form lists buckets per band, which the index holds
// differently.
template <class Archive>
void fields(Archive& ar, MinHashIndex& index) {
    if constexpr (std::is_same_v<Archive, compact::Writer>) index.write_state(ar);
    else if constexpr (std::is_same_v<Archive, compact::Reader>) index.read_state(ar);
}

}  // namespace vesk::core::hashing
