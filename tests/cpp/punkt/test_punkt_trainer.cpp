// The Punkt trainer: its scores, the confidence of learned abbreviations, the
// candidates of each derivation step, the orthographic pass and the counters
// that stop at their maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/punkt/parameters.hpp"
#include "core/punkt/tokens.hpp"
#include "core/punkt/trainer.hpp"

namespace {

using namespace vesk::core::punkt;

TEST(PunktTrainerScores, StatedValues) {
    // dr: s = 1.5 * -2 * (10 ln(0.1 + 1e-8) - 10 ln 0.99), about 68.78, times
    // e^-2 for its two letters and 2 for a period share of 1.
    EXPECT_NEAR(abbreviation_score("dr", 10, 0, 100, 1000), 18.615649629, 1e-8);
    EXPECT_NEAR(collocation_log_likelihood(20, 30, 10, 10000), 92.268465, 1e-5);
    EXPECT_EQ(collocation_log_likelihood(0, 30, 10, 10000), 0.0);
    EXPECT_EQ(collocation_log_likelihood(20, 30, 10, 0), 0.0);
    // Nothing counted, nothing to score; an empty type has no shape factors.
    EXPECT_EQ(abbreviation_score("dr", 0, 0, 100, 1000), 0.0);
    EXPECT_EQ(abbreviation_score("dr", 10, 0, 100, 0), 0.0);
    EXPECT_NEAR(abbreviation_score("", 10, 0, 100, 1000), 68.776 * 2, 0.01);
}

TEST(PunktTrainerScores, ShapeFactors) {
    // Each inner period counts once more; each other character divides by e.
    const double dr = abbreviation_score("dr", 10, 0, 100, 1000);
    EXPECT_NEAR(abbreviation_score("d.r", 10, 0, 100, 1000), 2 * dr, 1e-12);
    EXPECT_NEAR(abbreviation_score("drs", 10, 0, 100, 1000), dr / 2.718281828459045, 1e-12);
    // Occurrences without the period shrink a type of more than 3 bytes by
    // nonp^(-without/2): 4 letters seen twice without give a quarter of the
    // score the same counts give before that factor.
    const double with_len = abbreviation_score("abcd", 10, 2, 100, 1000);
    const double short_type = abbreviation_score("abc", 10, 2, 100, 1000);
    EXPECT_NEAR(with_len, short_type / 2.718281828459045 / 4.0, 1e-9);
}

TEST(PunktTrainerScores, Confidence) {
    struct Case {
        uint64_t with, without;
        double score, confidence;
    };
    const Case cases[] = {
        {3, 1, 5.0, 0.375},                              // fewer than 10: half the period share
        {9, 3, 5.0, 0.525},                              // 0.75 * 0.7
        {19, 1, 50.0, 1.0},                              // share over 0.9: 0.9 + min(0.5, 0.1)
        {19, 1, 5.0, 0.95},                              // 0.9 + 0.05
        {0, 0, 5.0, 0.0},   {20, 0, std::nan(""), 1.0},  // a NaN score counts as the cap
    };
    for (const Case& c : cases)
        EXPECT_NEAR(abbreviation_confidence(c.with, c.without, c.score), c.confidence, 1e-15)
            << c.with << " " << c.without << " " << c.score;
}

TEST(PunktTrainerAbbreviations, ProvidedEntriesWin) {
    Trainer t;
    add_learned_abbreviation(t.params, "Etc", 9, 3, 2.0);
    ASSERT_TRUE(std::holds_alternative<LearnedAbbrev>(t.params.abbrev_types.at("etc")));  // lower-cased
    t.add_provided_abbreviations({"ETC.", "Dr", "."}, "list.json");
    add_learned_abbreviation(t.params, "etc", 50, 0, 99.0);
    add_learned_abbreviation(t.params, "dr", 50, 0, 99.0);
    for (const char* key : {"etc", "dr", ""})
        EXPECT_EQ(std::get<ProvidedAbbrev>(t.params.abbrev_types.at(key)), (ProvidedAbbrev{"list.json", 0})) << key;
    // A learned entry is replaced by a later learned score.
    add_learned_abbreviation(t.params, "vs", 3, 1, 1.0);
    add_learned_abbreviation(t.params, "vs", 30, 0, 40.0);
    EXPECT_EQ(std::get<LearnedAbbrev>(t.params.abbrev_types.at("vs")), (LearnedAbbrev{40.0, 30, 0, 1.0}));
}

// Candidates by shape: each type is counted 20 times with its period and never
// without, among 1,000 tokens of which 100 are period-final, which scores
// every candidate well above the threshold.
TEST(PunktTrainerAbbreviations, CandidatesByShape) {
    Trainer t;
    const std::vector<std::pair<std::string, bool>> types = {
        {"etc.", true},       {"e.g.", true},      {"u.s.a.", true},      {"ph.d.", true},
        {"hello.", false},    {"1990.", false},    {"u.s.a.b.c.", false}, {"x.", true},
        {"abcdefgh.", false}, {"abcdefg1.", true}, {".", false},          {"-.", false},
    };
    for (const auto& [type, _] : types) t.type_counts.counts[type] = 20;
    t.type_counts.total = 1000;
    t.period_token_count = 100;
    t.find_abbreviations();
    for (const auto& [type, wanted] : types) {
        const std::string key = type.substr(0, type.size() - 1);
        EXPECT_EQ(t.params.abbrev_types.contains(key), wanted) << type;
    }
}

TEST(PunktTrainerAbbreviations, SeenMoreOftenWithoutThePeriod) {
    // Almost every token is period-final, so a type seen without its period
    // stands out and scores high (about 13 for dr); more than twice as many
    // occurrences without the period rule it out all the same.
    Trainer t;
    t.type_counts.counts = {{"dr.", 5}, {"dr", 11}, {"mr.", 5}, {"mr", 10}};
    t.type_counts.total = 1000;
    t.period_token_count = 999;
    ASSERT_GT(abbreviation_score("dr", 5, 11, 999, 1000), 10.0);
    t.find_abbreviations();
    EXPECT_FALSE(t.params.abbrev_types.contains("dr"));  // 11 > 2 * 5
    EXPECT_TRUE(t.params.abbrev_types.contains("mr"));   // 10 = 2 * 5
}

TEST(PunktTrainerCollocations, MinimumCountGrowsWithTheText) {
    // Pairs of words seen only together: a strong association whenever the
    // pair occurs at least the minimum number of times.
    const auto found = [](uint64_t n, uint64_t pair_count) {
        Trainer t;
        t.type_counts.counts = {{"a", pair_count}, {"b", pair_count}};
        t.type_counts.total = n;
        t.pair_counts.counts[{"a", "b"}] = pair_count;
        t.find_collocations();
        return t.params.collocations.contains(StringPairView("a", "b"));
    };
    EXPECT_TRUE(found(199'999, 1));
    EXPECT_FALSE(found(300'000, 2));
    EXPECT_TRUE(found(300'000, 3));
    // The count of a word includes its period-final form.
    Trainer t;
    t.type_counts.counts = {{"x", 1}, {"x.", 4000}, {"y", 4000}};
    t.type_counts.total = 10000;
    t.pair_counts.counts[{"x", "y"}] = 5;
    t.find_collocations();
    EXPECT_TRUE(t.params.collocations.empty());  // 5 of 4,001 x's: rarer than chance
}

// The tokens of one call, counted and decided by the first pass.
TrainingTokens first_pass(Trainer& t, std::string_view text) {
    TrainingTokens tokens = annotate_training_tokens(text);
    t.count_tokens(tokens);
    t.first_pass(tokens);
    return tokens;
}

TEST(PunktTrainerOrtho, PositionsAndFlags) {
    Trainer t;
    const std::string text = "Wait for it. Then go\n\nnow -- Fast run.";
    TrainingTokens tokens = first_pass(t, text);
    t.collect_ortho_context(tokens);
    const auto& ortho = t.params.ortho_context;
    EXPECT_EQ(ortho.at("wait"), kOrthoUpperInitial);
    EXPECT_EQ(ortho.at("for"), kOrthoLowerInitial);  // after a paragraph start that is no break
    EXPECT_EQ(ortho.at("it"), kOrthoLowerInternal);  // the break is keyed without its period
    EXPECT_EQ(ortho.at("then"), kOrthoUpperInitial);
    EXPECT_EQ(ortho.at("go"), kOrthoLowerInternal);
    EXPECT_EQ(ortho.at("now"), kOrthoLowerInitial);   // a new paragraph
    EXPECT_FALSE(ortho.contains("--"));               // no case, no flag
    EXPECT_EQ(ortho.at("fast"), kOrthoUpperInitial);  // "--" holds no letter: still initial
    EXPECT_EQ(ortho.at("run"), kOrthoLowerInternal);
    // Starters are counted for every alphanumeric token at an initial position.
    for (const char* key : {"wait", "for", "then", "now", "fast"})
        EXPECT_EQ(t.params.token_stats.at(key).count_as_starter, 1u) << key;
    for (const char* key : {"it", "go", "run", "--"})
        EXPECT_EQ(t.params.token_stats.at(key).count_as_starter, 0u) << key;
}

TEST(PunktTrainerCounting, InternedTokensMatchTheAnnotation) {
    // Every token keeps its type, its key and its flags; each string is stored
    // once; a long run of periods is keyed without recursing through it.
    const std::string text = "Cat. cat cat.. CAT...\n\n12. 12 . .. x; Wait!\nnext " + std::string(100000, '.');
    const TrainingTokens tokens = annotate_training_tokens(text);
    const std::vector<Token> plain = annotate_tokens(text);
    ASSERT_EQ(tokens.items.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const TrainingTokens::Item& t = tokens.items[i];
        const Token& p = plain[i];
        EXPECT_EQ(tokens.type(t), p.type) << i;
        EXPECT_EQ(tokens.types[tokens.key(t)], p.type_no_period()) << i;
        EXPECT_EQ((std::vector<bool>{t.paragraph_start, t.line_start, t.line_end, t.ellipsis, t.period_final,
                                     t.semicolon_final, t.sentence_end_punct, t.first_upper, t.first_lower}),
                  (std::vector<bool>{p.paragraph_start, p.line_start, p.line_end, p.ellipsis, p.period_final,
                                     p.semicolon_final, p.sentence_end_punct, p.first_upper, p.first_lower}))
            << i;
        EXPECT_EQ(t.gap, p.gap) << i;
    }
    EXPECT_EQ(std::set<std::string>(tokens.types.begin(), tokens.types.end()).size(), tokens.types.size());
    EXPECT_TRUE(tokens.items[0].alphanumeric);
    EXPECT_FALSE(tokens.items[7].alphanumeric);  // ".."
}

TEST(PunktTrainerCounting, CountsAndBreaks) {
    Trainer t;
    TrainingTokens tokens = first_pass(t, "See the cat. The cat sat... Then it ran.");
    EXPECT_EQ(t.params.total_tokens, 9u);
    EXPECT_EQ(t.params.total_period_tokens, 3u);  // "cat.", "sat..." and "ran."
    EXPECT_EQ(t.period_token_count, 3u);
    EXPECT_EQ(t.type_counts.count("cat"), 1u);
    EXPECT_EQ(t.type_counts.count("cat."), 1u);
    EXPECT_EQ(t.type_counts.total, 9u);
    const TokenStats& cat = t.params.token_stats.at("cat");
    EXPECT_EQ(cat.count_with_period, 1u);
    EXPECT_EQ(cat.count_without_period, 1u);
    EXPECT_EQ(cat.collocation_counts.at("the"), 1u);
    // The ellipsis never breaks; "cat." and the last token do.
    EXPECT_EQ(t.break_count, 2u);
    EXPECT_FALSE(tokens.items[5].sentbreak);
    EXPECT_EQ(std::get<LearnedAbbrev>(t.params.abbrev_types.at("...")), (LearnedAbbrev{10.0, 10, 1, 1.0}));
}

TEST(PunktTrainerCounting, CandidatesOfBothModes) {
    // "approx. five" is no break (a lower-case word follows); "pounds. The"
    // and "sat." before a blank line are.
    const std::string text = "It costs approx. five pounds. The cat sat.\n\nA dog ran";
    Trainer one_shot;
    TrainingTokens tokens = first_pass(one_shot, text);
    one_shot.count_candidates_one_shot(tokens);
    EXPECT_EQ(one_shot.pair_counts.count(StringPairView("approx", "five")), 1u);
    EXPECT_EQ(one_shot.pair_counts.total, 1u);
    // One-shot: the word after a period-final break.
    EXPECT_EQ(one_shot.starter_counts.count("the"), 1u);
    EXPECT_EQ(one_shot.starter_counts.count("a"), 1u);
    EXPECT_EQ(one_shot.starter_counts.total, 2u);

    Trainer incremental;
    tokens = first_pass(incremental, text);
    incremental.count_candidates_incremental(tokens);
    EXPECT_EQ(incremental.pair_counts.count(StringPairView("approx", "five")), 1u);
    // Incremental: each breaking word (without its period) and each
    // paragraph-initial word.
    for (const char* key : {"pounds", "sat", "it", "a"}) EXPECT_EQ(incremental.starter_counts.count(key), 1u) << key;
    EXPECT_EQ(incremental.starter_counts.total, 4u);
}

TEST(PunktTrainerCounting, CountersStopAtTheirMaximum) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    Trainer t;
    t.params.total_tokens = kMax - 2;
    t.params.total_period_tokens = kMax;
    TokenStats& s = t.params.token_stats["cat"];
    s.count_with_period = kMax;
    s.count_without_period = kMax - 1;
    s.collocation_counts["sat"] = kMax;
    first_pass(t, "cat cat. sat cat");
    EXPECT_EQ(t.params.total_tokens, kMax);
    EXPECT_EQ(t.params.total_period_tokens, kMax);
    const TokenStats& cat = t.params.token_stats.at("cat");
    EXPECT_EQ(cat.count_with_period, kMax);
    EXPECT_EQ(cat.count_without_period, kMax);
    EXPECT_EQ(cat.collocation_counts.at("sat"), kMax);
    EXPECT_EQ(t.period_token_count, 1u);  // 64-bit counters go on
}

TEST(PunktTrainerStarters, FinalFormFiltersAndScores) {
    Trainer t;
    t.type_counts.counts = {{"meanwhile", 5}, {"##number##", 5}, {"--", 5}, {"gone", 0}};
    t.type_counts.total = 10000;
    t.starter_counts.counts = {{"meanwhile", 5}, {"##number##", 5}, {"--", 5}, {"gone", 5}};
    t.break_count = 100;
    t.find_starters_final();
    // 5 of 10,000: 1.5 * 2 * (5 ln 0.01 + 5 ln 0.99 - 5 ln 0.0005 - 5 ln 0.9995), about 44.8.
    EXPECT_TRUE(t.params.sent_starters.contains("meanwhile"));
    EXPECT_EQ(t.params.sent_starters.size(), 1u);  // no letter, the number marker, never counted
    t.options.starter_filter = false;
    t.find_starters_final();
    EXPECT_TRUE(t.params.sent_starters.contains("--"));
    EXPECT_TRUE(t.params.sent_starters.contains("##number##"));
    EXPECT_FALSE(t.params.sent_starters.contains("gone"));
}

}  // namespace
