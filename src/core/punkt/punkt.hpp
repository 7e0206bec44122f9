// The Punkt sentence model: the parameter record with its decision weights,
// the annotated tokens the model is applied to, the sentence-break decision,
// and the model's JSON text, its gzip file form and the embedded default.
//
// A parameter set handed to a tokenizer or to Python is immutable and shared
// (SharedParameters); everything here only reads it, so any number of threads
// may use one set at once. Only a trainer owns a mutable set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"
#include "core/base/string_map.hpp"

// ------------------------------------------------------------ the parameter model

namespace vesk::core::punkt {

using core::StringMap;
using core::StringSet;

using StringPair = std::pair<std::string, std::string>;
using StringPairView = std::pair<std::string_view, std::string_view>;

struct StringPairHash {
    using is_transparent = void;
    size_t operator()(StringPairView p) const noexcept { return absl::Hash<StringPairView>{}(p); }
    size_t operator()(const StringPair& p) const noexcept { return (*this)(StringPairView(p.first, p.second)); }
};
struct StringPairEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return std::string_view(a.first) == std::string_view(b.first) &&
               std::string_view(a.second) == std::string_view(b.second);
    }
};
using StringPairSet = absl::flat_hash_set<StringPair, StringPairHash, StringPairEq>;

// An abbreviation supplied from a list; training never replaces it.
struct ProvidedAbbrev {
    std::string source;    // where the list came from ("direct" for an in-memory list)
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
    std::vector<double> DecisionWeights::*table;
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

// ------------------------------------------------------------ tokens

namespace vesk::core::punkt {

inline constexpr std::string_view kNumberType = "##number##";

// One annotated token. `text` views the annotated text (or the word given to
// make_token), which must outlive the token.
struct Token {
    std::string_view text;
    std::string type;  // "##number##" or the full lower-case mapping of text
    std::optional<size_t> byte_start;  // set by annotate_tokens
    bool paragraph_start = false;
    bool line_start = false;
    bool sentbreak = false;          // decided later by the tokenizer or the trainer
    bool abbr = false;               // set by the trainer only
    bool ellipsis = false;           // ends with ".." or U+2026
    bool period_final = false;       // ends with "."
    bool semicolon_final = false;    // ends with ";"
    bool sentence_end_punct = false; // ends with ".", "!" or "?"
    bool line_end = false;           // last token of a line that is not the text's last
    bool first_upper = false;        // Uppercase property of the first character
    bool first_lower = false;        // Lowercase property of the first character
    uint8_t gap = 1;                 // spaces after the token; 0 or 2 at a line end

    // The type without one final "." (a type of one byte is kept whole): the
    // key of abbreviations, statistics and collocations.
    std::string_view type_no_period() const noexcept {
        std::string_view t = type;
        return t.size() > 1 && t.back() == '.' ? t.substr(0, t.size() - 1) : t;
    }
};

// The normalised type of a word: "##number##" for ASCII digit strings and for
// letterless texts of number shape, otherwise the full lower-case mapping
// (Final_Sigma included).
std::string token_type(std::string_view word);

// Whole-text match of the number shape: optional '-', optional '.' or ',',
// one decimal digit (Nd), then any run of Nd digits, ',', '.' and '-'.
bool is_number_shape(std::string_view word) noexcept;

// A token of one word: its type, ending flags and first-character case;
// byte_start absent, gap 1.
Token make_token(std::string_view word, bool paragraph_start, bool line_start);

// One word of a line: a maximal run of characters without the White_Space
// property; `gap` counts the U+0020 spaces up to the next word or the line's
// end, saturating at 255.
struct WordMatch {
    std::string_view text;
    size_t start = 0;  // byte offset in the line
    uint8_t gap = 0;
};

std::vector<WordMatch> line_words(std::string_view line);

// A word of a text with what annotation gives it besides what is made from its
// characters: its offset, its place in its line and paragraph, and the
// spacing after it (the fields of the same names in Token).
struct ScannedWord {
    std::string_view text;
    size_t byte_start = 0;
    bool paragraph_start = false;
    bool line_start = false;
    bool line_end = false;
    uint8_t gap = 0;
};

// The words of a text one at a time, in text order, placed as annotate_tokens
// places its tokens, without making their types: sentence splitting needs
// the full token only around sentence-final punctuation. Lines end at LF (one
// CR before it is dropped); a line without words starts a new paragraph.
class WordScanner {
  public:
    explicit WordScanner(std::string_view text) noexcept;

    // The next word, or false after the last one.
    bool next(ScannedWord& w) noexcept;

    struct Line {
        size_t start = 0;
        std::string_view content;  // without LF and one CR before it
        size_t next = 0;           // the offset just past the terminator
    };

  private:
    std::string_view text_;
    Line line_, next_;
    bool has_line_ = false;
    bool has_next_ = false;
    size_t pos_ = 0;              // in line_.content
    bool words_in_line_ = false;  // a word of line_ was given out
    bool paragraph_ = true;       // the next line's first word starts a paragraph
};

// The token of a scanned word: make_token, then its offset, ellipsis flag,
// line end and gap.
Token annotate_word(const ScannedWord& w);

// Every token of a text with byte offsets, line and paragraph positions and
// spacing.
std::vector<Token> annotate_tokens(std::string_view text);

}  // namespace vesk::core::punkt

// ------------------------------------------------------------ the break decision

namespace vesk::core::punkt {

// The six terms of evidence for a break after a token, positive for a break
// and negative against it, and the threshold their sum must reach.
struct BreakEvidence {
    double abbreviation = 0;  // the token is a known or likely abbreviation
    double collocation = 0;   // the pair is a known or frequent collocation
    double next_case = 0;     // case of the next word's first character
    double starter = 0;       // the next word often starts sentences
    double orthography = 0;   // where the token's type was seen in which case
    double position = 0;      // spacing after the token
    double threshold = 0;

    // Summed in this order; a NaN sum never reaches the threshold.
    double sum() const noexcept { return abbreviation + collocation + next_case + starter + orthography + position; }
    bool breaks() const noexcept { return sum() >= threshold; }
};

// The evidence for a break after `t` followed by `next`, at a precision/recall
// balance already clamped to [0, 1] or NaN.
BreakEvidence break_evidence(const Parameters& params, const Token& t, const Token& next, double balance);

// Whether a sentence ends after `t`, followed by `next` (null for the last
// token): the hard rules (";" at a line end breaks; no ".", "!" or "?" does
// not; the last token does), then the evidence. Callers decide tokens with
// `ellipsis` themselves (never a break).
bool decide_break(const Parameters& params, const Token& t, const Token* next, double balance);

// The position evidence of the decision, from the spacing after `t`.
double whitespace_break_score(const Token& t, double balance) noexcept;

}  // namespace vesk::core::punkt

// ------------------------------------------------------------ model files

namespace vesk::core::punkt {

// The model as compact JSON: fixed key orders, map and set entries in hash
// order, floats in their shortest round-trip form (non-finite ones as null).
std::string to_json(const Parameters& params);

// Reads a whole JSON document (objects or their array forms) straight into a
// new parameter set and builds its lookup copies. Failures are Error(Value,
// "<description> at line L column C"); the column counts the characters of
// the line up to and including the one where the fault was found (0 for a
// fault at the very start of a line, such as the end of an empty text).
Parameters from_json(std::string_view text);

// Reads one JSON array of strings (whitespace around it allowed, nothing
// after it), with the reader's error texts.
std::vector<std::string> string_list_from_json(std::string_view text);

// Writes the `.npkt.gz` form: one gzip member of the JSON text, written to a
// temporary file and renamed over `path`. Failures are Error(OS, text).
void save_model(const std::string& path, const Parameters& params);

// Reads a `.npkt.gz` file: at most `max_load_bytes` are read and at most
// `max_decompressed_bytes` inflated. Every failure (file, gzip, UTF-8, JSON)
// is Error(OS, text).
Parameters load_model(const std::string& path, uint64_t max_load_bytes, uint64_t max_decompressed_bytes);

// Reads an abbreviation list: the file at `path` (at most `max_load_bytes`),
// UTF-8, one JSON array of strings. Every failure is Error(OS, text).
std::vector<std::string> read_abbreviation_list(const std::string& path, uint64_t max_load_bytes);

// Decodes the model embedded in the library, anew on every call.
Parameters decode_embedded_model();

// The embedded model, decoded once per process and shared by every caller.
// A parameter set never changes once shared, so handing out the same one is
// indistinguishable from decoding it anew, and the model's megabytes of JSON
// are parsed once instead of on every request.
SharedParameters embedded_model();

// The embedded gzip member as it is stored.
std::string_view embedded_model_bytes() noexcept;

}  // namespace vesk::core::punkt

// ------------------------------------------------------------ the sentence tokenizer

namespace vesk::core::punkt {

// A sentence tokenizer: a shared, immutable parameter set and the stored
// precision/recall balance, from 0.0 (break readily: recall) to 1.0 (break
// only on strong evidence: precision), or NaN. Every function below only reads
// it, so any number of threads may use one tokenizer at once.
struct Tokenizer {
    SharedParameters params;
    double balance = 0.5;
};

// Balances are clamped, never refused: below 0 gives 0, above 1 gives 1, NaN
// stays NaN.
inline double clamp_balance(double b) noexcept { return b < 0.0 ? 0.0 : b > 1.0 ? 1.0 : b; }

// A tokenizer over `params` with balance 0.5.
Tokenizer tokenizer_new(SharedParameters params);

// A tokenizer over the embedded default model (embedded_model(): decoded once
// per process, shared).
Tokenizer tokenizer_default_embedded();

// Strings laid end to end in one buffer: string i is chars[ends[i-1], ends[i])
// (from 0 for the first). A long text's sentences cost two allocations, not
// one each.
struct StringList {
    std::string chars;
    std::vector<size_t> ends;

    size_t size() const noexcept { return ends.size(); }
    bool empty() const noexcept { return ends.empty(); }
    std::string_view operator[](size_t i) const noexcept {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars).substr(begin, ends[i] - begin);
    }
    void push_back(std::string_view s) {
        chars += s;
        ends.push_back(chars.size());
    }
    bool operator==(const StringList&) const = default;
};

// Paragraphs as lists of sentences: paragraph j holds the sentences
// [ends[j-1], ends[j]) (from 0 for the first) of `sentences`.
struct ParagraphList {
    StringList sentences;
    std::vector<size_t> ends;

    size_t size() const noexcept { return ends.size(); }
    size_t first_sentence(size_t j) const noexcept { return j == 0 ? 0 : ends[j - 1]; }
    bool operator==(const ParagraphList&) const = default;
};

// A byte range [start, end) of a text.
struct ByteSpan {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const ByteSpan&) const = default;
};

// Decides every token in text order: a token with `ellipsis` never breaks
// without a decision; each other one gets decide_break with the next token as
// annotated (none for the last).
void mark_breaks(const Parameters& params, std::vector<Token>& tokens, double balance);

// The sentences of decided tokens: the texts of each sentence joined by one
// space, so no sentence is empty and any whitespace inside one, line feeds
// included, becomes one space.
StringList sentences(const std::vector<Token>& tokens);

// The sentences of a text at `balance` (tokenize uses the stored one). An
// empty or all-whitespace text has none.
StringList tokenize_with_balance(const Tokenizer& tokenizer, std::string_view text, double balance);
StringList tokenize(const Tokenizer& tokenizer, std::string_view text);

// tokenize(...).size(), without building the sentences.
size_t count_sentences(const Tokenizer& tokenizer, std::string_view text);

// The byte spans of the sentences in text order: the first starts at byte 0
// (leading whitespace included), every later one at its first token; a span
// closed by a break ends right after the break token, and an unfinished last
// sentence runs to the end of the text (trailing whitespace included). The
// whitespace between two sentences lies outside both. No tokens, no spans.
std::vector<ByteSpan> sentence_spans(const Tokenizer& tokenizer, std::string_view text, double balance);

// Sentences grouped into paragraphs: a paragraph ends at a sentence break
// followed by a blank line, or before a token that starts a paragraph. A blank
// line after a token that does not break separates nothing.
ParagraphList paragraphs(const Tokenizer& tokenizer, std::string_view text, double balance);

// The paragraphs, each one string of its sentences joined by one space.
StringList paragraphs_flat(const Tokenizer& tokenizer, std::string_view text, double balance);

}  // namespace vesk::core::punkt

// ------------------------------------------------------------ segments

namespace vesk::core::punkt {

// A piece of a text: byte offsets on character boundaries, end exclusive.
// Lists of segments are in text order and never overlap.
struct Segment {
    size_t start = 0;
    size_t end = 0;
    double confidence = 0;  // 1.0 for lines, 0.9 for sentences and paragraphs
    bool operator==(const Segment&) const = default;
};

inline constexpr double kLineConfidence = 1.0;
inline constexpr double kSentenceConfidence = 0.9;

// Codes of segment_by_granularity; every code from 3 on is a simple paragraph.
inline constexpr uint8_t kGranularitySentence = 0;
inline constexpr uint8_t kGranularityParagraph = 1;
inline constexpr uint8_t kGranularityLine = 2;
inline constexpr uint8_t kGranularityParagraphSimple = 3;

// Lines ended by LF, CR LF (one terminator) or a lone CR, without their
// terminators. Two terminators in a row give an empty line between them; a
// text that ends with a terminator has no empty last line.
std::vector<Segment> segment_lines(std::string_view text);

// The tokenizer's sentence spans at its stored balance.
std::vector<Segment> segment_sentences(std::string_view text, const Tokenizer& tokenizer);

// Consecutive sentences (at the tokenizer's stored balance) joined into one
// paragraph until the gap between two holds at least two line feeds (carriage
// returns do not count); a paragraph runs from its first sentence's start to
// its last sentence's end. A text without sentences gives nothing.
std::vector<Segment> segment_paragraphs(std::string_view text, const Tokenizer& tokenizer);

// Runs of non-blank lines separated by one or more blank lines, without
// looking at sentences: each from its first line's first byte (indentation
// kept) to its last non-whitespace character.
std::vector<Segment> segment_paragraphs_simple(std::string_view text);

// The rule of a granularity code. Sentences and paragraphs use `tokenizer`,
// or without one a tokenizer over the embedded default model made for this
// call; lines and simple paragraphs never use one.
std::vector<Segment> segment_by_granularity(std::string_view text, uint8_t granularity, const Tokenizer* tokenizer);

}  // namespace vesk::core::punkt

// ------------------------------------------------------------ the trainer

namespace vesk::core::punkt {

// Owned copies of lookup keys, for the first insertion of a key.
inline std::string owned_key(std::string_view s) { return std::string(s); }
inline StringPair owned_key(StringPairView p) { return StringPair(p.first, p.second); }

// A frequency distribution: a count per key and `total`, the sum of all
// counts. Lookups take views, so counting a key that is already present
// allocates nothing.
template <class Key, class View, class Hash, class Eq>
struct FreqDist {
    absl::flat_hash_map<Key, uint64_t, Hash, Eq> counts;
    uint64_t total = 0;

    // Adds n to the key's count and to the total (n increments at once).
    void add(View key, uint64_t n) {
        auto it = counts.find(key);
        if (it == counts.end()) it = counts.emplace(owned_key(key), 0).first;
        it->second += n;
        total += n;
    }
    void increment(View key) { add(key, 1); }
    uint64_t count(View key) const {
        auto it = counts.find(key);
        return it == counts.end() ? 0 : it->second;
    }
};
using TypeFreqDist = FreqDist<std::string, std::string_view, StringHash, StringEq>;
using PairFreqDist = FreqDist<StringPair, StringPairView, StringPairHash, StringPairEq>;

// What training learns a model from. Every call adds to what earlier calls
// left: nothing here is ever reset, so one-shot and incremental training may
// be mixed and each derivation reads everything counted so far.
//
// The 32-bit counts of the model (the totals and every TokenStats count) stop
// at 4,294,967,295 instead of wrapping: a wrapped total would turn the
// period share of the abbreviation evidence into nonsense.
struct Trainer {
    Parameters params = empty_parameters();
    std::vector<std::string> always_abbreviations{"..."};  // re-learned after every count
    double abbrev_threshold = 0.1;
    double colloc_threshold = 5.0;
    double starter_threshold = 25.0;
    double min_colloc_freq_ratio = 0.00001;
    size_t max_abbrev_len = 9;  // bytes, final period included
    double abbrev_period_ratio = 0.25;
    double min_starter_freq_ratio = 0.00005;
    bool starter_filter = true;

    TypeFreqDist type_counts;    // every token's type, final period included
    PairFreqDist pair_counts;    // collocation candidates
    TypeFreqDist starter_counts; // sentence-starter candidates
    uint64_t period_token_count = 0;
    uint64_t break_count = 0;
};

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
void add_learned_abbreviation(Parameters& params, std::string_view type, uint64_t with, uint64_t without,
                              double score);

// Records provided abbreviations: each string without one final "." and
// lower-cased, stamped with the model's token total. They replace any entry
// of the same type, and training never replaces them.
void trainer_add_provided_abbreviations(Trainer& trainer, const std::vector<std::string>& abbreviations,
                                        std::string_view source);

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

// The passes of one training call, in the order they run.
TrainingTokens trainer_annotate_tokens(std::string_view text);
void trainer_count_tokens(Trainer& trainer, const TrainingTokens& tokens);
void trainer_find_abbreviations(Trainer& trainer);
void trainer_first_pass(Trainer& trainer, TrainingTokens& tokens);
void trainer_collect_ortho_context(Trainer& trainer, const TrainingTokens& tokens);
void trainer_count_candidates_one_shot(Trainer& trainer, const TrainingTokens& tokens);
void trainer_count_candidates_incremental(Trainer& trainer, const TrainingTokens& tokens);
void trainer_find_collocations(Trainer& trainer);
void trainer_find_starters_one_shot(Trainer& trainer);
void trainer_find_starters_final(Trainer& trainer);

// One-shot training: counts the text, derives everything, and returns a copy
// of the model (lookup copies rebuilt and shared with the trainer's). With
// `verbose`, a report goes to the process's standard error stream.
SharedParameters trainer_train(Trainer& trainer, std::string_view text, bool verbose);

// Incremental training: counts one chunk without deriving abbreviations,
// collocations or starters.
void trainer_train_incremental(Trainer& trainer, std::string_view text);

// Derives from everything counted so far and returns a copy of the model.
SharedParameters trainer_finalize(Trainer& trainer, bool verbose);

}  // namespace vesk::core::punkt
