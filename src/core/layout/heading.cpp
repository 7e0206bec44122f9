// Heading features: what a line looks like (short, capitalised, numbered,
// between blank lines) and what it says (a heading phrase, a hierarchy
// keyword, a definition, a form field, citations), summed into one score.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading.hpp"
#include "core/layout/heading_lexicons.hpp"
#include "core/layout/lexicon_tables.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/text/case.hpp"
#include "core/text/quoted.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::layout {

// ------------------------------------------------------------ configuration

namespace {

// Joins every table's name, each followed by ", ", then appends `extra`, so the list always ends
// with `extra`: tables "a" and "b" with extra "none" give "a, b, none". The unknown-name errors
// below use it to list the valid choices.
template <class Tables>
std::string table_names(const Tables& tables, std::string_view extra) {
    std::string out;
    for (const auto& t : tables) {
        out += t.name;
        out += ", ";
    }
    out += extra;
    return out;
}

}  // namespace

// The default verbs and brackets are copied into owned vectors that callers may change. Both
// lexicon pointers point at the process-wide built-in tables, and the own_* holders stay empty.
ScoringConfig::ScoringConfig()
    : definition_verbs(default_definition_verbs().begin(), default_definition_verbs().end()),
      form_field_brackets(default_form_field_brackets().begin(), default_form_field_brackets().end()),
      heading_(builtin_heading_lexicon("english_legal_us")),
      hierarchy_(builtin_hierarchy_lexicon("english_legal_us")) {}

void ScoringConfig::choose_heading_lexicon(std::optional<std::string_view> name,
                                           std::optional<std::vector<std::string>> custom) {
    // A custom list wins and the name is ignored. The pointer and its owner are replaced only
    // after building succeeds, so an empty list or a builder error leaves the previous choice in
    // place.
    if (custom) {
        if (custom->empty()) throw_value("CustomHeadingLexicon requires at least one entry");
        own_heading_ = std::make_unique<const HeadingLexicon>(build_heading_lexicon(*custom));
        heading_ = own_heading_.get();
        return;
    }
    // Frees any custom lexicon chosen earlier; every path below then sets heading_, so it never
    // points at freed storage. An unknown name leaves heading_ null before throwing, so phrase
    // matching is off afterwards.
    own_heading_.reset();
    if (!name) name = "english_legal_us";
    if (*name == "none") {
        heading_ = nullptr;
        return;
    }
    heading_ = builtin_heading_lexicon(*name);
    if (!heading_)
        throw_value("unknown heading_lexicon " + quoted_text(*name) +
                    "; valid: " + table_names(heading_tables(), "none"));
}

void ScoringConfig::choose_hierarchy_lexicon(std::optional<std::string_view> name,
                                             std::optional<std::vector<std::pair<std::string, uint8_t>>> custom) {
    // Cleared first so that neither a custom list nor a named lexicon keeps an ATX mode chosen
    // earlier.
    hierarchy_atx_ = false;
    if (custom) {
        if (custom->empty()) throw_value("CustomHierarchyLexicon requires at least one entry");
        // A depth of 0 is refused because hierarchy_depth 0 means "no keyword" in the features.
        for (const auto& entry : *custom)
            if (entry.second == 0) throw_value("CustomHierarchyLexicon depth must be >= 1");
        own_hierarchy_ = std::make_unique<const HierarchyLexicon>(build_hierarchy_lexicon(*custom));
        hierarchy_ = own_hierarchy_.get();
        return;
    }
    own_hierarchy_.reset();
    if (!name) name = "english_legal_us";
    // Nulled before the names are tested, so "none" and "markdown_atx" leave no lexicon, and an
    // unknown name throws with the hierarchy switched off and any earlier custom lexicon already
    // freed.
    hierarchy_ = nullptr;
    if (*name == "none") return;
    if (*name == "markdown_atx") {
        hierarchy_atx_ = true;
        return;
    }
    hierarchy_ = builtin_hierarchy_lexicon(*name);
    if (!hierarchy_)
        throw_value("unknown hierarchy_lexicon " + quoted_text(*name) +
                    "; valid: " + table_names(hierarchy_tables(), "markdown_atx, none"));
}

// Each pair keeps only the first decoded character of each string, so ("<<", ">") gives the pair
// '<', '>'. The first empty string throws, and no pairs are returned.
std::vector<BracketPair> bracket_pairs_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<BracketPair> out;
    out.reserve(pairs.size());
    for (const auto& [open, close] : pairs) {
        if (open.empty())
            throw_value("form_field_brackets entries must be (open_char, close_char) \u2014 empty string given");
        if (close.empty())
            throw_value("form_field_brackets entries must be (open_char, close_char) \u2014 empty close");
        out.push_back(BracketPair{char_at(open, 0), char_at(close, 0)});
    }
    return out;
}

// ------------------------------------------------------------ single features

float HeadingFeatureVector::heading_emit_cost() const noexcept {
    // A score in [-1, 1] gives a cost in [0, 2]: 0.3 gives 0.7 and -1 gives 2. The clamps bound a
    // score outside that range.
    const float cost = 1.0f - score;
    if (cost < 0.0f) return 0.0f;
    if (cost > 2.0f) return 2.0f;
    return cost;
}

namespace {

// A token of citation_density: '§' anywhere, or 2-8 ASCII letters, digits and
// periods with a letter among them and a period at the end.
bool citation_like(std::string_view token) noexcept {
    // '§' is tested before the length check, so a long token such as "§§1983(a)" still counts.
    // "U.S.C." (6 bytes, letters, final period) counts; "12." has no letter and "Inc.," does not
    // end in '.'.
    if (token.find("\xC2\xA7") != std::string_view::npos) return true;
    if (token.size() < 2 || token.size() > 8 || token.back() != '.') return false;
    bool letter = false;
    for (const char ch : token) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_ascii_alpha(c)) letter = true;
        else if (c != '.' && !(c >= '0' && c <= '9')) return false;
    }
    return letter;
}

// The '#' count of a Markdown ATX heading: 1 to 6 of them, then a space or a
// TAB, then something other than white space.
uint8_t atx_depth_of(std::string_view s) noexcept {
    // "## Scope" gives 2. "#######" (n > 6), "##" (nothing after) and "#tag" (no space) give 0,
    // and so does "## " followed only by white space.
    size_t n = 0;
    while (n < s.size() && s[n] == '#') ++n;
    if (n == 0 || n > 6 || n == s.size() || (s[n] != ' ' && s[n] != '\t')) return 0;
    return is_blank(s.substr(n)) ? 0 : static_cast<uint8_t>(n);
}

// A colon with 1 to `max_left` bytes before it and something other than white
// space after it. Only the first colon counts.
bool inline_colon_of(std::string_view s, size_t max_left) noexcept {
    // `k` counts bytes, so a leading colon (k == 0) and a label longer than `max_left` bytes are
    // refused. "Name: John" (k = 4) passes; "Note:" fails, which is colon_suffix's case instead.
    const size_t k = s.find(':');
    if (k == std::string_view::npos || k == 0 || k > max_left) return false;
    return !is_blank(s.substr(k + 1));
}

// The opening marks a defined term may start with: the ASCII double quote, the left double and
// single quotation marks, and the left-pointing guillemet.
constexpr bool opens_definition(char32_t c) noexcept { return c == '"' || c == 0x201C || c == 0x2018 || c == 0x00AB; }

// A quoted term whose head (the first `head_chars` characters, lowered as one
// string) holds a definition verb: '"Agreement" means ...'.
bool definition_shape_of(std::string_view s, const ScoringConfig& config) {
    if (s.empty() || config.definition_verbs.empty() || !opens_definition(char_at(s, 0))) return false;
    // `end` advances one character at a time, up to definition_head_chars characters or the end of
    // the line. A verb cut off at that boundary does not match.
    size_t end = 0;
    for (size_t chars = 0; end < s.size() && chars < config.definition_head_chars; ++chars)
        end = next_char_boundary(s, end);
    std::string head;
    head.reserve(end + 8);
    // The head is lowered as one string, so '"Agreement" MEANS' finds a verb given in lower case.
    // The extra reserve leaves room for lowercase forms that take more bytes.
    to_lower_full(s.substr(0, end), head);
    for (const std::string& verb : config.definition_verbs)
        if (head.find(verb) != std::string::npos) return true;
    return false;
}

constexpr bool form_letter(char32_t c) noexcept {
    // Below U+0080 only ASCII letters count. From U+00AA the Alphabetic property decides, so
    // U+0080 to U+00A9 are never letters.
    return c < 0x80 ? is_ascii_alpha(c) : c >= 0xAA && unicode::has_property(c, unicode::Prop::Alphabetic);
}

// A placeholder in brackets ('[Name]', '<date>') or a label with a blank
// fill ('Signature: ____', 'Date: ....').
bool form_field_shape_of(std::string_view s, const ScoringConfig& config) {
    const std::string_view t = trim_white_space(s);
    if (t.empty()) return false;
    // Characters: the first, the last, and whether one between is a letter.
    size_t chars = 0;
    bool letter_inside = false;
    char32_t first = 0, last = 0;
    // A letter sets letter_inside only when it is neither the first character nor the last (bytes
    // still follow it). "[Name]" has 6 characters with letters inside and matches when '[' ']' is
    // a configured pair. "[a]" has only 3 characters and falls through to the colon rule.
    for (size_t i = 0; i < t.size();) {
        const char32_t c = next_char(t, i);
        if (chars == 0) first = c;
        else if (chars >= 1 && i < t.size() && form_letter(c)) letter_inside = true;
        last = c;
        ++chars;
    }
    if (chars >= 4 && letter_inside)
        for (const BracketPair& pair : config.form_field_brackets)
            if (first == pair.open && last == pair.close) return true;
    // This rule runs whatever the bracket test found. Only the first colon counts, and the trimmed
    // fill must be non-empty and hold only spaces, periods and underscores. "Date: ...." passes;
    // "Date:" and "Date: __ x" fail.
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view fill = trim_white_space(t.substr(colon + 1));
    return !fill.empty() && fill.find_first_not_of(" ._") == std::string_view::npos;
}

// The (normalised, trimmed) line as a heading phrase.
bool lexical_heading_of(std::string_view normalized, const ScoringConfig& config) {
    const HeadingLexicon* lexicon = config.heading_lexicon();
    return lexicon && !normalized.empty() && lexicon->is_phrase(normalized);
}

uint8_t hierarchy_depth_of(std::string_view s, uint8_t atx_depth, const ScoringConfig& config) {
    // In ATX mode the depth is the '#' count and no lexicon is read. Otherwise a missing keyword
    // gives 0.
    if (config.hierarchy_from_atx()) return atx_depth;
    const HierarchyLexicon* lexicon = config.hierarchy_lexicon();
    if (!lexicon) return 0;
    return match_hierarchy_keyword(*lexicon, s).value_or(0);
}

inline float flag(uint8_t f) noexcept { return f ? 1.0f : 0.0f; }

// The score: the positive and the negative part, each summed term by term in
// this order, each capped, then added and clamped. std::fmin and std::fmax
// take the other operand when one is NaN.
float score_of(const HeadingFeatureVector& f, const HeadingWeights& w) noexcept {
    // colon_suffix and has_enumerator count only on short lines, since the flags are ANDed with
    // short_line. A short ALL CAPS line between blank lines, indented at most 4 and with no final
    // period, sums 0.1+0.1+0.05+0.05+0.2+0.1 = 0.6, and an enumerator brings it to 0.9.
    float p = w.short_line * flag(f.short_line);
    p += w.blank_before * flag(f.blank_before);
    p += w.blank_after * flag(f.blank_after);
    p += w.indent_le_4 * flag(f.indent_le_4);
    p += w.case_allcaps * flag(f.case_allcaps);
    p += w.case_titlecase * flag(f.case_titlecase);
    p += w.case_initcap * flag(f.case_initcap);
    p += w.no_terminal_period * flag(f.no_terminal_period);
    p += w.colon_suffix * flag(f.short_line & f.colon_suffix);
    p += w.inline_colon * flag(f.inline_colon);
    p += w.has_enumerator * flag(f.short_line & f.has_enumerator);
    p += w.hierarchy_keyword * flag(f.hierarchy_keyword);
    p += w.lexical_heading * flag(f.lexical_heading);
    float n = w.table_row_shape * flag(f.table_row_shape);
    n += w.column_gap_only * flag(f.column_gap_only);
    n += w.definition_shape * flag(f.definition_shape);
    n += w.form_field_shape * flag(f.form_field_shape);
    n += w.citation_density * f.citation_density;
    n += w.boilerplate * flag(f.boilerplate);
    n += w.long_prose * flag(f.long_prose);
    // The positive part is capped above at 1 and the negative part below at -1. With p = 1.3 and n
    // = -0.5 the score is 1 - 0.5 = 0.5. The final clamp covers weights that push a part past the
    // other bound.
    const float s = std::fmin(p, 1.0f) + std::fmax(n, -1.0f);
    return s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
}

}  // namespace

float citation_density(std::string_view text) noexcept {
    // Each maximal run of non-white-space characters is one token. "see 42 U.S.C. § 1983" has 5
    // tokens, of which "U.S.C." and "§" are citation-like, giving 0.4. An empty or all-white-space
    // text gives 0.
    uint64_t tokens = 0, citations = 0;
    for (size_t i = skip_white_space(text, 0); i < text.size(); i = skip_white_space(text, i)) {
        const size_t start = i;
        while (i < text.size() && white_space_len(text, i) == 0) i = next_char_boundary(text, i);
        ++tokens;
        citations += citation_like(text.substr(start, i - start));
    }
    return tokens ? static_cast<float>(citations) / static_cast<float>(tokens) : 0.0f;
}

namespace {

// The features of one non-blank line: `s` is its stripped text and
// `normalized` that text normalised and trimmed.
void line_features(HeadingFeatureVector& f, std::string_view s, std::string_view normalized, const LineRecord& r,
                   const Enumerator& e, const ScoringConfig& config) {
    // The ATX depth is computed before the hierarchy depth, since in ATX mode the hierarchy depth
    // is this value.
    f.atx_depth = atx_depth_of(s);
    f.hierarchy_depth = hierarchy_depth_of(s, f.atx_depth, config);
    f.hierarchy_keyword = f.hierarchy_depth != 0;
    f.lexical_heading = lexical_heading_of(normalized, config);
    // char_len counts every character of the line, indentation included.
    f.short_line = r.char_len <= config.short_line_chars;
    f.blank_before = r.blank_before;
    f.blank_after = r.blank_after;
    f.indent_le_4 = r.indent_chars <= config.max_heading_indent;
    f.case_allcaps = r.case_profile == CaseProfile::AllCaps;
    f.case_titlecase = r.case_profile == CaseProfile::TitleCase;
    f.case_initcap = r.case_profile == CaseProfile::InitialCap;
    f.no_terminal_period = (r.punct_profile & (punct::kEndsPeriod | punct::kEndsBang)) == 0;
    f.colon_suffix = (r.punct_profile & punct::kEndsColon) != 0;
    f.table_row_shape = (r.punct_profile & punct::kHasBar) != 0;
    // The mask comparison holds only when kWideGaps is set and kHasBar is not.
    f.column_gap_only = (r.punct_profile & (punct::kWideGaps | punct::kHasBar)) == punct::kWideGaps;
    f.long_prose = r.char_len > config.long_prose_chars;
    f.has_enumerator = e.found();
    // The colon, definition, form-field and citation tests read the stripped text `s`. Only the
    // phrase test reads the normalised key.
    f.inline_colon = inline_colon_of(s, config.inline_colon_max_left_chars);
    f.definition_shape = definition_shape_of(s, config);
    f.form_field_shape = form_field_shape_of(s, config);
    f.citation_density = citation_density(s);
    // Computed last, after every feature, including the boilerplate flag the caller stored before
    // this call.
    f.score = score_of(f, config.weights);
}

}  // namespace

std::vector<HeadingFeatureVector> score_heading_features(std::string_view text, std::span<const LineRecord> records,
                                                         const LineKeyTexts& keys,
                                                         std::span<const Enumerator> enumerators,
                                                         std::span<const uint8_t> boilerplate,
                                                         const ScoringConfig& config) {
    // The sizes are checked before any per-line indexing.
    VESK_CHECK(
        keys.size() == records.size() && enumerators.size() == records.size() && boilerplate.size() == records.size(),
        "one key, one enumerator and one boilerplate flag per line");
    // Blank lines keep zero features apart from is_blank and boilerplate, so their score is 0 and
    // their emit cost is 1.
    std::vector<HeadingFeatureVector> out(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const LineRecord& r = records[i];
        HeadingFeatureVector& f = out[i];
        // Set before the blank test, so blank lines keep their flag too, and before line_features,
        // so the score sees it.
        f.boilerplate = boilerplate[i];
        if (r.blank) {
            f.is_blank = 1;
            continue;
        }
        // The record offsets are byte offsets into `text`, and this slice excludes leading and
        // trailing white space.
        const std::string_view s = text.substr(r.stripped_start, r.stripped_end - r.stripped_start);
        line_features(f, s, trim_white_space(keys[i]), r, enumerators[i], config);
    }
    return out;
}

}  // namespace vesk::core::layout
