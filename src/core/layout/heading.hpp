// Layout and lexical features of every line and a heading score in [-1, 1].
// Scores, weights and limits are single precision, and the score adds its
// terms in one fixed order, so every result is the same to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/fields.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading_lexicons.hpp"
#include "core/layout/lexicon_tables.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/text/white_space.hpp"

namespace vesk::core::layout {

// The weight of each scored feature. The score sums the first thirteen into
// a positive part (inline_colon among them, although its weight is negative)
// and the other seven into a negative part, each part in this order.
struct HeadingWeights {
    float short_line = 0.1f;
    float blank_before = 0.1f;
    float blank_after = 0.05f;
    float indent_le_4 = 0.05f;
    float case_allcaps = 0.2f;
    float case_titlecase = 0.15f;
    float case_initcap = 0.05f;
    float no_terminal_period = 0.1f;
    float colon_suffix = 0.1f;
    float inline_colon = -0.3f;
    float has_enumerator = 0.3f;
    float hierarchy_keyword = 0.3f;
    float lexical_heading = 0.25f;
    float table_row_shape = -0.5f;
    float column_gap_only = -0.1f;
    float definition_shape = -0.3f;
    float form_field_shape = -0.3f;
    float citation_density = -0.3f;
    float boilerplate = -0.5f;
    float long_prose = -0.3f;
};
VESK_FIELDS(HeadingWeights, short_line, blank_before, blank_after, indent_le_4, case_allcaps, case_titlecase,
            case_initcap, no_terminal_period, colon_suffix, inline_colon, has_enumerator, hierarchy_keyword,
            lexical_heading, table_row_shape, column_gap_only, definition_shape, form_field_shape, citation_density,
            boilerplate, long_prose)

// The options of heading scoring. Built once per call, read-only afterwards;
// move-only, since it may own the automata of a caller's lexicons.
class ScoringConfig {
  public:
    // Every default: the english_legal_us heading and hierarchy lexicons.
    ScoringConfig();

    // Heading phrases: the caller's list when given (it replaces any name),
    // else the built-in lexicon of that name, else english_legal_us; "none"
    // switches phrase matching off. Error(Value): an unknown name, an empty
    // list, or the automaton builder's text.
    void choose_heading_lexicon(std::optional<std::string_view> name, std::optional<std::vector<std::string>> custom);
    // Hierarchy keywords: the caller's (keyword, depth) list when given, else
    // a built-in lexicon by name, "markdown_atx" (the depth of a Markdown ATX
    // heading) or "none". Error(Value): an unknown name, an empty list, a
    // depth of 0, or the automaton builder's text.
    void choose_hierarchy_lexicon(std::optional<std::string_view> name,
                                  std::optional<std::vector<std::pair<std::string, uint8_t>>> custom);

    // Null when phrase matching is off.
    const HeadingLexicon* heading_lexicon() const noexcept { return heading_; }
    // Null for markdown_atx and none.
    const HierarchyLexicon* hierarchy_lexicon() const noexcept { return hierarchy_; }
    bool hierarchy_from_atx() const noexcept { return hierarchy_atx_; }

    float threshold = 0.3f;  // kept for callers; no feature reads it
    uint32_t short_line_chars = 60;
    uint32_t long_prose_chars = 200;
    uint16_t max_heading_indent = 4;
    size_t inline_colon_max_left_chars = 40;  // bytes before the colon, whatever the characters
    size_t definition_head_chars = 80;
    std::vector<std::string> definition_verbs;  // matched as given, in the lowered head of the line
    std::vector<BracketPair> form_field_brackets;
    HeadingWeights weights;

  private:
    const HeadingLexicon* heading_ = nullptr;
    std::unique_ptr<const HeadingLexicon> own_heading_;
    const HierarchyLexicon* hierarchy_ = nullptr;
    std::unique_ptr<const HierarchyLexicon> own_hierarchy_;
    bool hierarchy_atx_ = false;
};

// The options read from callers (after the lexicon choices), in the order
// they are read.
VESK_FIELDS(ScoringConfig, threshold, short_line_chars, long_prose_chars, max_heading_indent,
            inline_colon_max_left_chars, definition_head_chars, definition_verbs, form_field_brackets, weights)

// The bracket pairs of the form-field rule from pairs of strings, of which
// only the first characters count. Error(Value) for an empty string.
std::vector<BracketPair> bracket_pairs_of(const std::vector<std::pair<std::string, std::string>>& pairs);

// The features of one line. Flags hold 0 or 1.
struct HeadingFeatureVector {
    uint8_t short_line = 0;    // char_len <= short_line_chars
    uint8_t blank_before = 0;  // from the line record
    uint8_t blank_after = 0;   // from the line record
    uint8_t indent_le_4 = 0;   // indent_chars <= max_heading_indent
    uint8_t case_allcaps = 0;  // case profiles
    uint8_t case_titlecase = 0;
    uint8_t case_initcap = 0;
    uint8_t no_terminal_period = 0;  // does not end in '.', '!' or '?'
    uint8_t colon_suffix = 0;        // ends in ':'
    uint8_t inline_colon = 0;        // 'Label: value'
    uint8_t has_enumerator = 0;
    uint8_t hierarchy_keyword = 0;  // hierarchy_depth != 0
    uint8_t lexical_heading = 0;    // the normalised line is one heading phrase
    uint8_t table_row_shape = 0;    // holds '|'
    uint8_t column_gap_only = 0;    // two or more wide gaps and no '|'
    uint8_t definition_shape = 0;   // a quoted term, then a definition verb
    uint8_t form_field_shape = 0;   // '[Name]', 'Date: ____'
    float citation_density = 0;
    uint8_t boilerplate = 0;  // listed by a boilerplate run
    uint8_t long_prose = 0;   // char_len > long_prose_chars
    float score = 0;          // in [-1, 1]
    uint8_t is_blank = 0;
    uint8_t hierarchy_depth = 0;  // 0: no hierarchy keyword
    uint8_t atx_depth = 0;        // the '#' count of a Markdown ATX heading, 0: none

    // 1 - score, clamped to [0, 2]: the cost of calling the line a heading.
    float heading_emit_cost() const noexcept;
};
VESK_FIELDS(HeadingFeatureVector, short_line, blank_before, blank_after, indent_le_4, case_allcaps, case_titlecase,
            case_initcap, no_terminal_period, colon_suffix, inline_colon, has_enumerator, hierarchy_keyword,
            lexical_heading, table_row_shape, column_gap_only, definition_shape, form_field_shape, citation_density,
            boilerplate, long_prose, score, is_blank, hierarchy_depth, atx_depth)

// The share of citation-like tokens among the White_Space-separated tokens
// of a text: tokens holding '§', and short ASCII abbreviations ending in '.'
// ('U.S.C.', 'Art.', 'pp.'); 0 for a text without tokens.
float citation_density(std::string_view text) noexcept;

// The features of every line of `text`, given its line records, the key of
// each line (made from those records and `text`), the enumerator of each
// line (kind none for blank lines) and one boilerplate flag per line (0 or
// 1); as many keys, enumerators and flags as records.
std::vector<HeadingFeatureVector> score_heading_features(std::string_view text, std::span<const LineRecord> records,
                                                         const LineKeyTexts& keys,
                                                         std::span<const Enumerator> enumerators,
                                                         std::span<const uint8_t> boilerplate,
                                                         const ScoringConfig& config);

}  // namespace vesk::core::layout
