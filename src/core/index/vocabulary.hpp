// Vocabularies: sets of terms (UTF-8 strings) with what each kind keeps
// beside them.
//
//   SetVocabulary        the distinct terms
//   FrequencyVocabulary  a dense id (in order of first insertion) and a count per term
//   IndexedVocabulary    a dense id per term, and the terms by id
//   BloomVocabulary      a Bloom filter, and every term inserted so that it can be rebuilt
//
// Lookups take the term as a view and copy nothing; a term is copied only
// when it is new. Their states are the compact encoding of their fields; a
// state is checked only for its encoding (ids that disagree with the terms,
// or a next id below a stored id, are kept as they stand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/fields.hpp"
#include "core/base/string_map.hpp"
#include "core/index/bloom.hpp"

namespace vesk::core::index {

// ------------------------------------------------------------ SetVocabulary
struct SetVocabulary {
    StringSet terms;

    SetVocabulary() = default;
    // The distinct terms of `items`, room reserved for all of them.
    explicit SetVocabulary(const std::vector<std::string_view>& items);

    // True when the term was new.
    bool insert(std::string_view term);
    // True when the term was there; it is gone either way.
    bool remove(std::string_view term) { return terms.erase(term) != 0; }
    bool contains(std::string_view term) const { return terms.contains(term); }
    size_t size() const noexcept { return terms.size(); }

    bool validate() const noexcept { return true; }
};
VESK_FIELDS(SetVocabulary, terms)

// ------------------------------------------------------ FrequencyVocabulary
struct FrequencyEntry {
    uint32_t id = 0;
    uint64_t count = 0;
};
VESK_FIELDS(FrequencyEntry, id, count)

struct FrequencyVocabulary {
    StringMap<FrequencyEntry> entries;
    uint32_t next_id = 0;

    // Adds `count` to the term's count, giving a new term the next id (with
    // that count, 0 included); returns the term's id. A count that would pass
    // 2^64 - 1, or a new term when the next id cannot advance, is an
    // OverflowError that changes nothing.
    uint32_t insert(std::string_view term, uint64_t count);

    const FrequencyEntry* find(std::string_view term) const;
    bool contains(std::string_view term) const { return entries.contains(term); }
    size_t size() const noexcept { return entries.size(); }
    // The sum of all counts; an OverflowError when it passes 2^64 - 1.
    uint64_t total_count() const;

    // The n terms of the largest counts, largest first; equal counts in no
    // defined order. The views point into the vocabulary and stay valid
    // until it changes.
    std::vector<std::pair<std::string_view, uint64_t>> top_n(uint64_t n) const;

    bool validate() const noexcept { return true; }
};
VESK_FIELDS(FrequencyVocabulary, entries, next_id)

// -------------------------------------------------------- IndexedVocabulary
struct IndexedVocabulary {
    StringMap<uint32_t> ids;
    std::vector<std::string> terms;  // position i: the term of id i

    // The term's id; a new term gets the length of the term list, and an
    // OverflowError when that is no 32-bit id.
    uint32_t insert(std::string_view term);

    std::optional<uint32_t> id_of(std::string_view term) const;
    // The term of an id, or nothing when the id is not below the list's length.
    std::optional<std::string_view> term_of(uint32_t id) const;
    bool contains(std::string_view term) const { return ids.contains(term); }
    size_t size() const noexcept { return terms.size(); }

    bool validate() const noexcept { return true; }
};
VESK_FIELDS(IndexedVocabulary, ids, terms)

// ---------------------------------------------------------- BloomVocabulary
// What a BloomVocabulary keeps of itself: the sizing arguments of its filter
// and every inserted term, in call order, repeats included.
struct BloomState {
    uint64_t expected_items = 10000;
    double false_positive_rate = 0.01;
    std::vector<std::string> terms;

    bool validate() const noexcept { return true; }
};
VESK_FIELDS(BloomState, expected_items, false_positive_rate, terms)

class BloomVocabulary {
  public:
    BloomVocabulary(uint64_t expected_items, double false_positive_rate);
    // Rebuilds the filter (fresh keys) from a state and inserts its terms;
    // the refusals of the filter's sizing (bloom_size) come before anything
    // is inserted.
    explicit BloomVocabulary(BloomState state);

    void insert(std::string_view term);
    bool contains(std::string_view term) const noexcept { return filter_.contains(term); }
    // The filter's insertion count, which equals the length of the term list.
    uint64_t approx_len() const noexcept { return filter_.insertions(); }

    const BloomState& state() const noexcept { return state_; }
    const BloomFilter& filter() const noexcept { return filter_; }

  private:
    BloomState state_;
    BloomFilter filter_;
};

}  // namespace vesk::core::index
