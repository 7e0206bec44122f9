// What the files of the measure families offer each other: the one-pair
// road of each family and its prepared first operand. Each family builds its
// prepared operand from the same routines as its one-pair road, so a
// prepared comparison gives exactly the one-pair result.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity::detail {

struct PreparedState {
    virtual ~PreparedState() = default;
    virtual Outcome compare(std::string_view b) const = 0;
};

// Every comparison gives `error` (options refused once, before anything else).
std::unique_ptr<PreparedState> prepare_refusal(AlgorithmError error);

// Levenshtein, OSA, Damerau-Levenshtein, Hamming, LCS distance and the
// longest common substring ratio.
Outcome sequence_measure(Algorithm algorithm, std::string_view a, std::string_view b);
std::unique_ptr<PreparedState> prepare_sequence(Algorithm algorithm, std::string_view a);

// Jaro and Jaro-Winkler (the prefix weight checked when prepared).
std::unique_ptr<PreparedState> prepare_jaro(Algorithm algorithm, double prefix_weight, std::string_view a);

// The character n-gram measures (n >= 1), the token measures (n >= 1 for
// the n-gram ones) and Sørensen-Dice.
double char_ngram_similarity(Algorithm algorithm, uint64_t n, std::string_view a, std::string_view b);
double token_similarity(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b);
std::unique_ptr<PreparedState> prepare_profile(Algorithm algorithm, const SimilarityConfig& config, std::string_view a);

// The token measures over two token lists (n >= 1 for the n-gram ones).
double token_lists_similarity(Algorithm algorithm, uint64_t n, std::span<const std::string> a,
                              std::span<const std::string> b);

// Soundex and Metaphone.
std::unique_ptr<PreparedState> prepare_phonetic(Algorithm algorithm, std::string_view a);

}  // namespace vesk::core::similarity::detail
