// The trainer: counts over training text, and the abbreviations,
// collocations and sentence starters derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/hash_tables.hpp"
#include "core/base/string_map.hpp"
#include "core/punkt/parameters.hpp"

namespace vesk::core::punkt {

// Owned copies of lookup keys, for the first insertion of a key.
inline std::string owned_key(std::string_view s) { return std::string(s); }
inline StringPair owned_key(StringPairView p) { return StringPair(p.first, p.second); }

// A frequency distribution: a count per key and `total`, the sum of all
// counts. Lookups take views, so counting a key that is already present
// allocates nothing.
template <class Key, class View, class Hash, class Eq>
struct FreqDist {
    HashMap<Key, uint64_t, Hash, Eq> counts;
    uint64_t total = 0;

    // Adds n to the key's count and to the total (n increments at once).
    void add(View key, uint64_t n) {
        auto it = counts.find(key);
        if (it == counts.end()) it = counts.emplace(owned_key(key), 0).first;
        it->second += n;
        total += n;
    }
    uint64_t count(View key) const {
        auto it = counts.find(key);
        return it == counts.end() ? 0 : it->second;
    }
};
using TypeFreqDist = FreqDist<std::string, std::string_view, StringHash, StringEq>;
using PairFreqDist = FreqDist<StringPair, StringPairView, StringPairHash, StringPairEq>;

// The log-likelihood ratio that `cab` of the `cb` occurrences of a second
// word follow a first word seen `ca` times among `n` tokens, against the
// second word's share of all tokens. 0 when ca or n is 0.
double collocation_log_likelihood(uint64_t ca, uint64_t cb, uint64_t cab, uint64_t n) noexcept;

// How strongly the period-final share of a type, seen `with` times with and
// `without` times without its final period, exceeds the share `periods` / `n`
// of all tokens, weighted by the type's shape: shorter, more dotted types that
// rarely appear without their period score higher. `type` is without its
// final period.
double abbreviation_score(std::string_view type, uint64_t with, uint64_t without, uint64_t periods,
                          uint64_t n) noexcept;

// The confidence of a learned abbreviation: the share of its period-final
// occurrences, halved when it was seen fewer than 10 times.
double abbreviation_confidence(uint64_t with, uint64_t without, double score) noexcept;

// Records a learned abbreviation (lower-cased) with its counts, score and
// confidence, replacing a learned one of the same type; a provided entry
// stays as it is.
void add_learned_abbreviation(Parameters& params, std::string_view type, uint64_t with, uint64_t without, double score);

// The tokens of one training call with their types interned: each distinct
// type is stored and hashed once per call, the passes count in arrays indexed
// by type, and each pass adds its counts to the trainer's maps once per type
// rather than once per token. The tokens are those of annotate_tokens.
struct TrainingTokens {
    struct Item {
        uint32_t type = 0;  // index into `types`
        uint8_t gap = 1;
        bool paragraph_start = false;
        bool line_start = false;
        bool line_end = false;
        bool sentbreak = false;  // set by the first pass
        bool abbr = false;       // set by the first pass
        bool ellipsis = false;
        bool period_final = false;
        bool semicolon_final = false;
        bool sentence_end_punct = false;
        bool first_upper = false;
        bool first_lower = false;
        bool alphanumeric = false;  // the text holds a letter or a digit
    };
    std::vector<std::string> types;  // distinct strings: the tokens' types and their keys
    std::vector<uint32_t> keys;      // per type: the index of the type without its final period
    std::vector<Item> items;

    std::string_view type(const Item& t) const noexcept { return types[t.type]; }
    uint32_t key(const Item& t) const noexcept { return keys[t.type]; }
};

// The tokens of a training text: those of annotate_tokens, with their types
// interned.
TrainingTokens annotate_training_tokens(std::string_view text);

// The settings of training, by name.
struct TrainerOptions {
    std::vector<std::string> always_abbreviations{"..."};  // re-learned after every count
    double abbrev_threshold = 0.1;
    double colloc_threshold = 5.0;
    double starter_threshold = 25.0;
    double min_colloc_freq_ratio = 0.00001;
    size_t max_abbrev_len = 9;  // bytes, final period included
    double abbrev_period_ratio = 0.25;
    double min_starter_freq_ratio = 0.00005;
    bool starter_filter = true;
};

// Whether a training call reports its progress on the process's standard
// error stream.
enum class Verbosity : uint8_t { Quiet, Report };

// What training learns a model from. Every call adds to what earlier calls
// left: nothing here is ever reset, so one-shot and incremental training may
// be mixed and each derivation reads everything counted so far.
//
// The 32-bit counts of the model (the totals and every TokenStats count) stop
// at 4,294,967,295 instead of wrapping: a wrapped total would turn the
// period share of the abbreviation evidence into nonsense.
struct Trainer {
    TrainerOptions options;
    Parameters params = empty_parameters();

    TypeFreqDist type_counts;     // every token's type, final period included
    PairFreqDist pair_counts;     // collocation candidates
    TypeFreqDist starter_counts;  // sentence-starter candidates
    uint64_t period_token_count = 0;
    uint64_t break_count = 0;

    Trainer() = default;
    explicit Trainer(TrainerOptions options) : options(std::move(options)) {}

    // Records provided abbreviations: each string without one final "." and
    // lower-cased, stamped with the model's token total. They replace any
    // entry of the same type, and training never replaces them.
    void add_provided_abbreviations(const std::vector<std::string>& abbreviations, std::string_view source);

    // One-shot training: counts the text, derives everything, and returns a
    // copy of the model (lookup copies rebuilt and shared with the trainer's).
    SharedParameters train(std::string_view text, Verbosity verbosity);

    // Incremental training: counts one chunk without deriving abbreviations,
    // collocations or starters.
    void train_incremental(std::string_view text);

    // Derives from everything counted so far and returns a copy of the model.
    SharedParameters finalize(Verbosity verbosity);

    // The passes of one training call, in the order they run.
    void count_tokens(const TrainingTokens& tokens);
    void find_abbreviations();
    void first_pass(TrainingTokens& tokens);
    void collect_ortho_context(const TrainingTokens& tokens);
    void count_candidates_one_shot(const TrainingTokens& tokens);
    void count_candidates_incremental(const TrainingTokens& tokens);
    void find_collocations();
    void find_starters_one_shot();
    void find_starters_final();

  private:
    SharedParameters finish(Verbosity verbosity);
};

}  // namespace vesk::core::punkt
