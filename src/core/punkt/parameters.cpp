// The parameter record: default weights, the balance level, membership tests
// and the lookup copies.
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/string_map.hpp"
#include "core/punkt/parameters.hpp"

namespace vesk::core::punkt {

// Ten tables of eleven entries each, one per level 0..10, in the member order of DecisionWeights
// and kWeightTables.
DecisionWeights default_decision_weights() {
    // Stored as literals, never computed: each is the double nearest to the
    // decimal shown, which is also how the JSON writer prints it.
    return DecisionWeights{
        {-0.7, -0.72, -0.74, -0.76, -0.78, -0.8, -0.82, -0.84, -0.86, -0.88, -0.9},
        {-0.1, -0.15, -0.2, -0.25, -0.3, -0.35, -0.4, -0.45, -0.5, -0.55, -0.6},
        {0.2, 0.22, 0.24, 0.26, 0.28, 0.3, 0.32, 0.34, 0.36, 0.38, 0.4},
        {-0.2, -0.3, -0.4, -0.5, -0.6, -0.7, -0.75, -0.8, -0.85, -0.9, -0.95},
        {0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15, 0.1},
        {-0.05, -0.07, -0.09, -0.11, -0.13, -0.15, -0.17, -0.19, -0.21, -0.23, -0.25},
        {0.4, 0.388, 0.376, 0.364, 0.352, 0.34, 0.328, 0.316, 0.304, 0.292, 0.28},
        {0.3, 0.291, 0.282, 0.273, 0.264, 0.255, 0.246, 0.237, 0.228, 0.219, 0.21},
        {-0.2, -0.215, -0.23, -0.245, -0.26, -0.275, -0.29, -0.305, -0.32, -0.335, -0.35},
        {-0.3, -0.26, -0.22, -0.18, -0.14, -0.1, -0.06, -0.02, 0.02, 0.06, 0.1},
    };
}

size_t balance_level(double balance) noexcept {
    // NaN is tested first: converting it to an integer is undefined.
    if (std::isnan(balance) || balance <= 0.0) return 0;
    // This also catches +infinity, whose product with 10 could not be converted to size_t.
    if (balance >= 1.0) return 10;
    // Rounding is half away from zero: 0.25 gives 2.5 and so level 3, and 0.5 gives level 5.
    return static_cast<size_t>(std::round(balance * 10.0));
}

Parameters empty_parameters() { return Parameters{}; }

bool Parameters::is_abbreviation(std::string_view type) const {
    // The lookup copy holds only the keys, so both branches answer the same membership question
    // about the map's keys.
    return abbrev_lookup ? abbrev_lookup->contains(type) : abbrev_types.contains(type);
}

bool Parameters::is_collocation(std::string_view first, std::string_view second) const {
    // The pair only views the two strings, so the test builds no owned strings.
    const StringPairView pair(first, second);
    return collocation_lookup ? collocation_lookup->contains(pair) : collocations.contains(pair);
}

bool Parameters::is_sent_starter(std::string_view type) const {
    return starter_lookup ? starter_lookup->contains(type) : sent_starters.contains(type);
}

void Parameters::rebuild_lookups() {
    // The set is built mutable and then moved into the const pointer; reserving first avoids
    // rehashing while the keys are inserted.
    auto abbrevs = std::make_shared<StringSet>();
    abbrevs->reserve(abbrev_types.size());
    for (const auto& [key, entry] : abbrev_types) abbrevs->insert(key);
    abbrev_lookup = std::move(abbrevs);
    // The other two copies are plain copies of their sets, so each copy again holds exactly its
    // primary's members.
    collocation_lookup = std::make_shared<const StringPairSet>(collocations);
    starter_lookup = std::make_shared<const StringSet>(sent_starters);
}

void Parameters::add_abbreviation(std::string type, AbbreviationType entry) {
    // The copy is dropped before the insert, so the membership tests fall back to the primary,
    // which already sees the new key.
    abbrev_lookup.reset();
    abbrev_types.insert_or_assign(std::move(type), std::move(entry));
}

void Parameters::add_collocation(std::string first, std::string second) {
    collocation_lookup.reset();
    // Adding a pair that is already present leaves the set unchanged.
    collocations.emplace(std::move(first), std::move(second));
}

void Parameters::add_sent_starter(std::string type) {
    starter_lookup.reset();
    sent_starters.insert(std::move(type));
}

}  // namespace vesk::core::punkt
