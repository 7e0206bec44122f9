// One label per line, by the cheapest sequence of labels: per-line emission
// costs from the heading features plus a cost for each pair of neighbouring
// labels, found by a Viterbi pass; then three fixed rules mend typical slips.
// Costs are single precision.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/layout/heading.hpp"

namespace vesk::core::layout {

// The labels; their order is that of the transition matrix's rows and
// columns, and ties go to the lower one.
enum class LineLabel : uint8_t {
    Blank = 0,
    Heading = 1,
    Body = 2,
    ListItem = 3,
    TableRow = 4,
    Metadata = 5,
    Boilerplate = 6
};
inline constexpr size_t kLineLabels = 7;
inline constexpr std::array<std::string_view, kLineLabels> kLineLabelNames = {
    "blank", "heading", "body", "list_item", "table_row", "metadata", "boilerplate",
};

using LabelCosts = std::array<float, kLineLabels>;
// Row: the previous line's label; column: this line's.
using TransitionCosts = std::array<LabelCosts, kLineLabels>;

// The emission costs of the labels a line's features point to.
struct EmissionWeights {
    float heading_emit_scale = 1.0f;
    float body_baseline = 0.6f;
    float table_row_strong = 0.2f;
    float table_row_weak = 1.5f;
    float list_item_strong = 0.3f;
    float list_item_with_enumerator = 0.5f;
    float list_item_weak = 1.2f;
    float metadata_strong = 0.4f;
    float metadata_weak = 1.5f;
};
VESK_FIELDS(EmissionWeights, heading_emit_scale, body_baseline, table_row_strong, table_row_weak, list_item_strong,
            list_item_with_enumerator, list_item_weak, metadata_strong, metadata_weak)

// The rules after the Viterbi pass.
struct PostDecodeRules {
    bool enable = true;
    uint8_t max_continuation_lines = 3;  // 0 switches the continuation rule off
    uint8_t max_run_lines = 3;           // longest capitalised run that becomes heading
    bool require_caps_in_run = true;     // such a run needs an all-caps line
    bool toc_pair_recognition = true;
};
VESK_FIELDS(PostDecodeRules, enable, max_continuation_lines, max_run_lines, require_caps_in_run, toc_pair_recognition)

inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline constexpr TransitionCosts kDefaultTransitions = {{
    // blank heading body list table meta boiler
    {0, 0, 0, 0, 0, 0, 0},  // after blank
    {0, 1, 0, 0, 5, 1, 5},  // after heading
    {0, 1, 0, 1, 1, 1, 5},  // after body
    {0, 1, 1, 0, 1, 5, 5},  // after list_item
    {0, 5, 1, 1, 0, 5, 5},  // after table_row
    {0, 1, 1, 5, 5, 0, 1},  // after metadata
    {0, 5, 0, 5, 5, 1, 0},  // after boilerplate
}};

struct DecoderConfig {
    TransitionCosts transitions = kDefaultTransitions;
    EmissionWeights emissions;
    PostDecodeRules post_decode;
    bool force_boilerplate_label = true;  // a boilerplate line can only be boilerplate
    bool force_blank_label = true;        // a blank line can only be blank
};
// The options as callers give them, in the order they are read.
VESK_FIELDS(DecoderConfig, force_blank_label, force_boilerplate_label, emissions, transitions, post_decode)

// The transition costs of a caller's matrix: Error(Value) "transitions must
// be 7x7 (got {rows}x?)" unless there are 7 rows of 7.
TransitionCosts transition_costs(const std::vector<std::vector<float>>& rows);

// The seven costs of one line, by label; +inf marks a label the line cannot take.
LabelCosts line_emission_costs(const HeadingFeatureVector& f, const DecoderConfig& config) noexcept;

// One label per line.
std::vector<LineLabel> decode_line_labels(std::span<const HeadingFeatureVector> features, const DecoderConfig& config);

}  // namespace vesk::core::layout
