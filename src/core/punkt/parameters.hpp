// The parameter record of the sentence model, with its decision weights.
//
// A parameter set handed to a tokenizer or to Python is immutable and shared
// (SharedParameters); everything here only reads it, so any number of threads
// may use one set at once. Only a trainer owns a mutable set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/hash_tables.hpp"
#include "core/base/string_map.hpp"

namespace vesk::core::punkt {

using core::StringMap;
using core::StringSet;

using StringPair = std::pair<std::string, std::string>;
using StringPairView = std::pair<std::string_view, std::string_view>;

using StringPairSet = HashSet<StringPair, StringPairHash, StringPairEq>;

// An abbreviation supplied from a list; training never replaces it.
struct ProvidedAbbrev {
    std::string source;     // where the list came from ("direct" for an in-memory list)
    uint64_t added_at = 0;  // the trainer's stamp
    bool operator==(const ProvidedAbbrev&) const = default;
};

// An abbreviation found by training; `confidence` scales its weight.
struct LearnedAbbrev {
    double score = 0;
    uint64_t with_period = 0;
    uint64_t without_period = 0;
    double confidence = 0;
    bool operator==(const LearnedAbbrev&) const = default;
};

// Variant order is the order of the stored forms: Provided, then Learned.
using AbbreviationType = std::variant<ProvidedAbbrev, LearnedAbbrev>;

struct TokenStats {
    uint32_t count_with_period = 0;
    uint32_t count_without_period = 0;
    uint32_t count_as_starter = 0;
    StringMap<uint32_t> collocation_counts;  // type of the next word -> count
    bool operator==(const TokenStats&) const = default;
};

// Bits of ortho_context: the case of a type's first letter where it was seen.
inline constexpr uint32_t kOrthoUpperInitial = 2;
inline constexpr uint32_t kOrthoUpperInternal = 4;
inline constexpr uint32_t kOrthoUpperUnknown = 8;
inline constexpr uint32_t kOrthoLowerInitial = 16;
inline constexpr uint32_t kOrthoLowerInternal = 32;
inline constexpr uint32_t kOrthoLowerUnknown = 64;

// The ten weight tables, each indexed by the precision/recall level 0..10.
// A loaded model may hold tables of any length, also empty ones.
struct DecisionWeights {
    std::vector<double> provided_abbrev_weights;
    std::vector<double> learned_abbrev_weights;
    std::vector<double> capital_weights;
    std::vector<double> colloc_weights;
    std::vector<double> starter_weights;
    std::vector<double> lowercase_next_weights;
    std::vector<double> starter_ratio_multipliers;
    std::vector<double> ortho_positive_weights;
    std::vector<double> ortho_negative_weights;
    std::vector<double> break_thresholds;
    bool operator==(const DecisionWeights&) const = default;
};

// The tables with their stored names, in their fixed order.
struct WeightTableField {
    std::string_view name;
    std::vector<double> DecisionWeights::* table;
};
inline constexpr std::array<WeightTableField, 10> kWeightTables = {{
    {"provided_abbrev_weights", &DecisionWeights::provided_abbrev_weights},
    {"learned_abbrev_weights", &DecisionWeights::learned_abbrev_weights},
    {"capital_weights", &DecisionWeights::capital_weights},
    {"colloc_weights", &DecisionWeights::colloc_weights},
    {"starter_weights", &DecisionWeights::starter_weights},
    {"lowercase_next_weights", &DecisionWeights::lowercase_next_weights},
    {"starter_ratio_multipliers", &DecisionWeights::starter_ratio_multipliers},
    {"ortho_positive_weights", &DecisionWeights::ortho_positive_weights},
    {"ortho_negative_weights", &DecisionWeights::ortho_negative_weights},
    {"break_thresholds", &DecisionWeights::break_thresholds},
}};

DecisionWeights default_decision_weights();

// The level of a precision/recall balance: clamped to [0, 1], times 10,
// rounded half away from zero; NaN gives level 0.
size_t balance_level(double balance) noexcept;

// The table's entry at the level, the last entry for a level beyond a short
// table, and 0.0 for an empty table (a loaded model may hold one).
inline double weight_at_level(const std::vector<double>& table, size_t level) noexcept {
    if (table.empty()) return 0.0;
    return table[level < table.size() ? level : table.size() - 1];
}
inline double weight_at_balance(const std::vector<double>& table, double balance) noexcept {
    return weight_at_level(table, balance_level(balance));
}

// The model. Keys are types (lower-cased token texts, or "##number##");
// abbreviation and statistics keys are types without their final period.
// Nothing here normalises or validates keys.
//
// Three read-only lookup copies (of the keys of abbrev_types, of collocations
// and of sent_starters) hold exactly the members of their primaries while
// present; the membership tests use a present copy and the primary otherwise.
// Change those three primaries only through the add_* members, which drop the
// copy they would make stale; rebuild_lookups() makes all three anew.
struct Parameters {
    StringMap<AbbreviationType> abbrev_types;
    StringPairSet collocations;
    StringSet sent_starters;
    StringMap<uint32_t> ortho_context;
    StringMap<TokenStats> token_stats;
    uint32_t total_period_tokens = 0;
    uint32_t total_tokens = 0;
    DecisionWeights decision_weights = default_decision_weights();

    std::shared_ptr<const StringSet> abbrev_lookup;
    std::shared_ptr<const StringPairSet> collocation_lookup;
    std::shared_ptr<const StringSet> starter_lookup;

    bool is_abbreviation(std::string_view type) const;
    bool is_collocation(std::string_view first, std::string_view second) const;
    bool is_sent_starter(std::string_view type) const;

    void rebuild_lookups();

    // A new entry replaces an existing one of the same key.
    void add_abbreviation(std::string type, AbbreviationType entry);
    void add_collocation(std::string first, std::string second);
    void add_sent_starter(std::string type);
};

// The shared, immutable form that tokenizers and Python objects hold.
using SharedParameters = std::shared_ptr<const Parameters>;

// All maps and sets empty, both totals 0, the default weight tables, no
// lookup copies.
Parameters empty_parameters();

}  // namespace vesk::core::punkt
