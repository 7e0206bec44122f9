// The sentence-break decision after a token: the hard rules, then the
// weighted evidence against a threshold.
#pragma once

#include "core/punkt/parameters.hpp"
#include "core/punkt/tokens.hpp"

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
