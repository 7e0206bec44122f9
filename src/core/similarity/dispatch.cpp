// Results, error texts, the measures by name, and the one road from an
// algorithm to its measure, for one pair and for a prepared first text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/errors.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace {

using detail::Family;
using detail::family_of;

// The measures that slide a window of n characters or tokens.
bool uses_window(Algorithm a) noexcept {
    // Sørensen-Dice belongs to the profile family but is not listed here, so it falls to the
    // default and is never checked for a window.
    switch (a) {
        case Algorithm::NgramJaccard:
        case Algorithm::NgramCosine:
        case Algorithm::NgramOverlap:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap: return true;
        default: return false;
    }
}

// An n-gram measure needs a window of at least one.
void check_window(Algorithm algorithm, const SimilarityConfig& config) {
    // This check runs before any dispatch, so a zero window is refused even for two empty texts.
    // Algorithms without a window accept any value of n.
    if (uses_window(algorithm) && config.n == 0) [[unlikely]]
        throw_value("window size must be non-zero");
}

}  // namespace

// The raw distance is kept, divided by the denominator, and one minus that quotient is the
// similarity. A zero denominator, as for Hamming of two empty texts, gives 0 normalized and 1
// similarity. Example: d = 2 over 8 gives 2, 0.25 and 0.75.
SimilarityResult SimilarityResult::edit(uint64_t d, uint64_t denominator) noexcept {
    const double normalized = denominator == 0 ? 0.0 : static_cast<double>(d) / static_cast<double>(denominator);
    return {static_cast<double>(d), normalized, 1.0 - normalized};
}

// A linear scan where the first exact name match wins. No match gives nullopt rather than
// throwing.
std::optional<Algorithm> algorithm_from_name(std::string_view name) {
    for (const NamedAlgorithm& n : kAlgorithmNames)
        if (n.name == name) return n.algorithm;
    return std::nullopt;
}

std::string unknown_algorithm_text(std::string_view name) { return "unknown algorithm: " + std::string(name); }

// The window is checked first, then the family picks the measure. Jaro-Winkler and Sørensen-Dice
// are singled out inside their families.
SimilarityResult measure(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b) {
    check_window(algorithm, config);
    switch (family_of(algorithm)) {
        case Family::Sequence: return detail::sequence_measure(algorithm, a, b);
        case Family::Jaro:
            if (algorithm == Algorithm::JaroWinkler)
                return SimilarityResult::of_similarity(jaro_winkler(a, b, config.prefix_weight));
            return SimilarityResult::of_similarity(jaro(a, b));
        case Family::Profile:
            if (algorithm == Algorithm::SorensenDice) return SimilarityResult::of_similarity(sorensen_dice(a, b));
            return SimilarityResult::of_similarity(detail::char_ngram_similarity(algorithm, config.n, a, b));
        case Family::Tokens: return SimilarityResult::of_similarity(detail::token_similarity(algorithm, config, a, b));
        case Family::Phonetic: break;
    }
    // Reached only from the phonetic family: Soundex is scored on its own, and every other
    // phonetic algorithm goes to metaphone.
    return SimilarityResult::of_similarity(algorithm == Algorithm::Soundex ? soundex_similarity(a, b)
                                                                           : metaphone_similarity(a, b));
}

SimilarityResult compare_by_algorithm(std::string_view name, std::string_view a, std::string_view b,
                                      const SimilarityConfig& config) {
    const std::optional<Algorithm> algorithm = algorithm_from_name(name);
    // An unknown name throws with the same text that unknown_algorithm_text builds for other
    // callers.
    if (!algorithm) throw_value(unknown_algorithm_text(name));
    return measure(*algorithm, config, a, b);
}

// This follows the same dispatch as measure, but keeps per-family state built from the first text.
// The profile and token families share one preparation, and the window is checked here rather than
// on each compare.
PreparedOperand::PreparedOperand(Algorithm algorithm, const SimilarityConfig& config, std::string_view a)
    : algorithm_(algorithm) {
    check_window(algorithm, config);
    switch (family_of(algorithm)) {
        case Family::Sequence: state_ = detail::prepare_sequence(algorithm, a); return;
        case Family::Jaro: state_ = detail::prepare_jaro(algorithm, config.prefix_weight, a); return;
        case Family::Profile:
        case Family::Tokens: state_ = detail::prepare_profile(algorithm, config, a); return;
        case Family::Phonetic: break;
    }
    state_ = detail::prepare_phonetic(algorithm, a);
}

PreparedOperand::~PreparedOperand() = default;
PreparedOperand::PreparedOperand(PreparedOperand&&) noexcept = default;
PreparedOperand& PreparedOperand::operator=(PreparedOperand&&) noexcept = default;

// An empty optional from the state is passed through unchanged; the pair scorer's score_of turns
// it into 0.
std::optional<SimilarityResult> PreparedOperand::compare(std::string_view b) const { return state_->compare(b); }

}  // namespace vesk::core::similarity
