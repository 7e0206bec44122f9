// Results, error texts, the measures by name, and the one road from an
// algorithm to its measure, for one pair and for a prepared first text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace {

using detail::Family;
using detail::family_of;

// The measures that slide a window of n characters or tokens.
bool uses_window(Algorithm a) noexcept {
    switch (a) {
        case Algorithm::NgramJaccard:
        case Algorithm::NgramCosine:
        case Algorithm::NgramOverlap:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap:
            return true;
        default:
            return false;
    }
}

AlgorithmError zero_window() {
    AlgorithmError e;
    e.kind = AlgorithmError::Kind::ZeroWindow;
    return e;
}

class PreparedRefusal final : public detail::PreparedState {
  public:
    explicit PreparedRefusal(AlgorithmError error) : error_(std::move(error)) {}
    Outcome compare(std::string_view) const override { return {{}, error_}; }

  private:
    AlgorithmError error_;
};

}  // namespace

SimilarityResult SimilarityResult::edit(uint64_t d, uint64_t denominator) noexcept {
    const double normalized = denominator == 0 ? 0.0 : static_cast<double>(d) / static_cast<double>(denominator);
    return {static_cast<double>(d), normalized, 1.0 - normalized};
}

std::string AlgorithmError::text() const {
    switch (kind) {
        case Kind::LengthMismatch:
            return "strings must be equal length (got " + std::to_string(a_chars) + " and " + std::to_string(b_chars) +
                   ")";
        case Kind::ParameterOutOfRange:
            return "parameter out of range: " + parameter;
        case Kind::ZeroWindow:
            return "window size must be non-zero";
        case Kind::None:
            break;
    }
    return {};
}

std::optional<Algorithm> algorithm_from_name(std::string_view name) {
    for (const NamedAlgorithm& n : kAlgorithmNames)
        if (n.name == name) return n.algorithm;
    return std::nullopt;
}

std::string unknown_algorithm_text(std::string_view name) { return "unknown algorithm: " + std::string(name); }

Outcome measure(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b) {
    if (uses_window(algorithm) && config.n == 0) return {{}, zero_window()};
    const auto similarity = [](double s) { return Outcome{SimilarityResult::of_similarity(s), {}}; };
    switch (family_of(algorithm)) {
        case Family::Sequence:
            return detail::sequence_measure(algorithm, a, b);
        case Family::Jaro:
            if (algorithm == Algorithm::JaroWinkler) return jaro_winkler(a, b, config.prefix_weight);
            return similarity(jaro(a, b));
        case Family::Profile:
            if (algorithm == Algorithm::SorensenDice) return similarity(sorensen_dice(a, b));
            return similarity(detail::char_ngram_similarity(algorithm, config.n, a, b));
        case Family::Tokens:
            return similarity(detail::token_similarity(algorithm, config, a, b));
        case Family::Phonetic:
            break;
    }
    return similarity(algorithm == Algorithm::Soundex ? soundex_similarity(a, b) : metaphone_similarity(a, b));
}

std::variant<SimilarityResult, std::string> compare_by_algorithm(std::string_view name, std::string_view a,
                                                                 std::string_view b, const SimilarityConfig& config) {
    const std::optional<Algorithm> algorithm = algorithm_from_name(name);
    if (!algorithm) return unknown_algorithm_text(name);
    Outcome o = measure(*algorithm, config, a, b);
    if (!o.ok()) return o.error.text();
    return o.result;
}

PreparedOperand::PreparedOperand(Algorithm algorithm, const SimilarityConfig& config, std::string_view a)
    : algorithm_(algorithm) {
    if (uses_window(algorithm) && config.n == 0) {
        state_ = detail::prepare_refusal(zero_window());
        return;
    }
    switch (family_of(algorithm)) {
        case Family::Sequence:
            state_ = detail::prepare_sequence(algorithm, a);
            return;
        case Family::Jaro:
            state_ = detail::prepare_jaro(algorithm, config.prefix_weight, a);
            return;
        case Family::Profile:
        case Family::Tokens:
            state_ = detail::prepare_profile(algorithm, config, a);
            return;
        case Family::Phonetic:
            break;
    }
    state_ = detail::prepare_phonetic(algorithm, a);
}

PreparedOperand::~PreparedOperand() = default;
PreparedOperand::PreparedOperand(PreparedOperand&&) noexcept = default;
PreparedOperand& PreparedOperand::operator=(PreparedOperand&&) noexcept = default;

Outcome PreparedOperand::compare(std::string_view b) const { return state_->compare(b); }

namespace detail {

std::unique_ptr<PreparedState> prepare_refusal(AlgorithmError error) {
    return std::make_unique<PreparedRefusal>(std::move(error));
}

}  // namespace detail

}  // namespace vesk::core::similarity
