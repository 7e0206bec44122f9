// What the files of the measure families offer each other: the one-pair
// road of each family and its prepared first operand. Each family builds its
// prepared operand from the same routines as its one-pair road, so a
// prepared comparison gives exactly the one-pair result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity::detail {

// The file of the measure.
enum class Family : uint8_t { Sequence, Jaro, Profile, Tokens, Phonetic };

inline Family family_of(Algorithm a) noexcept {
    switch (a) {
        case Algorithm::Jaro:
        case Algorithm::JaroWinkler: return Family::Jaro;
        case Algorithm::SorensenDice:
        case Algorithm::NgramJaccard:
        case Algorithm::NgramCosine:
        case Algorithm::NgramOverlap: return Family::Profile;
        case Algorithm::TokenJaccard:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap: return Family::Tokens;
        case Algorithm::Soundex:
        case Algorithm::Metaphone: return Family::Phonetic;
        default: return Family::Sequence;
    }
}

// A prepared first text: the result of one pair, or nothing where the
// measure refuses the pair.
struct PreparedState {
    virtual ~PreparedState() = default;
    virtual std::optional<SimilarityResult> compare(std::string_view b) const = 0;
};

// Levenshtein, OSA, Damerau-Levenshtein, Hamming, LCS distance and the
// longest common substring ratio.
SimilarityResult sequence_measure(Algorithm algorithm, std::string_view a, std::string_view b);
std::unique_ptr<PreparedState> prepare_sequence(Algorithm algorithm, std::string_view a);

// Jaro and Jaro-Winkler (the prefix weight checked when prepared).
std::unique_ptr<PreparedState> prepare_jaro(Algorithm algorithm, double prefix_weight, std::string_view a);

// The character n-gram measures (n >= 1), the token measures (n >= 1 for
// the n-gram ones) and Sørensen-Dice.
double char_ngram_similarity(Algorithm algorithm, uint64_t n, std::string_view a, std::string_view b);
double token_similarity(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b);
std::unique_ptr<PreparedState> prepare_profile(Algorithm algorithm, const SimilarityConfig& config, std::string_view a);

// Soundex and Metaphone, and the similarity of two codes of the measure.
std::unique_ptr<PreparedState> prepare_phonetic(Algorithm algorithm, std::string_view a);
double phonetic_codes_similarity(Algorithm algorithm, std::string_view a_code, std::string_view b_code) noexcept;

}  // namespace vesk::core::similarity::detail
