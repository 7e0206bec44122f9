#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/layout/decoder.hpp"
#include "core/layout/detail/decoder.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading.hpp"
#include "core/layout/structure.hpp"

namespace vesk::core::layout {
void PrintTo(LineLabel l, std::ostream* os) { *os << kLineLabelNames[static_cast<size_t>(l)]; }
}  // namespace vesk::core::layout

namespace layout = vesk::core::layout;
using layout::HeadingFeatureVector;
using layout::LabelCosts;
using layout::LineLabel;
using L = LineLabel;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<LineLabel> viterbi(const std::vector<LabelCosts>& emissions, const layout::TransitionCosts& t) {
    return layout::detail::viterbi(emissions.size(), [&](size_t i) { return emissions[i]; }, t);
}

float path_cost(const std::vector<LabelCosts>& e, const layout::TransitionCosts& t, const std::vector<size_t>& path) {
    float cost = e[0][path[0]];
    for (size_t i = 1; i < path.size(); ++i) cost = e[i][path[i]] + (cost + t[path[i - 1]][path[i]]);
    return cost;
}

layout::TransitionCosts zero_transitions() { return {}; }

}  // namespace

// On costs without ties the pass finds the cheapest of all 7^n label
// sequences, also with labels a line cannot take (+inf) among them.
TEST(Viterbi, FindsTheCheapestSequence) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> cost(0.0f, 3.0f);
    for (int round = 0; round < 200; ++round) {
        const size_t n = 1 + round % 5;
        std::vector<LabelCosts> e(n);
        for (auto& row : e)
            for (float& c : row) c = rng() % 6 == 0 ? kInf : cost(rng);
        for (auto& row : e) row[rng() % layout::kLineLabels] = cost(rng);  // every line can take some label
        layout::TransitionCosts t;
        for (auto& row : t)
            for (float& c : row) c = cost(rng);
        float best = kInf;
        std::vector<size_t> best_path, path(n, 0);
        for (;;) {
            const float c = path_cost(e, t, path);
            if (c < best) best = c, best_path = path;
            size_t k = 0;
            while (k < n && ++path[k] == layout::kLineLabels) path[k++] = 0;
            if (k == n) break;
        }
        const std::vector<LineLabel> got = viterbi(e, t);
        std::vector<size_t> got_path;
        for (LineLabel l : got) got_path.push_back(static_cast<size_t>(l));
        EXPECT_EQ(got_path, best_path) << "round " << round;
    }
}

// Equal costs: the lower label, for the last line and for the line behind
// it; a line no road reaches is blank; NaN never wins, not even a tie.
TEST(Viterbi, TiesAndUnreachableLines) {
    const auto z = zero_transitions();
    // One line: the cheapest emission, ties to the lower label.
    EXPECT_EQ(viterbi({{kInf, 0.5f, 0.5f, 1, 1, 1, 1}}, z), std::vector<LineLabel>{L::Heading});
    // All +inf: blank.
    EXPECT_EQ(viterbi({{kInf, kInf, kInf, kInf, kInf, kInf, kInf}}, z), std::vector<LineLabel>{L::Blank});
    // A NaN cost of blank counts as +inf; a NaN elsewhere is never the minimum.
    EXPECT_EQ(viterbi({{kNaN, 2, kNaN, 1, 3, 3, 3}}, z), std::vector<LineLabel>{L::ListItem});
    // Line 1 reaches body equally from heading and body: the lower (heading) is behind it.
    EXPECT_EQ(viterbi({{kInf, 1, 1, 5, 5, 5, 5}, {kInf, 9, 0, 9, 9, 9, 9}}, z),
              (std::vector<LineLabel>{L::Heading, L::Body}));
    // The same with NaN on heading -> body: the road through it loses, tie or not.
    auto t = z;
    t[1][2] = kNaN;
    EXPECT_EQ(viterbi({{kInf, 1, 1, 5, 5, 5, 5}, {kInf, 9, 0, 9, 9, 9, 9}}, t),
              (std::vector<LineLabel>{L::Body, L::Body}));
    t[1][2] = 0;
    t[2][2] = kNaN;
    EXPECT_EQ(viterbi({{kInf, 1, 0, 5, 5, 5, 5}, {kInf, 9, 0, 9, 9, 9, 9}}, t),
              (std::vector<LineLabel>{L::Heading, L::Body}));
    // A line whose every label is impossible: +inf with blank behind it; no
    // road goes on from it, so every line is blank.
    EXPECT_EQ(
        viterbi({{kInf, 0, 1, 1, 1, 1, 1}, {kInf, kInf, kInf, kInf, kInf, kInf, kInf}, {kInf, 1, 0, 1, 1, 1, 1}}, z),
        (std::vector<LineLabel>{L::Blank, L::Blank, L::Blank}));
}

namespace {

HeadingFeatureVector body_line() {
    HeadingFeatureVector f;
    f.score = 0.2f;
    return f;
}

HeadingFeatureVector blank_line() {
    HeadingFeatureVector f;
    f.is_blank = 1;
    return f;
}

}  // namespace

TEST(EmissionCosts, ByFeatures) {
    const layout::DecoderConfig defaults;
    auto no_force = defaults;
    no_force.force_blank_label = false;
    no_force.force_boilerplate_label = false;
    HeadingFeatureVector blank_boilerplate = blank_line();
    blank_boilerplate.boilerplate = 1;
    HeadingFeatureVector boilerplate = body_line();
    boilerplate.boilerplate = 1;
    HeadingFeatureVector numbered = body_line();
    numbered.has_enumerator = 1;
    HeadingFeatureVector short_numbered = numbered;
    short_numbered.short_line = 1;
    HeadingFeatureVector row = body_line();
    row.table_row_shape = 1;
    HeadingFeatureVector label = body_line();
    label.short_line = label.inline_colon = 1;
    HeadingFeatureVector keyword_label = label;
    keyword_label.hierarchy_keyword = 1;
    HeadingFeatureVector strong = body_line();
    strong.score = 1.5f;  // beyond the clamp: heading costs 0
    HeadingFeatureVector weak = body_line();
    weak.score = -1.5f;  // heading costs 2
    struct Case {
        const char* what;
        HeadingFeatureVector f;
        const layout::DecoderConfig& config;
        LabelCosts want;
    };
    const Case cases[] = {
        {"blank", blank_line(), defaults, {0, kInf, kInf, kInf, kInf, kInf, kInf}},
        {"blank, not forced", blank_line(), no_force, {0, 1, 1, 1, 1, 1, kInf}},
        {"blank boilerplate, not forced", blank_boilerplate, no_force, {0, 1, 1, 1, 1, 1, 0}},
        {"blank boilerplate", blank_boilerplate, defaults, {0, kInf, kInf, kInf, kInf, kInf, kInf}},
        {"boilerplate", boilerplate, defaults, {kInf, kInf, kInf, kInf, kInf, kInf, 0}},
        {"boilerplate, not forced", boilerplate, no_force, {kInf, 0.8f, 0.6f, 1.2f, 1.5f, 1.5f, 0}},
        {"body", body_line(), defaults, {kInf, 0.8f, 0.6f, 1.2f, 1.5f, 1.5f, kInf}},
        {"numbered", numbered, defaults, {kInf, 0.8f, 0.6f, 0.5f, 1.5f, 1.5f, kInf}},
        {"short numbered", short_numbered, defaults, {kInf, 0.8f, 0.6f, 0.3f, 1.5f, 1.5f, kInf}},
        {"table row", row, defaults, {kInf, 0.8f, 0.6f, 1.2f, 0.2f, 1.5f, kInf}},
        {"label", label, defaults, {kInf, 0.8f, 0.6f, 1.2f, 1.5f, 0.4f, kInf}},
        {"keyword label", keyword_label, defaults, {kInf, 0.8f, 0.6f, 1.2f, 1.5f, 1.5f, kInf}},
        {"strong heading", strong, defaults, {kInf, 0, 0.6f, 1.2f, 1.5f, 1.5f, kInf}},
        {"weak heading", weak, defaults, {kInf, 2, 0.6f, 1.2f, 1.5f, 1.5f, kInf}},
    };
    for (const Case& c : cases) {
        const LabelCosts got = layout::line_emission_costs(c.f, c.config);
        for (size_t l = 0; l < layout::kLineLabels; ++l)
            EXPECT_FLOAT_EQ(got[l], c.want[l]) << c.what << ", label " << l;
    }
    // The heading cost is the emission cost scaled, computed in single precision.
    auto scaled = defaults;
    scaled.emissions.heading_emit_scale = 3.0f;
    EXPECT_EQ(layout::line_emission_costs(body_line(), scaled)[1], 3.0f * (1.0f - 0.2f));
}

namespace {

// Short title-case text without final punctuation, between other lines.
HeadingFeatureVector heading_shaped() {
    HeadingFeatureVector f;
    f.short_line = f.no_terminal_period = f.case_titlecase = f.indent_le_4 = 1;
    f.score = 0.3f;
    return f;
}

std::vector<LineLabel> rules(const std::vector<HeadingFeatureVector>& f, std::vector<LineLabel> labels,
                             const layout::PostDecodeRules& r = {}) {
    layout::detail::apply_post_decode_rules(f, labels, r);
    return labels;
}

}  // namespace

// Every unbroken chain of heading-shaped body lines below a heading becomes
// heading, whatever the limit per pass (as long as there is one).
TEST(PostDecodeRules, HeadingContinuation) {
    std::vector<HeadingFeatureVector> f(7, heading_shaped());
    f[5].no_terminal_period = 0;  // 'Ends here.' ends the chain
    const std::vector<LineLabel> decoded = {L::Heading, L::Body, L::Body, L::Body, L::Body, L::Body, L::Body};
    const std::vector<LineLabel> chained = {L::Heading, L::Heading, L::Heading, L::Heading,
                                            L::Heading, L::Body,    L::Body};
    for (uint8_t limit : {1, 2, 3, 255}) {
        layout::PostDecodeRules r;
        r.max_continuation_lines = limit;
        EXPECT_EQ(rules(f, decoded, r), chained) << int(limit);
    }
    layout::PostDecodeRules off;
    off.max_continuation_lines = 0;
    EXPECT_EQ(rules(f, decoded, off), decoded);
    off = {};
    off.enable = false;
    EXPECT_EQ(rules(f, decoded, off), decoded);
    // Each failing condition stops the chain at that line.
    using Change = void (*)(HeadingFeatureVector&);
    const Change breaks[] = {
        [](HeadingFeatureVector& x) { x.short_line = 0; },     [](HeadingFeatureVector& x) { x.inline_colon = 1; },
        [](HeadingFeatureVector& x) { x.has_enumerator = 1; }, [](HeadingFeatureVector& x) { x.table_row_shape = 1; },
        [](HeadingFeatureVector& x) { x.boilerplate = 1; },    [](HeadingFeatureVector& x) { x.long_prose = 1; },
        [](HeadingFeatureVector& x) { x.case_titlecase = 0; }, [](HeadingFeatureVector& x) { x.is_blank = 1; },
    };
    for (const Change brk : breaks) {
        std::vector<HeadingFeatureVector> g(3, heading_shaped());
        brk(g[2]);
        EXPECT_EQ(rules(g, {L::Heading, L::Body, L::Body}), (std::vector<LineLabel>{L::Heading, L::Heading, L::Body}));
    }
}

// A short run of heading-shaped body lines between blank lines becomes
// heading; the scan moves past every run, changed or not.
TEST(PostDecodeRules, CapitalisedRuns) {
    const HeadingFeatureVector blank = blank_line();
    auto run = [&](size_t len, bool caps) {
        std::vector<HeadingFeatureVector> f{blank};
        for (size_t i = 0; i < len; ++i) {
            HeadingFeatureVector g = heading_shaped();
            g.case_titlecase = !caps;
            g.case_allcaps = caps;
            g.blank_before = i == 0;
            g.blank_after = i + 1 == len;
            f.push_back(g);
        }
        f.push_back(blank);
        return f;
    };
    auto labels = [](size_t len, LineLabel inner) {
        std::vector<LineLabel> l{L::Blank};
        l.insert(l.end(), len, inner);
        l.push_back(L::Blank);
        return l;
    };
    EXPECT_EQ(rules(run(2, true), labels(2, L::Body)), labels(2, L::Heading));
    EXPECT_EQ(rules(run(3, true), labels(3, L::Body)), labels(3, L::Heading));
    EXPECT_EQ(rules(run(4, true), labels(4, L::Body)), labels(4, L::Body));  // longer than max_run_lines 3
    layout::PostDecodeRules longer;
    longer.max_run_lines = 4;
    EXPECT_EQ(rules(run(4, true), labels(4, L::Body), longer), labels(4, L::Heading));
    // Title case only: not without an all-caps line, unless the rule allows it.
    EXPECT_EQ(rules(run(2, false), labels(2, L::Body)), labels(2, L::Body));
    layout::PostDecodeRules any_case;
    any_case.require_caps_in_run = false;
    EXPECT_EQ(rules(run(2, false), labels(2, L::Heading), any_case), labels(2, L::Heading));
    EXPECT_EQ(rules(run(2, false), labels(2, L::Body), any_case), labels(2, L::Heading));
    // One all-caps line is enough.
    auto mixed = run(2, false);
    mixed[2].case_allcaps = 1;
    EXPECT_EQ(rules(mixed, labels(2, L::Body)), labels(2, L::Heading));
    // No blank line before the run, or none after it.
    auto glued = run(2, true);
    glued[1].blank_before = 0;
    EXPECT_EQ(rules(glued, labels(2, L::Body)), labels(2, L::Body));
    glued = run(2, true);
    glued[2].blank_after = 0;
    EXPECT_EQ(rules(glued, labels(2, L::Body)), labels(2, L::Body));
    // A prose line in the run spoils it.
    auto prose = run(3, true);
    prose[2].no_terminal_period = 0;
    EXPECT_EQ(rules(prose, labels(3, L::Body)), labels(3, L::Body));
}

TEST(PostDecodeRules, TableOfContentsPairs) {
    HeadingFeatureVector number = body_line();  // '1.'
    number.has_enumerator = number.short_line = 1;
    HeadingFeatureVector title = body_line();  // 'introduction and overview'
    title.short_line = title.no_terminal_period = 1;
    const std::vector<HeadingFeatureVector> f = {number, title, number, title};
    for (LineLabel first : {L::Heading, L::Body, L::ListItem})
        EXPECT_EQ(rules(f, {first, L::Body, first, L::Body}),
                  (std::vector<LineLabel>{L::ListItem, L::ListItem, L::ListItem, L::ListItem}));
    layout::PostDecodeRules off;
    off.toc_pair_recognition = false;
    EXPECT_EQ(rules(f, {L::Body, L::Body, L::Body, L::Body}, off),
              (std::vector<LineLabel>{L::Body, L::Body, L::Body, L::Body}));
    // Conditions on the numbered line, then on the title line.
    auto with = [&](auto change_first, auto change_second, LineLabel first_label, LineLabel second_label) {
        std::vector<HeadingFeatureVector> g = {number, title};
        change_first(g[0]);
        change_second(g[1]);
        return rules(g, {first_label, second_label});
    };
    auto keep = [](HeadingFeatureVector&) {};
    EXPECT_EQ(with([](HeadingFeatureVector& x) { x.case_initcap = 1; }, keep, L::Body, L::Body),
              (std::vector<LineLabel>{L::Body, L::Body}));
    EXPECT_EQ(with([](HeadingFeatureVector& x) { x.atx_depth = 2; }, keep, L::Body, L::Body),
              (std::vector<LineLabel>{L::Body, L::Body}));
    EXPECT_EQ(with(keep, keep, L::Metadata, L::Body), (std::vector<LineLabel>{L::Metadata, L::Body}));
    EXPECT_EQ(with(keep, keep, L::Body, L::Heading), (std::vector<LineLabel>{L::Body, L::Heading}));
    using Change = void (*)(HeadingFeatureVector&);
    const Change spoils[] = {
        [](HeadingFeatureVector& x) { x.has_enumerator = 1; }, [](HeadingFeatureVector& x) { x.table_row_shape = 1; },
        [](HeadingFeatureVector& x) { x.boilerplate = 1; },    [](HeadingFeatureVector& x) { x.column_gap_only = 1; },
        [](HeadingFeatureVector& x) { x.is_blank = 1; },
    };
    for (const Change spoil : spoils)
        EXPECT_EQ(with(keep, spoil, L::Body, L::Body), (std::vector<LineLabel>{L::Body, L::Body}));
    // Pairs do not overlap: after a pair the scan goes on behind it.
    EXPECT_EQ(rules({number, number, title}, {L::Body, L::Body, L::Body}),
              (std::vector<LineLabel>{L::Body, L::ListItem, L::ListItem}));
}

TEST(HeadingDepths, NumericAndPicked) {
    using K = layout::EnumeratorKind;
    struct Case {
        K kind;
        uint8_t depth;
        uint8_t want;
    };
    const Case numeric[] = {
        {K::RomanUpper, 1, 1}, {K::AlphaUpper, 1, 2},  {K::Decimal, 0, 1},      {K::Decimal, 1, 1},
        {K::Decimal, 3, 3},    {K::Decimal, 4, 4},     {K::Decimal, 9, 4},      {K::AlphaLower, 1, 4},
        {K::RomanLower, 1, 5}, {K::ParenAlpha, 1, 6},  {K::ParenDecimal, 2, 7}, {K::ParenRoman, 1, 8},
        {K::Section, 1, 0},    {K::SectionWord, 2, 0}, {K::ChapterWord, 1, 0},  {K::SubpartWord, 1, 0},
        {K::Bullet, 1, 0},     {K::None, 0, 0},
    };
    for (const Case& c : numeric) {
        layout::Enumerator e;
        e.kind = c.kind;
        e.depth = c.depth;
        EXPECT_EQ(layout::numeric_depth(e), c.want) << int(c.kind) << " depth " << int(c.depth);
    }
    struct Picked {
        uint8_t atx, hier, numeric, want;
    };
    const Picked picked[] = {{2, 3, 4, 2},     {0, 3, 4, 3},     {0, 0, 4, 10}, {0, 0, 249, 255},
                             {0, 0, 250, 255}, {0, 0, 255, 255}, {0, 0, 0, 0},  {6, 0, 0, 6}};
    for (const Picked& p : picked) {
        layout::HeadingCandidate c;
        c.atx_depth = p.atx;
        c.hierarchy_level = p.hier;
        c.numeric_depth = p.numeric;
        EXPECT_EQ(c.picked_depth(), p.want) << int(p.atx) << " " << int(p.hier) << " " << int(p.numeric);
    }
}
