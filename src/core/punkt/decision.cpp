// The sentence-break decision: three hard rules, then six weighted terms of
// evidence summed in a fixed order and compared with the level's threshold.
// Every literal and the order of every sum are part of the result: this file
// is built without contraction into fused multiply-adds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/punkt/decision.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/tokens.hpp"
#include "core/punkt/trainer.hpp"

namespace vesk::core::punkt {

namespace {

// The abbreviation hypothesis's log-likelihood per count: a period-final share of 0.99 for each
// count with a period and 0.01 for each count without one. Both are fixed literals, so these terms
// never go through std::log.
constexpr double kLn099 = -0.01005033585350145;  // ln 0.99
constexpr double kLn001 = -4.605170185988091;    // ln 0.01

// The abbreviation score of a type from its counts: 1.5 times the
// log-likelihood ratio of its period-final share against the model's.
double abbreviation_score(const Parameters& p, const TokenStats& s) noexcept {
    // An empty model has no share to compare against, so it scores 0. The abbreviation term then
    // comes out as zero evidence.
    if (p.total_tokens == 0) return 0.0;
    const double x = static_cast<double>(s.count_with_period);
    const double y = static_cast<double>(s.count_without_period);
    const double share = static_cast<double>(p.total_period_tokens) / static_cast<double>(p.total_tokens);
    double ll = 0.0;
    if (x > 0) {
        ll += x * std::log(share + 1e-8);
        ll -= x * kLn099;
    }
    if (y > 0) {
        ll += y * std::log(1.0 - share + 1e-8);
        ll -= y * kLn001;
    }
    // Example: share 0.1 with 10 period-final counts and none without gives ll ≈ -23.026 + 0.101 =
    // -22.925, a ratio of about 45.85 and a score of about 68.8. A non-finite ratio scores 0, for
    // instance when total_period_tokens exceeds total_tokens and the second logarithm's argument
    // turns negative.
    const double ratio = -2.0 * ll;
    return std::isfinite(ratio) ? 1.5 * ratio : 0.0;
}

// Points into the model's map, or is null when the type is absent. The pointer stays valid only
// while `p` is unchanged.
const TokenStats* stats_of(const Parameters& p, std::string_view type) {
    auto it = p.token_stats.find(type);
    return it == p.token_stats.end() ? nullptr : &it->second;
}

const AbbreviationType* abbreviation_of(const Parameters& p, std::string_view key) {
    auto it = p.abbrev_types.find(key);
    return it == p.abbrev_types.end() ? nullptr : &it->second;
}

}  // namespace

// The first matching case wins. For example, a gap of 2 that is not at a line end, with b = 0.5,
// gives 0.45.
double whitespace_break_score(const Token& t, double b) noexcept {
    if (t.gap >= 2 && t.line_end) return 1.5;
    if (t.gap >= 2) return b * 0.1 + 0.4;
    if (t.line_end) return b * 0.1 + 0.3;
    if (t.paragraph_start) return 0.6;
    if (t.line_start) return b * 0.2 + 0.3;
    return 0.0;
}

BreakEvidence break_evidence(const Parameters& p, const Token& t, const Token& n, double b) {
    const DecisionWeights& w = p.decision_weights;
    const size_t level = balance_level(b);
    const std::string_view k = t.type_no_period();
    const std::string_view m = n.type;
    BreakEvidence e;

    // Abbreviations are looked up only for period-final tokens. Otherwise `abbrev` is null and
    // `provided` is false.
    const AbbreviationType* abbrev = t.period_final ? abbreviation_of(p, k) : nullptr;
    const bool provided = abbrev && std::holds_alternative<ProvidedAbbrev>(*abbrev);
    const TokenStats* k_stats = stats_of(p, k);

    if (t.period_final) {
        if (abbrev && !provided) {
            e.abbreviation =
                std::get<LearnedAbbrev>(*abbrev).confidence * weight_at_level(w.learned_abbrev_weights, level);
        } else if (provided) {
            e.abbreviation = weight_at_level(w.provided_abbrev_weights, level);
        } else if (k_stats && (k_stats->count_with_period != 0 || k_stats->count_without_period != 0)) {
            // Dividing by 100 and clamping keeps the score in [-1, 1]. With the score 68.8 from
            // above and b = 0.5, the term is 0.35 × -0.688 ≈ -0.241, which is evidence against a
            // break.
            const double score = std::clamp(abbreviation_score(p, *k_stats) / 100.0, -1.0, 1.0);
            e.abbreviation = (b * 0.5 + 0.1) * (-score);
        }
    }

    if (p.is_collocation(k, m)) {
        e.collocation = weight_at_level(w.colloc_weights, level);
    } else if (k_stats) {
        auto it = k_stats->collocation_counts.find(m);
        if (it != k_stats->collocation_counts.end() && it->second > 0)
            e.collocation = (std::log(static_cast<double>(it->second)) / -10.0) *
                            std::fabs(weight_at_level(w.colloc_weights, level));
    }

    if (n.first_upper) e.next_case = weight_at_level(w.capital_weights, level);
    else if (n.first_lower) e.next_case = weight_at_level(w.lowercase_next_weights, level);

    if (p.is_sent_starter(m)) {
        e.starter = weight_at_level(w.starter_weights, level);
    } else if (const TokenStats* m_stats = stats_of(p, m);
               m_stats && m_stats->count_as_starter > 0 && m_stats->count_without_period > 0) {
        // For example, 6 starts over 10 counts without a period gives a ratio of 0.6, which scales
        // the multiplier. A ratio of exactly 0.5 adds nothing.
        const double ratio =
            static_cast<double>(m_stats->count_as_starter) / static_cast<double>(m_stats->count_without_period);
        if (ratio > 0.5) e.starter = ratio * weight_at_level(w.starter_ratio_multipliers, level);
    }

    uint32_t f = 0;
    // A type with no entry keeps f = 0. Then the first test fails and (0 & 0x1E) != 0x10 holds, so
    // a lowercase next word gets the negative weight.
    if (auto it = p.ortho_context.find(k); it != p.ortho_context.end()) f = it->second;
    if ((f & 0x70) != 0 && (f & kOrthoUpperInternal) == 0 && n.first_upper) {
        e.orthography = weight_at_level(w.ortho_positive_weights, level);
    } else if ((f & 0x1E) != 0x10 && n.first_lower) {
        e.orthography = weight_at_level(w.ortho_negative_weights, level);
    }

    e.position = whitespace_break_score(t, b);
    // For a provided abbreviation, positive spacing evidence is cut to a tenth unless the next
    // token starts a paragraph. For example, a line end at b = 0 drops from 0.3 to 0.03.
    if (provided && e.position > 0 && !n.paragraph_start) e.position *= 0.1;

    e.threshold = weight_at_level(w.break_thresholds, level);
    return e;
}

bool decide_break(const Parameters& p, const Token& t, const Token* n, double b) {
    // A ";" at a line end breaks even without sentence-end punctuation, because this check comes
    // first. A last token with such punctuation always breaks without weighing any evidence.
    if (t.semicolon_final && t.line_end) return true;
    if (!t.sentence_end_punct) return false;
    if (!n) return true;
    return break_evidence(p, t, *n, b).breaks();
}

}  // namespace vesk::core::punkt
