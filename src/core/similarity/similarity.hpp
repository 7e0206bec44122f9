// String measures: edit distances, Jaro and Jaro-Winkler, Sørensen-Dice,
// longest common subsequence and substring, count profiles of character
// n-grams and of tokens, and the Soundex and Metaphone codes; the dispatch of
// a measure by its name; and prepared operands, one side of a measure
// preprocessed once and scored against many others.
//
// Every length, position and denominator counts Unicode scalar values of the
// UTF-8 texts, never bytes. Everything here is pure and reentrant: results
// depend only on the arguments, and any number of threads may score at once
// (one PreparedOperand included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
    uint64_t n = 2;             // n-gram size of the character and token n-gram measures
    double prefix_weight = 0.1;  // scaling factor of Jaro-Winkler
    bool lowercase = false;      // lower-case the tokens of the token measures
};

// Why a measure gave no result.
struct AlgorithmError {
    enum class Kind : uint8_t {
        None,
        LengthMismatch,       // Hamming over texts of different lengths
        ParameterOutOfRange,  // `parameter` says which and why
        ZeroWindow,           // an n-gram measure with n = 0
    };
    Kind kind = Kind::None;
    uint64_t a_chars = 0, b_chars = 0;  // LengthMismatch
    std::string parameter;              // ParameterOutOfRange

    explicit operator bool() const noexcept { return kind != Kind::None; }
    // "strings must be equal length (got {a} and {b})", "parameter out of
    // range: {parameter}", "window size must be non-zero".
    std::string text() const;
};

// A result, or the error that stands in its place.
struct Outcome {
    SimilarityResult result;
    AlgorithmError error;

    bool ok() const noexcept { return !error; }
};

// ---------------------------------------------------------- pairwise measures

uint64_t levenshtein_distance(std::string_view a, std::string_view b);
// Optimal string alignment: adjacent transpositions, no substring edited twice.
uint64_t osa_distance(std::string_view a, std::string_view b);
// The unrestricted distance: characters may be edited again after a transposition.
uint64_t damerau_levenshtein_distance(std::string_view a, std::string_view b);
// Edit family over chars(a); LengthMismatch when the lengths differ.
Outcome hamming(std::string_view a, std::string_view b);
uint64_t lcs_len(std::string_view a, std::string_view b);
uint64_t longest_common_substring_len(std::string_view a, std::string_view b);
double jaro(std::string_view a, std::string_view b);
// ParameterOutOfRange unless 0 <= prefix_weight <= 0.25; checked before anything else.
Outcome jaro_winkler(std::string_view a, std::string_view b, double prefix_weight);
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

// The measure of one of the 20 names ("levenshtein", "jaro-winkler",
// "damerau" and "damerau-levenshtein", "dice" and "sorensen-dice", ...),
// matched byte for byte; nothing for any other name.
std::optional<Algorithm> algorithm_from_name(std::string_view name);

// "unknown algorithm: {name}"
std::string unknown_algorithm_text(std::string_view name);

// One measure on one pair, a always the first text of the measure.
Outcome measure(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b);

// The measure of a name on one pair: its result, or the error's text (an
// unknown name included). Never throws an error of its own.
std::variant<SimilarityResult, std::string> compare_by_algorithm(std::string_view name, std::string_view a,
                                                                 std::string_view b, const SimilarityConfig& config);

// The first text of a measure prepared once (its code points decoded, its
// bit masks, profile or code built), to be scored against many second texts:
// compare(b) gives exactly measure(algorithm, config, a, b). Keeps a view of
// `a`: the caller keeps the text alive. compare is const and may run on any
// number of threads at once.
class PreparedOperand {
  public:
    PreparedOperand(Algorithm algorithm, const SimilarityConfig& config, std::string_view a);
    ~PreparedOperand();
    PreparedOperand(PreparedOperand&&) noexcept;
    PreparedOperand& operator=(PreparedOperand&&) noexcept;

    Outcome compare(std::string_view b) const;
    Algorithm algorithm() const noexcept { return algorithm_; }

  private:
    Algorithm algorithm_;
    std::unique_ptr<detail::PreparedState> state_;
};

}  // namespace vesk::core::similarity
