// Enumerators and their lexicons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/decimal.hpp"
#include "core/base/errors.hpp"
#include "core/base/fields.hpp"
#include "core/layout/keywords.hpp"
#include "core/persist/compact.hpp"

namespace vesk::core::layout {

enum class EnumeratorKind : uint8_t {
    RomanUpper = 0,    // 'IV.'
    RomanLower = 1,    // 'iv.'
    AlphaUpper = 2,    // 'B.'
    AlphaLower = 3,    // 'b.'
    Decimal = 4,       // '7.', '1.2.3'
    ParenAlpha = 5,    // '(a)'
    ParenDecimal = 6,  // '(12)'
    ParenRoman = 7,    // '(iv)'
    Section = 8,       // '§ 5'
    SectionWord = 9,   // 'Section 3'; a Markdown ATX marker '## '
    ChapterWord = 10,  // 'Chapter 2'
    SubpartWord = 11,  // 'Article 9'
    Bullet = 12,       // '-', '*', '+', U+2022, then a space or TAB
    None = 255,        // no enumerator
};
// Pickled states name a kind by its number; none is never stored.
VESK_ENUM_VARIANTS(EnumeratorKind, 13)

// The names Python sees, by kind number.
inline constexpr std::array<std::string_view, 13> kEnumeratorKindNames = {
    "roman_upper", "roman_lower", "alpha_upper",  "alpha_lower",  "decimal",      "paren_alpha", "paren_decimal",
    "paren_roman", "section",     "section_word", "chapter_word", "subpart_word", "bullet",
};

// The kind of an exact (case-sensitive) name.
std::optional<EnumeratorKind> enumerator_kind_named(std::string_view name) noexcept;

// The leading enumerator of a line. Offsets are bytes of the parsed line.
struct Enumerator {
    EnumeratorKind kind = EnumeratorKind::None;
    // A plain number as itself; a dotted decimal of 2-4 segments packed one
    // byte each from the top (1.2.3 -> 0x01020300); a Roman numeral or a
    // letter's alphabet index as itself; 0 for a bullet; n << 24 for an ATX
    // marker of n '#'.
    uint32_t value = 0;
    // The segment count of a dotted decimal, the '#' count of an ATX marker,
    // else 1.
    uint8_t depth = 0;
    uint32_t raw_start = 0;   // always 0: the parser anchors at the start
    uint32_t raw_end = 0;     // end of the enumerator itself
    uint32_t prefix_end = 0;  // where the heading text begins

    bool found() const noexcept { return kind != EnumeratorKind::None; }
    bool operator==(const Enumerator&) const = default;
};
VESK_FIELDS(Enumerator, kind, value, depth, raw_start, raw_end, prefix_end)

// The numbers a dotted value stands for: for decimal and paren_decimal
// enumerators of depth above 1 the top `depth` bytes of the value, most
// significant first; else the value alone. A depth above 4 (only a restored
// state can hold one) gives the four bytes there are.
std::vector<uint32_t> enumerator_segments(const Enumerator& e);

// A number read from the start of a text.
struct ParsedNumber {
    uint32_t value = 0;
    uint8_t depth = 0;
    size_t consumed = 0;  // bytes
    bool operator==(const ParsedNumber&) const = default;
};

// A run of ASCII digits (any u32), or 2-4 dot-separated runs of 0-255 each,
// packed; a trailing period is not consumed. Nothing for a fifth segment or a
// number out of range.
std::optional<ParsedNumber> parse_dotted_decimal(std::string_view text) noexcept;

// The number behind a keyword or a section sign: a dotted decimal, else a
// run of fewer than 13 ASCII letters that is a Roman numeral in one case,
// else a single letter's alphabet index ('Part C' is 100, 'Part A' is 1).
std::optional<ParsedNumber> parse_enumerator_number(std::string_view text) noexcept;

// The value of a canonical lower-case Roman numeral (1-3999): 'mcmxc' is
// 1990; 'iiii', 'ic' and upper-case letters are none.
std::optional<uint32_t> roman_value(std::string_view text) noexcept;

struct RomanWord {
    bool upper = false;
    uint32_t value = 0;
    bool operator==(const RomanWord&) const = default;
};
// A word of fewer than 13 ASCII letters, all of one case, whose lower-case
// form is a Roman numeral.
std::optional<RomanWord> roman_word_value(std::string_view word) noexcept;

// Keywords with the kind each one gives.
struct EnumeratorKeyword {
    std::string_view pattern;
    EnumeratorKind kind = EnumeratorKind::None;
};

class EnumeratorKeywords {
  public:
    EnumeratorKeywords(KeywordSet keywords, std::vector<EnumeratorKind> kinds)
        : keywords_(std::move(keywords)), kinds_(std::move(kinds)) {}

    // The keyword that opens the line: its end and its kind.
    std::optional<std::pair<size_t, EnumeratorKind>> leading(std::string_view line) const {
        const auto hit = keywords_.leading(line);
        if (!hit) return std::nullopt;
        return std::pair{hit->end, kinds_[hit->index]};
    }

  private:
    KeywordSet keywords_;
    std::vector<EnumeratorKind> kinds_;  // by keyword index
};

// A lexicon built from a caller's (pattern, kind) list.
using CustomLexicon = EnumeratorKeywords;

// From a fixed table; a failure would be a broken invariant.
EnumeratorKeywords build_enumerator_lexicon(std::span<const EnumeratorKeyword> table);

// From a caller's list, in its order. Errors (Error(Value)): an empty list
// ("CustomLexicon requires at least one entry"), or the automaton builder's text.
CustomLexicon build_custom_enumerator_lexicon(std::vector<std::pair<std::string, EnumeratorKind>> entries);

// The lexicon choices, numbered as callers name them.
enum class EnumeratorLexiconChoice : uint8_t {
    EnglishLegalUs = 0,
    FrenchLegal = 1,
    GermanLegal = 2,
    SpanishLegal = 3,
    ItalianLegal = 4,
    PortugueseLegal = 5,
    MarkdownAtx = 6,  // no keywords; ATX heading markers instead
    Custom = 7,
};

// The names of the built-in choices 0-6, by number.
inline constexpr std::array<std::string_view, 7> kEnumeratorLexiconNames = {
    "english_legal_us", "french_legal",     "german_legal", "spanish_legal",
    "italian_legal",    "portuguese_legal", "markdown_atx",
};

// The built-in choice of an exact (case-sensitive) name.
std::optional<EnumeratorLexiconChoice> enumerator_lexicon_named(std::string_view name) noexcept;

// The lexicon the parser reads: a built-in one (its keywords built once per
// process, by the first thread that chooses it; every later choice shares
// them), the Markdown ATX mode, or a custom one owned by this object.
class EnumeratorLexicon {
  public:
    explicit EnumeratorLexicon(EnumeratorLexiconChoice choice = EnumeratorLexiconChoice::EnglishLegalUs);
    explicit EnumeratorLexicon(CustomLexicon custom);

    EnumeratorLexiconChoice choice() const noexcept { return choice_; }
    bool markdown_atx() const noexcept { return choice_ == EnumeratorLexiconChoice::MarkdownAtx; }
    // The keywords; null in the Markdown ATX mode.
    const EnumeratorKeywords* keywords() const noexcept { return keywords_; }

  private:
    EnumeratorLexiconChoice choice_;
    const EnumeratorKeywords* keywords_ = nullptr;
    std::unique_ptr<const CustomLexicon> custom_;
};

// The process-wide lexicon of a built-in choice (not Custom).
const EnumeratorLexicon& builtin_enumerator_lexicon(EnumeratorLexiconChoice choice);

// How a caller's refusals of its two lexicon arguments read. A name that is
// none of the built-in ones: `unknown_name`, the name quoted, `valid_names`,
// then the built-in names joined by ", ". A kind name that names no kind:
// "unknown enum kind ", the name quoted, then with `list_kinds` "; valid
// kinds: " and the kind names joined by ", ".
struct LexiconArgumentTexts {
    std::string_view unknown_name;
    std::string_view valid_names;
    bool list_kinds = false;
};
// Those of py_parse_enumerator and of the structure functions.
inline constexpr LexiconArgumentTexts kParseLexiconTexts{"unknown lexicon ", "; valid options: ", true};
inline constexpr LexiconArgumentTexts kStructureLexiconTexts{"unknown enum_lexicon ", "; valid: ", false};

// The lexicon a caller's two arguments choose, held for the call: a custom
// list of (pattern, kind name) pairs wins, and the name is then not looked
// at; else the built-in lexicon of the name (none: english_legal_us), shared.
// Error(Value) with the caller's texts for an unknown name or kind name (the
// kind names are checked before the errors of build_custom_enumerator_lexicon).
class ChosenEnumeratorLexicon {
  public:
    // The arguments are taken by reference: a caller's view of a name is
    // then read where it was written, not copied whole right after.
    ChosenEnumeratorLexicon(const std::optional<std::string_view>& name,
                            std::optional<std::vector<std::pair<std::string, std::string>>>&& custom,
                            const LexiconArgumentTexts& texts);
    ChosenEnumeratorLexicon(const ChosenEnumeratorLexicon&) = delete;
    ChosenEnumeratorLexicon& operator=(const ChosenEnumeratorLexicon&) = delete;
    const EnumeratorLexicon& get() const noexcept { return *lexicon_; }

  private:
    std::optional<EnumeratorLexicon> custom_;
    const EnumeratorLexicon* lexicon_ = nullptr;
};

// The enumerator at byte 0 of a line (the caller strips leading white
// space first), or one of kind none. Never fails. Lines are read up to their
// first 2^32 - 1 bytes, so every offset fits its field.
Enumerator parse_enumerator(std::string_view line, const EnumeratorLexicon& lexicon);

}  // namespace vesk::core::layout
