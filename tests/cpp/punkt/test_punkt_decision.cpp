// The sentence-break decision, its weight tables and the parameter model's
// membership tests, on small hand-built models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/punkt/decision.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/punkt/tokens.hpp"

namespace {

namespace punkt = vesk::core::punkt;
using punkt::Parameters;
using punkt::Token;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The text with "|" after every token where a sentence ends.
std::string mark_breaks(const Parameters& p, std::string_view text, double balance) {
    // Line feeds and extra spaces disappear in the output, because tokens are rejoined with single
    // spaces. For example, "so.\nthen" becomes "so.| then".
    const std::vector<Token> tokens = punkt::annotate_tokens(text);
    std::string out;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The last token gets a null next token.
        const Token* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
        if (i) out += ' ';
        out += tokens[i].text;
        // Ellipsis tokens are never passed to decide_break, so they are never marked.
        if (!tokens[i].ellipsis && punkt::decide_break(p, tokens[i], next, balance)) out += '|';
    }
    return out;
}

Parameters with_provided(const char* type) {
    Parameters p;
    // A model whose only abbreviation is the given type, stored as provided. The arguments are
    // used as they stand.
    p.add_abbreviation(type, punkt::ProvidedAbbrev{"direct", 0});
    return p;
}

Parameters with_learned(const char* type, double confidence) {
    Parameters p;
    // A learned abbreviation where only the confidence varies between cases.
    p.add_abbreviation(type, punkt::LearnedAbbrev{5.0, 10, 0, confidence});
    return p;
}

Parameters with_thresholds(double threshold) {
    Parameters p;
    // A one-entry table, which weight_at_balance returns at every balance.
    p.decision_weights.break_thresholds = {threshold};
    return p;
}

// A type seen only with a final period in a model whose totals are far apart.
Parameters with_period_stats(uint32_t without_period) {
    Parameters p;
    // The period share is 1000000 / 1, far above 1, which the case names call a share above 1.
    p.total_period_tokens = 1000000;
    p.total_tokens = 1;
    // TokenStats reads here as five uses with a final period, without_period uses without one, and
    // none as a starter.
    p.token_stats["xyz"] = punkt::TokenStats{5, without_period, 0, {}};
    return p;
}

Parameters with_collocation_count(uint32_t count) {
    Parameters p;
    // The number of times "mr" was followed by "smith".
    p.token_stats["mr"].collocation_counts["smith"] = count;
    return p;
}

Parameters with_starter_ratio(uint32_t as_starter, uint32_t without_period) {
    Parameters p;
    // The ratio is as_starter / without_period. (4, 4) gives 1, which breaks. (2, 4) gives exactly
    // 0.5, which does not.
    p.token_stats["then"] = punkt::TokenStats{0, without_period, as_starter, {}};
    return p;
}

struct BreakCase {
    const char* name;
    // A factory, so each case builds its own fresh model.
    std::function<Parameters()> model;
    const char* text;
    double balance;
    const char* marked;
};

TEST(PunktDecision, BreaksOnHandBuiltModels) {
    auto empty = [] { return Parameters{}; };
    // Threshold cases: in "x world. How" the only positive term is the 0.3 capital-next term (see
    // EvidenceTerms), so it lands exactly on a 0.3 threshold and breaks; one ulp higher, it does
    // not. With NaN balance, the NaN line-end position term blocks that break, while the semicolon
    // and last-token rules still hold.
    const BreakCase cases[] = {
        {"capital next word", empty, "Hello world. How are you?", 0.5, "Hello world.| How are you?|"},
        {"lower-case next word", empty, "He said so. then left", 0.5, "He said so. then left"},
        {"line feed after", empty, "He said so.\nthen left", 0.5, "He said so.| then left"},
        {"blank line after", empty, "He said so.\n\nthen left", 0.5, "He said so.| then left"},
        {"two spaces after", empty, "He said so.  then left", 0.5, "He said so.| then left"},
        {"digit next, mid balance", empty, "see p. 5", 0.5, "see p.| 5"},
        {"digit next, precision", empty, "see p. 5", 1.0, "see p. 5"},
        {"recall breaks before lower case", empty, "x so. then", 0.0, "x so.| then"},
        {"precision keeps lower case", empty, "x so. then", 1.0, "x so. then"},
        {"semicolon at line end", empty, "first;\nsecond", 0.5, "first;| second"},
        {"semicolon inside a line", empty, "first; second", 0.5, "first; second"},
        {"last token", empty, "Hi!", 0.5, "Hi!|"},
        {"ellipsis is never decided", empty, "Wait... Then", 0.5, "Wait... Then"},
        {"provided abbreviation at text start", [] { return with_provided("dr"); }, "Dr. Smith", 0.5, "Dr. Smith"},
        {"provided abbreviation mid-line", [] { return with_provided("dr"); }, "Ask Dr. Smith", 0.5, "Ask Dr. Smith"},
        {"learned abbreviation, mid balance", [] { return with_learned("etc", 0.9); }, "apples etc. Then", 0.5,
         "apples etc.| Then"},
        {"learned abbreviation, precision", [] { return with_learned("etc", 0.9); }, "apples etc. Then", 1.0,
         "apples etc. Then"},
        {"NaN balance, no balance term", empty, "Hello world. How", kNaN, "Hello world.| How"},
        {"NaN balance, position term is NaN", empty, "Hello world.\nHow", kNaN, "Hello world. How"},
        {"NaN balance keeps the hard rules", empty, "first;\nsecond.", kNaN, "first;| second.|"},
        {"sum equal to the threshold breaks", [] { return with_thresholds(0.3); }, "x world. How", 0.5,
         "x world.| How"},
        {"sum just below the threshold", [] { return with_thresholds(std::nextafter(0.3, 1.0)); }, "x world. How", 0.5,
         "x world. How"},
        {"period share above 1 argues for a break", [] { return with_period_stats(0); }, "x xyz. then", 0.5,
         "x xyz.| then"},
        {"period share above 1 with plain uses", [] { return with_period_stats(3); }, "x xyz. then", 0.5,
         "x xyz. then"},
        {"frequent collocation", [] { return with_collocation_count(10000); }, "x mr. Smith", 0.5, "x mr. Smith"},
        {"collocation seen once", [] { return with_collocation_count(1); }, "x mr. Smith", 0.5, "x mr.| Smith"},
        {"starter ratio above one half", [] { return with_starter_ratio(4, 4); }, "x so. then", 0.5, "x so.| then"},
        {"starter ratio of exactly one half", [] { return with_starter_ratio(2, 4); }, "x so. then", 0.5, "x so. then"},
    };
    for (const auto& c : cases) {
        const Parameters p = c.model();
        EXPECT_EQ(mark_breaks(p, c.text, c.balance), c.marked) << c.name;
    }
}

struct EvidenceCase {
    const char* name;
    std::function<Parameters()> model;
    const char* text;
    size_t token;
    double balance;
    punkt::BreakEvidence expected;
};

TEST(PunktDecision, EvidenceTerms) {
    auto empty = [] { return Parameters{}; };
    // Sets the orthographic flags of "so" to the given bits, used as they stand.
    auto ortho = [](uint32_t flags) {
        return [flags] {
            Parameters p;
            p.ortho_context["so"] = flags;
            return p;
        };
    };
    auto starter = [] {
        Parameters p;
        p.add_sent_starter("then");
        return p;
    };
    auto collocation = [] {
        Parameters p;
        p.add_collocation("mr", "smith");
        return p;
    };
    const EvidenceCase cases[] = {
        // abbreviation, collocation, next case, starter, orthography, position, threshold
        {"capital next", empty, "x world. How", 1, 0.5, {0, 0, 0.3, 0, 0, 0, -0.1}},
        {"lower next", empty, "x so. then", 1, 0.5, {0, 0, -0.15, 0, -0.275, 0, -0.1}},
        {"line end", empty, "so.\nthen", 0, 0.5, {0, 0, -0.15, 0, -0.275, 0.35, -0.1}},
        {"two spaces", empty, "so.  then", 0, 0.5, {0, 0, -0.15, 0, -0.275, 0.45, -0.1}},
        {"paragraph start", empty, "So. then", 0, 0.5, {0, 0, -0.15, 0, -0.275, 0.6, -0.1}},
        {"line start", empty, "a\nso. then", 1, 0.5, {0, 0, -0.15, 0, -0.275, 0.4, -0.1}},
        {"recall level", empty, "x so. then", 1, 0.0, {0, 0, -0.05, 0, -0.2, 0, -0.3}},
        // clang-format off
        {"provided at start", [] { return with_provided("dr"); }, "Dr. Smith", 0, 0.5,
         // clang-format on
         {-0.8, 0, 0.3, 0, 0, 0.06, -0.1}},
        // clang-format off
        {"provided before a paragraph", [] { return with_provided("dr"); }, "x Dr.\n\nSmith", 1, 0.5,
         // clang-format on
         {-0.8, 0, 0.3, 0, 0, 1.5, -0.1}},
        {"learned", [] { return with_learned("etc", 0.9); }, "etc. Then", 0, 0.5, {-0.315, 0, 0.3, 0, 0, 0.6, -0.1}},
        {"learned needs the period",
         [] { return with_learned("etc", 0.9); },
         "etc! Then",
         0,
         0.5,
         {0, 0, 0.3, 0, 0, 0.6, -0.1}},
        {"known collocation", collocation, "x mr. Smith", 1, 0.5, {0, -0.7, 0.3, 0, 0, 0, -0.1}},
        // clang-format off
        {"counted collocation", [] { return with_collocation_count(100); }, "x mr. Smith", 1, 0.5,
         // clang-format on
         {0, std::log(100.0) / -10.0 * 0.7, 0.3, 0, 0, 0, -0.1}},
        {"known starter", starter, "x so. then", 1, 0.5, {0, 0, -0.15, 0.35, -0.275, 0, -0.1}},
        // clang-format off
        {"starter ratio", [] { return with_starter_ratio(3, 2); }, "x so. then", 1, 0.5,
         // clang-format on
         {0, 0, -0.15, 1.5 * 0.34, -0.275, 0, -0.1}},
        {"lower-case initial only: no negative term", ortho(16), "x so. then", 1, 0.5, {0, 0, -0.15, 0, 0, 0, -0.1}},
        {"lower-case internal, upper next", ortho(32), "x so. Then", 1, 0.5, {0, 0, 0.3, 0, 0.255, 0, -0.1}},
        {"upper-case internal blocks the positive term", ortho(36), "x so. Then", 1, 0.5, {0, 0, 0.3, 0, 0, 0, -0.1}},
        {"upper-case unknown, lower next", ortho(8 | 16), "x so. then", 1, 0.5, {0, 0, -0.15, 0, -0.275, 0, -0.1}},
        {"digit next", empty, "p. 5", 0, 1.0, {0, 0, 0, 0, 0, 0.6, 0.1}},
    };
    for (const auto& c : cases) {
        const Parameters p = c.model();
        const auto tokens = punkt::annotate_tokens(c.text);
        // Makes sure the token after the chosen one exists before it is indexed.
        ASSERT_LT(c.token + 1, tokens.size()) << c.name;
        const punkt::BreakEvidence e = punkt::break_evidence(p, tokens[c.token], tokens[c.token + 1], c.balance);
        EXPECT_NEAR(e.abbreviation, c.expected.abbreviation, 1e-12) << c.name;
        EXPECT_NEAR(e.collocation, c.expected.collocation, 1e-12) << c.name;
        EXPECT_NEAR(e.next_case, c.expected.next_case, 1e-12) << c.name;
        EXPECT_NEAR(e.starter, c.expected.starter, 1e-12) << c.name;
        EXPECT_NEAR(e.orthography, c.expected.orthography, 1e-12) << c.name;
        EXPECT_NEAR(e.position, c.expected.position, 1e-12) << c.name;
        // Compared exactly, since the threshold is a table entry and not a computed sum.
        EXPECT_EQ(e.threshold, c.expected.threshold) << c.name;
    }
}

TEST(PunktDecision, AbbreviationStatisticsTerm) {
    // A type seen with and without a final period in a model where half the
    // tokens end with one.
    Parameters p;
    p.total_period_tokens = 50;
    p.total_tokens = 100;
    // Eight uses of "abc" with a final period, two without. With 50 of the 100 tokens ending in a
    // period, the share is 0.5.
    p.token_stats["abc"] = punkt::TokenStats{8, 2, 0, {}};
    const auto tokens = punkt::annotate_tokens("x abc. then");
    const double share = 0.5;
    double ll = 8 * std::log(share + 1e-8) - 8 * -0.01005033585350145;
    ll = ll + 2 * std::log(1.0 - share + 1e-8) - 2 * -4.605170185988091;
    // The expected term is the log-likelihood scaled by 1.5 × -2 / 100, clamped to [-1, 1], then
    // weighted by 0.5 × balance + 0.1 and negated. At balance 0.5 the weight is 0.35.
    const double c = std::clamp(1.5 * (-2.0 * ll) / 100.0, -1.0, 1.0);
    EXPECT_NEAR(punkt::break_evidence(p, tokens[1], tokens[2], 0.5).abbreviation, (0.5 * 0.5 + 0.1) * -c, 1e-12);
    // The term is computed from the balance itself: NaN stays NaN and never breaks.
    EXPECT_TRUE(std::isnan(punkt::break_evidence(p, tokens[1], tokens[2], kNaN).abbreviation));
    // A NaN term makes the break comparison false.
    EXPECT_FALSE(punkt::decide_break(p, tokens[1], &tokens[2], kNaN));
    // No counts, or no totals: no statistical term.
    p.total_tokens = 0;
    // With zero total tokens the statistical term is exactly 0, not NaN.
    EXPECT_EQ(punkt::break_evidence(p, tokens[1], tokens[2], 0.5).abbreviation, 0.0);
}

TEST(PunktWeights, LevelOfBalance) {
    const std::vector<double> table = punkt::default_decision_weights().break_thresholds;
    const std::pair<double, size_t> cases[] = {
        // clang-format off
        {0.0, 0}, {1.0, 10}, {0.05, 1}, {0.25, 3}, {0.5, 5}, {0.94, 9}, {0.95, 10}, {-2.0, 0}, {7.0, 10},
        {kNaN, 0}, {-std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::infinity(), 10},
        // clang-format on
    };
    // The levels match rounding balance × 10 with halves going up: 0.05 gives 1, 0.25 gives 3,
    // 0.94 gives 9 and 0.95 gives 10. Out-of-range values clamp to 0 or 10, and NaN gives 0.
    for (const auto& [balance, index] : cases) {
        EXPECT_EQ(punkt::balance_level(balance), index) << balance;
        EXPECT_EQ(punkt::weight_at_balance(table, balance), table[index]) << balance;
    }
}

TEST(PunktWeights, ShortAndEmptyTables) {
    const std::vector<double> five = {1, 2, 3, 4, 5};
    EXPECT_EQ(punkt::weight_at_balance(five, 1.0), 5);
    // The level is clamped to the last index of a short table. Balance 1.0 (level 10) takes index
    // 4, giving 5, and 0.3 (level 3) gives 4.
    EXPECT_EQ(punkt::weight_at_balance(five, 0.3), 4);
    EXPECT_EQ(punkt::weight_at_balance({7.5}, 0.0), 7.5);
    EXPECT_EQ(punkt::weight_at_balance({7.5}, 1.0), 7.5);
    // A loaded model may carry an empty table: it weighs nothing.
    EXPECT_EQ(punkt::weight_at_balance({}, 0.5), 0.0);
    Parameters p;
    // A value-initialized DecisionWeights, unlike the defaults checked below.
    p.decision_weights = punkt::DecisionWeights{};
    const auto tokens = punkt::annotate_tokens("so. then");
    // With the default weights, "so. then" at balance 0.5 does not break (the lower-case-next-word
    // case). Here it does.
    EXPECT_TRUE(punkt::decide_break(p, tokens[0], &tokens[1], 0.5));
}

TEST(PunktWeights, DefaultTables) {
    const punkt::DecisionWeights w = punkt::default_decision_weights();
    // Every listed table has 11 entries, one for each balance level 0 through 10.
    for (const auto& field : punkt::kWeightTables) EXPECT_EQ((w.*field.table).size(), 11u) << field.name;
    // colloc_weights steps by 0.1 up to level 5, then by 0.05.
    EXPECT_EQ(w.colloc_weights[5], -0.7);
    EXPECT_EQ(w.colloc_weights[6], -0.75);
    EXPECT_EQ(w.starter_ratio_multipliers[1], 0.388);
    // A default-constructed Parameters carries exactly the default weights.
    EXPECT_EQ(Parameters{}.decision_weights, w);
}

TEST(PunktParameters, LookupCopiesFollowTheirPrimaries) {
    Parameters p = punkt::empty_parameters();
    EXPECT_FALSE(p.abbrev_lookup || p.collocation_lookup || p.starter_lookup);
    p.add_abbreviation("dr", punkt::ProvidedAbbrev{"direct", 0});
    p.add_collocation("new", "york");
    p.add_sent_starter("the");
    // A snapshot taken before rebuild_lookups, so it has no lookup copies.
    const Parameters without_copies = p;
    p.rebuild_lookups();
    ASSERT_TRUE(p.abbrev_lookup && p.collocation_lookup && p.starter_lookup);

    // Adding to one primary set drops only that set's lookup copy. The query still answers from
    // the primary.
    p.add_collocation("san", "jose");
    EXPECT_TRUE(p.abbrev_lookup && p.starter_lookup);
    EXPECT_FALSE(p.collocation_lookup);
    EXPECT_TRUE(p.is_collocation("san", "jose"));
    p.add_abbreviation("etc", punkt::LearnedAbbrev{1, 2, 0, 0.5});
    EXPECT_FALSE(p.abbrev_lookup);
    p.add_sent_starter("but");
    EXPECT_FALSE(p.starter_lookup);

    // With and without copies, every test answers the same.
    Parameters with_copies = without_copies;
    with_copies.rebuild_lookups();
    const Parameters* both[] = {&without_copies, &with_copies};
    for (const Parameters* q : both) {
        EXPECT_TRUE(q->is_abbreviation("dr"));
        // Lookups are exact: a trailing period or a different case does not match.
        EXPECT_FALSE(q->is_abbreviation("dr."));
        EXPECT_TRUE(q->is_collocation("new", "york"));
        EXPECT_FALSE(q->is_collocation("york", "new"));
        EXPECT_TRUE(q->is_sent_starter("the"));
        EXPECT_FALSE(q->is_sent_starter("The"));
    }
    // A copy of a record shares its lookup copies.
    const Parameters copy = with_copies;
    // Copying Parameters shares the lookup copies, so their pointer values are equal.
    EXPECT_EQ(copy.abbrev_lookup, with_copies.abbrev_lookup);
}

}  // namespace
