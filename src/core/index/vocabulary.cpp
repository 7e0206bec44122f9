// The vocabularies.
#include "core/index/vocabulary.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"

namespace vesk::core::index {

namespace {

[[noreturn]] void throw_overflow(const char* text) { throw Error(ErrorKind::Overflow, text); }

constexpr const char* kCountOverflow = "count overflow: the count would exceed 2**64 - 1";
constexpr const char* kIdOverflow = "id overflow: the vocabulary has no 32-bit id left for a new term";

}  // namespace

// ------------------------------------------------------------ SetVocabulary

SetVocabulary::SetVocabulary(const std::vector<std::string_view>& items) {
    terms.reserve(items.size());
    for (const std::string_view t : items) insert(t);
    // Room for every item is too much when most of them repeat: a table far
    // larger than its terms spreads them over memory and slows every lookup.
    if (terms.size() < terms.capacity() / 4) terms.rehash(0);
}

bool SetVocabulary::insert(std::string_view term) {
    bool added = false;
    terms.lazy_emplace(term, [&](const auto& construct) {
        construct(term);
        added = true;
    });
    return added;
}

// ------------------------------------------------------ FrequencyVocabulary

uint32_t FrequencyVocabulary::insert(std::string_view term, uint64_t count) {
    if (const auto it = entries.find(term); it != entries.end()) {
        FrequencyEntry& e = it->second;
        if (count > std::numeric_limits<uint64_t>::max() - e.count) throw_overflow(kCountOverflow);
        e.count += count;
        return e.id;
    }
    // The last id would leave no next id to stand for the one after it.
    if (next_id == std::numeric_limits<uint32_t>::max()) throw_overflow(kIdOverflow);
    const uint32_t id = next_id;
    entries.try_emplace(term, FrequencyEntry{id, count});
    next_id = id + 1;
    return id;
}

const FrequencyEntry* FrequencyVocabulary::find(std::string_view term) const {
    const auto it = entries.find(term);
    return it == entries.end() ? nullptr : &it->second;
}

uint64_t FrequencyVocabulary::total_count() const {
    uint64_t total = 0;
    for (const auto& [term, e] : entries) {
        if (e.count > std::numeric_limits<uint64_t>::max() - total)
            throw_overflow("count overflow: the total count exceeds 2**64 - 1");
        total += e.count;
    }
    return total;
}

std::vector<std::pair<std::string_view, uint64_t>> FrequencyVocabulary::top_n(uint64_t n) const {
    std::vector<std::pair<std::string_view, uint64_t>> all;
    all.reserve(entries.size());
    for (const auto& [term, e] : entries) all.emplace_back(term, e.count);
    // Equal counts have no defined order, so only the first n need sorting:
    // select them, then sort that part alone.
    const auto larger = [](const auto& a, const auto& b) { return a.second > b.second; };
    const size_t keep = n < all.size() ? static_cast<size_t>(n) : all.size();
    if (keep < all.size()) {
        std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), larger);
        all.resize(keep);
    }
    std::sort(all.begin(), all.end(), larger);
    return all;
}

// -------------------------------------------------------- IndexedVocabulary

uint32_t IndexedVocabulary::insert(std::string_view term) {
    if (const auto it = ids.find(term); it != ids.end()) return it->second;
    if (terms.size() > std::numeric_limits<uint32_t>::max()) throw_overflow(kIdOverflow);
    const auto id = static_cast<uint32_t>(terms.size());
    terms.emplace_back(term);
    try {
        ids.try_emplace(term, id);
    } catch (...) {
        terms.pop_back();  // both or neither
        throw;
    }
    return id;
}

std::optional<uint32_t> IndexedVocabulary::id_of(std::string_view term) const {
    const auto it = ids.find(term);
    if (it == ids.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string_view> IndexedVocabulary::term_of(uint32_t id) const {
    if (id >= terms.size()) return std::nullopt;
    return std::string_view(terms[id]);
}

// ---------------------------------------------------------- BloomVocabulary

BloomVocabulary::BloomVocabulary(uint64_t expected_items, double false_positive_rate)
    : filter_(expected_items, false_positive_rate) {
    state_.expected_items = expected_items;
    state_.false_positive_rate = false_positive_rate;
}

BloomVocabulary::BloomVocabulary(BloomState state)
    : state_(std::move(state)), filter_(state_.expected_items, state_.false_positive_rate) {
    for (const std::string& t : state_.terms) filter_.insert(t);
}

void BloomVocabulary::insert(std::string_view term) {
    // The list first: when copying the term fails, the filter has not
    // counted it either.
    state_.terms.emplace_back(term);
    filter_.insert(term);
}

}  // namespace vesk::core::index
