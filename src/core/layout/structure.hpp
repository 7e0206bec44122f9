// The whole road over one document: line records, the enumerator of each
// line, boilerplate runs, heading features, labels and heading candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout/decoder.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading.hpp"

namespace vesk::core::layout {

// A line labelled heading, with the depth signals it carries.
struct HeadingCandidate {
    uint32_t line = 0;
    float score = 0;
    uint8_t hierarchy_level = 0;  // the hierarchy keyword's depth, 1 shallowest; 0: none
    uint8_t numeric_depth = 0;    // from the enumerator's kind; 0: none
    EnumeratorKind enumerator_kind = EnumeratorKind::None;
    uint8_t atx_depth = 0;

    // The ATX depth, else the hierarchy level, else the numeric depth + 6
    // (saturating at 255: keyword headings sit above numbered ones), else 0.
    uint8_t picked_depth() const noexcept;
};

// The depth an enumerator's numbering suggests: roman_upper 1, alpha_upper
// 2, decimal its segment count capped at 4 (at least 1), alpha_lower 4,
// roman_lower 5, paren_alpha 6, paren_decimal 7, paren_roman 8; keyword,
// section-sign and bullet forms and none 0.
uint8_t numeric_depth(const Enumerator& e) noexcept;

struct StructureLabels {
    std::vector<HeadingFeatureVector> features;  // one per line
    std::vector<LineLabel> labels;               // one per line; empty unless decoded
    std::vector<HeadingCandidate> candidates;    // one per heading line, in line order; empty unless asked for
};

enum class StructureStage : uint8_t { Features, Labels, Candidates };

// Runs the road up to `stage` over `text`, with the default boilerplate options.
StructureLabels label_structure(std::string_view text, const EnumeratorLexicon& lexicon, const ScoringConfig& scoring,
                                const DecoderConfig& decoder, StructureStage stage);

}  // namespace vesk::core::layout
