// Line labels: emission costs from the heading features, a Viterbi pass over
// the lines, and the rules that mend its typical slips.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/layout/decoder.hpp"
#include "core/layout/detail/decoder.hpp"
#include "core/layout/heading.hpp"

namespace vesk::core::layout {

namespace {

constexpr size_t index_of(LineLabel l) noexcept { return static_cast<size_t>(l); }

}  // namespace

TransitionCosts transition_costs(const std::vector<std::vector<float>>& rows) {
    bool square = rows.size() == kLineLabels;
    for (const auto& row : rows) square = square && row.size() == kLineLabels;
    if (!square)
        throw_value("transitions must be " + std::to_string(kLineLabels) + "x" + std::to_string(kLineLabels) +
                    " (got " + std::to_string(rows.size()) + "x?)");
    TransitionCosts costs;
    for (size_t p = 0; p < kLineLabels; ++p)
        for (size_t c = 0; c < kLineLabels; ++c) costs[p][c] = rows[p][c];
    return costs;
}

LabelCosts line_emission_costs(const HeadingFeatureVector& f, const DecoderConfig& config) noexcept {
    LabelCosts cost;
    cost.fill(1.0f);
    auto at = [&](LineLabel l) -> float& { return cost[index_of(l)]; };
    if (f.is_blank) {
        at(LineLabel::Blank) = 0.0f;
        at(LineLabel::Boilerplate) = f.boilerplate ? 0.0f : kInf;
        if (config.force_blank_label)
            for (size_t l = 1; l < kLineLabels; ++l) cost[l] = kInf;
        return cost;
    }
    at(LineLabel::Blank) = kInf;
    if (f.boilerplate) {
        at(LineLabel::Boilerplate) = 0.0f;
        if (config.force_boilerplate_label) {
            for (LineLabel l :
                 {LineLabel::Heading, LineLabel::Body, LineLabel::ListItem, LineLabel::TableRow, LineLabel::Metadata})
                at(l) = kInf;
            return cost;
        }
    } else {
        at(LineLabel::Boilerplate) = kInf;
    }
    const EmissionWeights& w = config.emissions;
    at(LineLabel::Heading) = w.heading_emit_scale * f.heading_emit_cost();
    at(LineLabel::Body) = w.body_baseline;
    at(LineLabel::ListItem) = !f.has_enumerator ? w.list_item_weak
                              : f.short_line    ? w.list_item_strong
                                                : w.list_item_with_enumerator;
    at(LineLabel::TableRow) = f.table_row_shape ? w.table_row_strong : w.table_row_weak;
    at(LineLabel::Metadata) = f.short_line && f.inline_colon && !f.has_enumerator && !f.hierarchy_keyword
                                  ? w.metadata_strong
                                  : w.metadata_weak;
    return cost;
}

namespace {

// Short, capitalised, unpunctuated, unnumbered prose-free text: what a
// heading's continuation line or a block of heading lines looks like.
bool heading_shaped(const HeadingFeatureVector& f) noexcept {
    return !f.is_blank && f.short_line && f.no_terminal_period && !f.inline_colon && !f.has_enumerator &&
           !f.table_row_shape && !f.boilerplate && !f.long_prose &&
           (f.case_allcaps || f.case_titlecase || f.case_initcap);
}

// Heading-shaped body lines right below a heading continue it. A pass
// relabels at most `limit` lines, and the next pass starts at the last of
// them, so a whole chain becomes heading.
void continue_headings(std::span<const HeadingFeatureVector> f, std::vector<LineLabel>& labels, uint8_t limit) {
    const size_t n = labels.size();
    for (size_t i = 0; i < n;) {
        if (labels[i] != LineLabel::Heading) {
            ++i;
            continue;
        }
        size_t j = i + 1, relabelled = 0;
        for (; j < n && relabelled < limit && labels[j] == LineLabel::Body && heading_shaped(f[j]); ++j, ++relabelled)
            labels[j] = LineLabel::Heading;
        i = relabelled ? j - 1 : i + 1;
    }
}

// A short block of heading-shaped body lines between blank lines, with an
// all-caps line in it when the rules ask for one, is a heading.
void promote_capitalised_runs(std::span<const HeadingFeatureVector> f, std::vector<LineLabel>& labels,
                              const PostDecodeRules& rules) {
    const size_t n = labels.size();
    auto in_run = [&](size_t k) { return labels[k] == LineLabel::Body && !f[k].is_blank; };
    for (size_t i = 0; i < n;) {
        if (!in_run(i)) {
            ++i;
            continue;
        }
        size_t r = i;
        bool shaped = true, caps = false;
        for (; r < n && in_run(r); ++r) {
            shaped = shaped && heading_shaped(f[r]);
            caps = caps || f[r].case_allcaps;
        }
        if (r - i <= rules.max_run_lines && shaped && (caps || !rules.require_caps_in_run) && f[i].blank_before &&
            f[r - 1].blank_after)
            for (size_t k = i; k < r; ++k) labels[k] = LineLabel::Heading;
        i = r;
    }
}

// A table-of-contents entry: an uncapitalised numbered line followed by a
// plain body line ('1.' then 'introduction and overview') is a pair of list items.
void pair_contents_entries(std::span<const HeadingFeatureVector> f, std::vector<LineLabel>& labels) {
    const size_t n = labels.size();
    for (size_t i = 0; i + 1 < n;) {
        const HeadingFeatureVector& a = f[i];
        const HeadingFeatureVector& b = f[i + 1];
        const bool first =
            !a.is_blank && a.has_enumerator && !a.case_allcaps && !a.case_titlecase && !a.case_initcap &&
            (labels[i] == LineLabel::Heading || labels[i] == LineLabel::Body || labels[i] == LineLabel::ListItem) &&
            a.atx_depth == 0;
        const bool second = !b.is_blank && !b.has_enumerator && !b.table_row_shape && !b.boilerplate &&
                            !b.column_gap_only && labels[i + 1] == LineLabel::Body;
        if (first && second) {
            labels[i] = labels[i + 1] = LineLabel::ListItem;
            i += 2;
        } else {
            ++i;
        }
    }
}

}  // namespace

namespace detail {

void apply_post_decode_rules(std::span<const HeadingFeatureVector> features, std::vector<LineLabel>& labels,
                             const PostDecodeRules& rules) {
    if (!rules.enable || labels.size() < 2) return;
    if (rules.max_continuation_lines) continue_headings(features, labels, rules.max_continuation_lines);
    promote_capitalised_runs(features, labels, rules);
    if (rules.toc_pair_recognition) pair_contents_entries(features, labels);
}

}  // namespace detail

std::vector<LineLabel> decode_line_labels(std::span<const HeadingFeatureVector> features, const DecoderConfig& config) {
    std::vector<LineLabel> labels = detail::viterbi(
        features.size(), [&](size_t t) { return line_emission_costs(features[t], config); }, config.transitions);
    detail::apply_post_decode_rules(features, labels, config.post_decode);
    return labels;
}

}  // namespace vesk::core::layout
