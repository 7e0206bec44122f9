// String measures: edit distances, Jaro and Jaro-Winkler, Sørensen-Dice,
// longest common subsequence and substring, count profiles of character
// n-grams and of tokens, and the Soundex and Metaphone codes; the dispatch of
// a measure by its name; prepared operands, one side of a measure
// preprocessed once and scored against many others; and the batches built on
// them: many pairs scored in turn, choices ranked against one query, and the
// pairs of two lists of texts that reach a score.
//
// Every length, position and denominator counts Unicode scalar values of the
// UTF-8 texts, never bytes. Everything here is pure and reentrant: results
// depend only on the arguments, and any number of threads may score at once
// (one PreparedOperand included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/fields.hpp"

namespace vesk::core::similarity {

namespace detail {
struct PreparedState;
}

// ------------------------------------------------------------------ results

// Edit family: distance d (a whole count), normalized d / D (0 when D is 0),
// similarity 1 - normalized. Similarity family: similarity s, distance and
// normalized 1 - s.
struct SimilarityResult {
    double distance = 0;
    double normalized = 0;
    double similarity = 0;

    static SimilarityResult edit(uint64_t d, uint64_t denominator) noexcept;
    static SimilarityResult of_similarity(double s) noexcept { return {1.0 - s, 1.0 - s, s}; }
};

// The options a named measure may read; each measure reads only its own.
struct SimilarityConfig {
    uint64_t n = 2;              // n-gram size of the character and token n-gram measures
    double prefix_weight = 0.1;  // scaling factor of Jaro-Winkler
    bool lowercase = false;      // lower-case the tokens of the token measures
};
VESK_FIELDS(SimilarityConfig, n, prefix_weight, lowercase)

// A measure refuses, as Error(Value) with these texts: options out of range
// ("parameter out of range: prefix_weight must be in [0.0, 0.25], got
// {p}"; "window size must be non-zero" for an n-gram measure with n = 0),
// checked before any text is read; and Hamming over texts of different
// lengths ("strings must be equal length (got {a} and {b})"). Where many
// pairs are scored at once, a pair Hamming cannot score is no error: it has
// no result (std::nullopt), and the batch says what it makes of that.

// ---------------------------------------------------------- pairwise measures

uint64_t levenshtein_distance(std::string_view a, std::string_view b);
// Optimal string alignment: adjacent transpositions, no substring edited twice.
uint64_t osa_distance(std::string_view a, std::string_view b);
// The unrestricted distance: characters may be edited again after a transposition.
uint64_t damerau_levenshtein_distance(std::string_view a, std::string_view b);
// Edit family over chars(a); texts of different lengths are refused.
SimilarityResult hamming(std::string_view a, std::string_view b);
// The same over two texts given as their code points, of one length (an
// internal fault otherwise): the result hamming() gives for their UTF-8.
SimilarityResult hamming_code_points(std::span<const char32_t> a, std::span<const char32_t> b);
// Whether two texts, given as UTF-8, are compared faster by
// hamming_code_points (once their code points are at hand, when they have one
// length and are not both ASCII) than by hamming(): not short texts, whose
// widening costs more than it saves, nor texts of up to a few thousand bytes
// that begin or end alike (copies with edits, which hamming() passes through
// in 16-byte steps over their equal runs), nor very long ones, whose code
// points would take much memory. Inline: it is asked on every call.
inline bool hamming_prefers_code_points(std::string_view a, std::string_view b) noexcept {
    constexpr size_t kShortest = 64, kAlike = 2048, kLongest = size_t{1} << 20;  // bytes of each text
    constexpr size_t kEnd = 16;                                                  // bytes compared at either end
    if (a.size() < kShortest || b.size() < kShortest || a.size() > kLongest || b.size() > kLongest) return false;
    if (a.size() >= kAlike && b.size() >= kAlike) return true;
    return std::memcmp(a.data(), b.data(), kEnd) != 0 &&
           std::memcmp(a.data() + a.size() - kEnd, b.data() + b.size() - kEnd, kEnd) != 0;
}

uint64_t lcs_len(std::string_view a, std::string_view b);
uint64_t longest_common_substring_len(std::string_view a, std::string_view b);
double jaro(std::string_view a, std::string_view b);
// Refused unless 0 <= prefix_weight <= 0.25, before anything else.
double jaro_winkler(std::string_view a, std::string_view b, double prefix_weight);
// Over character bigrams, after removing every White_Space character.
double sorensen_dice(std::string_view a, std::string_view b);

// The count-profile measures (multisets of character n-grams, of tokens or of
// token n-grams, compared by cosine, Jaccard or the overlap coefficient) are
// reached through `measure` and `PreparedOperand` below.

// --------------------------------------------------------------- phonetic

// Four characters: an upper-case letter and three digits, or "0000".
std::string soundex_code(std::string_view text);
// 0 to 7 characters from B F H J K L M N P R S T W X Y 0, and a leading vowel.
std::string metaphone_code(std::string_view text);
// Positions 0 to 3 that agree, times 0.25.
double soundex_similarity(std::string_view a, std::string_view b);
// Agreeing positions over the longer code; both codes empty gives 1.0.
double metaphone_similarity(std::string_view a, std::string_view b);

// --------------------------------------------------------------- dispatch

enum class Algorithm : uint8_t {
    Levenshtein,
    Osa,
    DamerauLevenshtein,
    Hamming,
    Lcs,
    LongestCommonSubstring,
    Jaro,
    JaroWinkler,
    SorensenDice,
    NgramJaccard,
    NgramCosine,
    NgramOverlap,
    TokenJaccard,
    TokenNgramJaccard,
    TokenNgramCosine,
    TokenNgramOverlap,
    Soundex,
    Metaphone,
};

// The 20 names the measures go by: lower case, words joined by hyphens; two
// measures have two names each.
struct NamedAlgorithm {
    std::string_view name;
    Algorithm algorithm;
};
inline constexpr NamedAlgorithm kAlgorithmNames[] = {
    {"levenshtein", Algorithm::Levenshtein},
    {"osa", Algorithm::Osa},
    {"damerau", Algorithm::DamerauLevenshtein},
    {"damerau-levenshtein", Algorithm::DamerauLevenshtein},
    {"hamming", Algorithm::Hamming},
    {"lcs", Algorithm::Lcs},
    {"longest-common-substring", Algorithm::LongestCommonSubstring},
    {"jaro", Algorithm::Jaro},
    {"jaro-winkler", Algorithm::JaroWinkler},
    {"dice", Algorithm::SorensenDice},
    {"sorensen-dice", Algorithm::SorensenDice},
    {"ngram-jaccard", Algorithm::NgramJaccard},
    {"ngram-cosine", Algorithm::NgramCosine},
    {"ngram-overlap", Algorithm::NgramOverlap},
    {"token-jaccard", Algorithm::TokenJaccard},
    {"token-ngram-jaccard", Algorithm::TokenNgramJaccard},
    {"token-ngram-cosine", Algorithm::TokenNgramCosine},
    {"token-ngram-overlap", Algorithm::TokenNgramOverlap},
    {"soundex", Algorithm::Soundex},
    {"metaphone", Algorithm::Metaphone},
};

// The measure of one of those names, matched byte for byte; nothing for any
// other name.
std::optional<Algorithm> algorithm_from_name(std::string_view name);

// "unknown algorithm: {name}"
std::string unknown_algorithm_text(std::string_view name);

// One measure on one pair, a always the first text of the measure; what the
// measure refuses is Error(Value, its text).
SimilarityResult measure(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b);

// The measure of a name on one pair; an unknown name is Error(Value,
// unknown_algorithm_text(name)), and what the measure refuses is as above.
SimilarityResult compare_by_algorithm(std::string_view name, std::string_view a, std::string_view b,
                                      const SimilarityConfig& config);

// The first text of a measure prepared once (its code points decoded, its
// bit masks, profile or code built), to be scored against many second texts:
// compare(b) gives exactly what measure(algorithm, config, a, b) gives, or
// nothing where that refuses the pair. Options the measure refuses are
// Error(Value) when preparing. Keeps a view of `a`: the caller keeps the
// text alive. compare is const and may run on any number of threads at once.
class PreparedOperand {
  public:
    PreparedOperand(Algorithm algorithm, const SimilarityConfig& config, std::string_view a);
    ~PreparedOperand();
    PreparedOperand(PreparedOperand&&) noexcept;
    PreparedOperand& operator=(PreparedOperand&&) noexcept;

    std::optional<SimilarityResult> compare(std::string_view b) const;
    Algorithm algorithm() const noexcept { return algorithm_; }

  private:
    Algorithm algorithm_;
    std::unique_ptr<detail::PreparedState> state_;
};

// ------------------------------------------------------------------ batches

// The measure of a name once it has scored two empty texts, which every
// batch does before its first real pair: a name outside the table, or options
// the measure refuses (a prefix weight out of range, n = 0 for a window
// measure), are Error(Value) as compare_by_algorithm gives it.
Algorithm probe_algorithm(std::string_view name, const SimilarityConfig& config);

// The measure of a name on every pair (first text first), in pair order. The
// first pair the measure refuses ends the batch with Error(Value, its text);
// the name is first looked at with the first pair, so no pairs is no error.
std::vector<SimilarityResult> compare_batch(std::span<const std::pair<std::string_view, std::string_view>> pairs,
                                            std::string_view algorithm, const SimilarityConfig& config);

enum class RankOrder : uint8_t {
    MostSimilar,   // similarity descending; a threshold keeps s >= t
    LeastSimilar,  // similarity ascending; a threshold keeps s <= t
};

struct RankedChoice {
    uint64_t index = 0;  // into the choices
    double similarity = 0;
};

// The at most k choices ranked against the query (always the first text),
// best first in `order`; equal similarities (0.0 and -0.0 included) keep
// the order of the choices. Choices the measure refuses (Hamming over
// different lengths) are left out, and so is every choice on the wrong side
// of `threshold` (all of them for a NaN threshold). No choices or k = 0 gives
// nothing without looking at the name; otherwise the measure is first tried
// on two empty texts, whose refusal (an unknown name, a parameter out of
// range) is Error(Value, its text). The query is prepared once; 64 choices or
// more are scored on the worker pool, with the same result.
std::vector<RankedChoice> rank_choices(std::string_view query, std::span<const std::string_view> choices,
                                       std::string_view algorithm, uint64_t k, std::optional<double> threshold,
                                       RankOrder order, const SimilarityConfig& config);

// A right text of a row of pair scores, and its score against the row's
// left text.
struct ColumnScore {
    uint64_t column = 0;
    float score = 0;
};

// The pairs of a left and a right text whose score is at least a threshold,
// where a pair's score is its similarity (the left text first) rounded to
// single precision, or 0 when the measure refuses the pair (Hamming over
// different lengths); with a NaN threshold no pair. A row lists the right
// texts of one left text in increasing order. The result is that of scoring
// every pair in turn: each text is prepared once, when the scorer is made
// (the n-gram, token, Sørensen-Dice and phonetic measures prepare both
// sides, in one key space; the others the left text of each row as the row
// is scored), and the Jaccard measures skip the pairs that provably score
// below a positive threshold. Options the measure refuses on two empty texts
// are Error(Value, the measure's text), before anything is prepared. Keeps
// views of the texts: the caller keeps them alive.
class PairScorer {
  public:
    PairScorer(Algorithm algorithm, const SimilarityConfig& config, std::span<const std::string_view> left,
               std::span<const std::string_view> right, float threshold);
    ~PairScorer();
    PairScorer(PairScorer&&) noexcept;
    PairScorer& operator=(PairScorer&&) noexcept;

    // Every row, scored on the worker pool. `keep`, when given, is called
    // with each row (its left index and its pairs) as soon as the row is
    // complete, on the thread that scored it, and may replace the row by the
    // part of it the caller needs: the rows of all pairs are then never held
    // at once. A `floor` above the threshold keeps only the pairs scoring at
    // least that too.
    using RowKeep = std::function<void(size_t left, std::vector<ColumnScore>& row)>;
    std::vector<std::vector<ColumnScore>> rows(const RowKeep& keep = {},
                                               float floor = -std::numeric_limits<float>::infinity()) const;

    // The row of one left text among the right texts whose flag in `gone`
    // (one per right text, or none: all of them) is clear, on this thread;
    // `floor` as for rows.
    std::vector<ColumnScore> row(size_t left, std::span<const uint8_t> gone,
                                 float floor = -std::numeric_limits<float>::infinity()) const;

    // Whether rows above a floor read fewer pairs than rows at the
    // threshold (the Jaccard measures); otherwise every pair is scored
    // whatever the floor.
    bool skips_below_floor() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vesk::core::similarity
