// Structure labelling of a whole document, and the depth signals of the
// lines that end up labelled heading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/layout/boilerplate.hpp"
#include "core/layout/decoder.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/layout/structure.hpp"

namespace vesk::core::layout {

// A decimal enumerator's depth is clamped into 1..4: depth 3 stays 3, depth 6 gives 4 and depth 0
// gives 1, so a deep decimal ties with alpha_lower at 4.
uint8_t numeric_depth(const Enumerator& e) noexcept {
    switch (e.kind) {
        case EnumeratorKind::RomanUpper: return 1;
        case EnumeratorKind::AlphaUpper: return 2;
        case EnumeratorKind::Decimal: return std::clamp<uint8_t>(e.depth, 1, 4);
        case EnumeratorKind::AlphaLower: return 4;
        case EnumeratorKind::RomanLower: return 5;
        case EnumeratorKind::ParenAlpha: return 6;
        case EnumeratorKind::ParenDecimal: return 7;
        case EnumeratorKind::ParenRoman: return 8;
        default: return 0;
    }
}

uint8_t HeadingCandidate::picked_depth() const noexcept {
    // ATX depth wins over every other signal, then the hierarchy keyword, so a numbered line with
    // hierarchy level 2 picks 2 whatever its enumerator.
    if (atx_depth) return atx_depth;
    if (hierarchy_level) return hierarchy_level;
    // The addition runs in int, so it cannot wrap: numeric depth 2 gives 8, and a field value of
    // 250 would give 256, capped to 255.
    if (numeric_depth) return static_cast<uint8_t>(std::min(numeric_depth + 6, 255));
    return 0;
}

StructureLabels label_structure(std::string_view text, const EnumeratorLexicon& lexicon, const ScoringConfig& scoring,
                                const DecoderConfig& decoder, StructureStage stage) {
    const std::vector<LineRecord> records = extract_line_records(text);
    // One enumerator slot per line, so later stages index by line; blank lines keep a
    // default-constructed Enumerator.
    std::vector<Enumerator> enumerators(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const LineRecord& r = records[i];
        if (!r.blank)
            enumerators[i] =
                parse_enumerator(text.substr(r.stripped_start, r.stripped_end - r.stripped_start), lexicon);
    }
    // Boilerplate keys and heading phrases both read each line's key.
    const LineKeyTexts keys(records, text);
    const std::vector<BoilerplateRun> runs = detect_boilerplate(records, keys, BoilerplateConfig{}, lexicon);
    const std::vector<uint8_t> boilerplate = boilerplate_line_flags(runs, records.size());
    StructureLabels out;
    out.features = score_heading_features(text, records, keys, enumerators, boilerplate, scoring);
    // Returning here leaves labels and candidates empty; at the Labels stage only candidates stay
    // empty.
    if (stage == StructureStage::Features) return out;
    out.labels = decode_line_labels(out.features, decoder);
    if (stage == StructureStage::Labels) return out;
    // Indexes features and enumerators with the label index, so this relies on the decoder giving
    // one label per line.
    for (size_t i = 0; i < out.labels.size(); ++i) {
        if (out.labels[i] != LineLabel::Heading) continue;
        const HeadingFeatureVector& f = out.features[i];
        out.candidates.push_back(HeadingCandidate{static_cast<uint32_t>(i), f.score, f.hierarchy_depth,
                                                  numeric_depth(enumerators[i]), enumerators[i].kind, f.atx_depth});
    }
    return out;
}

}  // namespace vesk::core::layout
