// Layout analysis of plain-text documents: the keyword lexicons that name the
// parts of legal, academic and software documents, the enumerators that
// open headings and list items ('1.2.3', '(iv)', 'Section 3', '## ', '- '),
// line records, the normalisation of text with offset maps, the lines that
// recur from page to page (boilerplate), heading features, and the labelling
// of every line of a document.
//
// Offsets are UTF-8 byte offsets into the text the caller passed; the
// bindings turn them into character offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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
#include "core/matching/matching.hpp"
#include "core/persist/compact.hpp"
#include "core/text/white_space.hpp"

// Keyword sets: the one matcher behind every lexicon of this folder.

namespace vesk::core::layout {

// The longest keyword found at the start of a text: its end (bytes) and its
// index in the keyword list.
struct KeywordHit {
    size_t end = 0;
    uint32_t index = 0;
};

// Keywords looked for at byte 0 of a text. ASCII letters fold (A-Z equals
// a-z); every other byte, the bytes of accented letters included, must match
// exactly. Of the keywords that open the text the longest wins, and of
// keywords equal under folding the one listed first: what an unanchored
// leftmost-longest search reports when its match starts at 0. The automaton
// of the multi-pattern matcher answers that by walking down from its root,
// reading no more of the text than the keywords reach.
class KeywordSet {
  public:
    // Throws Error(Value, the automaton builder's text) when the keywords
    // exceed what the automaton supports.
    explicit KeywordSet(std::span<const std::string_view> keywords);
    explicit KeywordSet(std::span<const std::string> keywords);

    std::optional<KeywordHit> leading(std::string_view text) const {
        // Most lines begin with a byte that begins no keyword: they need no walk.
        if (!opens_any_ && (text.empty() || !first_byte_[static_cast<unsigned char>(text.front())]))
            return std::nullopt;
        const auto m = automaton_->find_at_start(text);
        if (!m) return std::nullopt;
        return KeywordHit{m->end, m->pattern};
    }

  private:
    template <class S>
    void init(std::span<const S> keywords);

    std::optional<matching::AhoCorasick> automaton_;
    std::array<bool, 256> first_byte_{};  // some keyword begins with this byte (either ASCII case)
    bool opens_any_ = false;              // the empty keyword opens every text
};

}  // namespace vesk::core::layout

// Enumerators and their lexicons.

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
    "roman_upper",  "roman_lower",   "alpha_upper",  "alpha_lower", "decimal",      "paren_alpha", "paren_decimal",
    "paren_roman",  "section",       "section_word", "chapter_word", "subpart_word", "bullet",
};

// The name of a kind (not none).
inline std::string_view enumerator_kind_name(EnumeratorKind k) {
    VESK_CHECK(static_cast<size_t>(k) < kEnumeratorKindNames.size(), "enumerator kind none has no name");
    return kEnumeratorKindNames[static_cast<size_t>(k)];
}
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
    "english_legal_us", "french_legal", "german_legal", "spanish_legal",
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

// The lexicon arguments of py_parse_enumerator. A name (none means
// english_legal_us) must be a built-in one, else Error(Value) "unknown lexicon
// {name}; valid options: ..."; every kind name of custom (pattern, kind name)
// pairs must be a kind's, else Error(Value) "unknown enum kind {name}; valid
// kinds: ...", before the errors of build_custom_enumerator_lexicon. Names are
// shown quoted.
const EnumeratorLexicon& named_lexicon_for_parse(std::optional<std::string_view> name);
EnumeratorLexicon custom_lexicon_for_parse(std::vector<std::pair<std::string, std::string>> pairs);

// The enumerator at byte 0 of a line (the caller strips leading white
// space first), or one of kind none. Never fails. Lines are read up to their
// first 2^32 - 1 bytes, so every offset fits its field.
Enumerator parse_enumerator(std::string_view line, const EnumeratorLexicon& lexicon);

}  // namespace vesk::core::layout

// Heading phrases and hierarchy keywords.

namespace vesk::core::layout {

// Phrases that, as a whole line, look like a section title.
class HeadingLexicon {
  public:
    explicit HeadingLexicon(KeywordSet phrases) : phrases_(std::move(phrases)) {}
    // Whether the (normalised) line is exactly one phrase; never for "".
    bool is_phrase(std::string_view line) const;

  private:
    KeywordSet phrases_;
};

HeadingLexicon build_heading_lexicon(std::span<const std::string_view> phrases);
HeadingLexicon build_heading_lexicon(std::span<const std::string> phrases);

struct HierarchyKeyword {
    std::string_view keyword;
    uint8_t depth = 0;  // 1 = shallowest
};

// Keywords that open a structural unit of a known depth.
class HierarchyLexicon {
  public:
    HierarchyLexicon(KeywordSet keywords, std::vector<uint8_t> depths)
        : keywords_(std::move(keywords)), depths_(std::move(depths)) {}

  private:
    friend std::optional<uint8_t> match_hierarchy_keyword(const HierarchyLexicon&, std::string_view);
    KeywordSet keywords_;
    std::vector<uint8_t> depths_;  // by keyword index
};

HierarchyLexicon build_hierarchy_lexicon(std::span<const HierarchyKeyword> entries);
HierarchyLexicon build_hierarchy_lexicon(std::span<const std::pair<std::string, uint8_t>> entries);

// The depth of the keyword that opens the (stripped) line, when the longest
// keyword there is followed by the end, a White_Space character or one of
// , . : ; - a shorter keyword that would end at such a boundary is not tried.
std::optional<uint8_t> match_hierarchy_keyword(const HierarchyLexicon& lexicon, std::string_view line);

// The built-in lexicons by name, each built once per process on its first
// request; null for an unknown name.
const HeadingLexicon* builtin_heading_lexicon(std::string_view name);
const HierarchyLexicon* builtin_hierarchy_lexicon(std::string_view name);

}  // namespace vesk::core::layout

// The built-in tables, exactly as they are matched (NFC; accented keywords
// spelled in each case that must match, since only ASCII letters fold).

namespace vesk::core::layout {

// A named list of entries: one built-in lexicon, or one language's caption
// prefixes.
template <class Entry>
struct NamedTable {
    std::string_view name;
    std::span<const Entry> entries;
};

// The six enumerator keyword lexicons, by choice number 0-5: one for each
// choice before the Markdown ATX mode.
using EnumeratorTable = NamedTable<EnumeratorKeyword>;
inline constexpr size_t kEnumeratorTableCount = static_cast<size_t>(EnumeratorLexiconChoice::MarkdownAtx);
std::span<const EnumeratorTable> enumerator_tables() noexcept;

// Heading phrases, lower case.
using HeadingTable = NamedTable<std::string_view>;
inline constexpr size_t kHeadingTableCount = 8;
std::span<const HeadingTable> heading_tables() noexcept;

using HierarchyTable = NamedTable<HierarchyKeyword>;
inline constexpr size_t kHierarchyTableCount = 6;
std::span<const HierarchyTable> hierarchy_tables() noexcept;

// Caption prefixes by language, in the order that decides the language when
// prefixes of several languages match. Each prefix is lower case and ends
// with one space.
using CaptionLanguage = NamedTable<std::string_view>;
std::span<const CaptionLanguage> caption_lexicon() noexcept;

// The language of the first caption prefix, languages and their prefixes
// taken in order, that the (case-folded) text starts with.
std::optional<std::string_view> caption_language(std::string_view text) noexcept;

// The substrings that mark a definition, each with its surrounding spaces.
std::span<const std::string_view> default_definition_verbs() noexcept;

// The bracket pairs of a form-field placeholder ('<name>', '[date]').
struct BracketPair {
    char32_t open = 0;
    char32_t close = 0;
};
std::span<const BracketPair> default_form_field_brackets() noexcept;

}  // namespace vesk::core::layout

// ------------------------------------------------------------ text size
// Line records and normalised texts hold 32-bit offsets: both refuse a text
// of 4 GiB or more before they start.

namespace vesk::core::layout {

// Throws Error(Value) when `text` is too long for 32-bit offsets (4 GiB or more).
void check_offsets_fit(std::string_view text);

}  // namespace vesk::core::layout

// ------------------------------------------------------------ line records
// One record per physical line. Lines end at every Unicode line terminator:
// LF, VT, FF, CR, CR LF (one terminator), NEL, LS and PS. That is wider than
// the line splitter of sentence segmentation (LF, CR LF, CR), on purpose: a
// form feed or a line separator starts a new line of the page layout.

namespace vesk::core::layout {

enum class LineTerminator : uint8_t {
    None = 0,          // the last line of a text that does not end in a terminator
    Lf = 1,            // U+000A
    Cr = 2,            // U+000D not followed by U+000A
    CrLf = 3,          // U+000D U+000A
    OtherUnicode = 4,  // U+000B, U+000C, U+0085, U+2028, U+2029
};
VESK_ENUM_VARIANTS(LineTerminator, 5)

enum class CaseProfile : uint8_t {
    NoAlpha = 0,
    AllCaps = 1,
    TitleCase = 2,   // every word starts with an upper letter followed by no other upper letter
    InitialCap = 3,  // one upper letter among lower ones
    AllLower = 4,    // caseless letters count as lower
    MixedCase = 5,
};
VESK_ENUM_VARIANTS(CaseProfile, 6)

// The bits of LineRecord::punct_profile.
namespace punct {
inline constexpr uint16_t kEndsPeriod = 0x0001;     // the last non-white-space character is '.'
inline constexpr uint16_t kEndsColon = 0x0002;      // ... ':'
inline constexpr uint16_t kEndsSemicolon = 0x0004;  // ... ';'
inline constexpr uint16_t kEndsBang = 0x0008;       // ... '!' or '?'
inline constexpr uint16_t kEndsComma = 0x0010;      // ... ','
inline constexpr uint16_t kHasBar = 0x0020;         // the line holds '|'
inline constexpr uint16_t kHasTab = 0x0040;         // ... a TAB
inline constexpr uint16_t kHasDigit = 0x0080;       // ... an ASCII digit
inline constexpr uint16_t kHasParen = 0x0100;       // ... '(' or ')'
inline constexpr uint16_t kHasBracket = 0x0200;     // ... '[' or ']'
inline constexpr uint16_t kHasSection = 0x0400;     // ... U+00A7
inline constexpr uint16_t kWideGaps = 0x0800;       // two or more words follow a white-space run of 2+ characters
}  // namespace punct

// White space means the Unicode White_Space property; a letter is Alphabetic,
// an upper letter Alphabetic and Uppercase, and every other letter is lower.
struct LineRecord {
    uint32_t start = 0;           // first byte of the line
    uint32_t end = 0;             // byte after the content; the terminator begins here
    uint32_t term_len = 0;        // terminator bytes (0 for None)
    LineTerminator terminator = LineTerminator::None;
    uint32_t stripped_start = 0;  // first byte of the first non-white-space character (`end` when blank)
    uint32_t stripped_end = 0;    // byte after the last non-white-space character (`end` when blank)
    uint16_t indent_chars = 0;    // leading white-space characters (all of a blank line's), saturating
    uint32_t byte_len = 0;        // end - start
    uint32_t char_len = 0;        // characters in [start, end)
    uint16_t token_count = 0;     // maximal runs of non-white-space characters, saturating
    CaseProfile case_profile = CaseProfile::NoAlpha;
    uint16_t punct_profile = 0;   // punct:: bits
    bool blank = true;            // empty or white space only
    bool blank_before = false;    // the previous line is blank; true for the first line
    bool blank_after = false;     // the next line is blank; true for the last line
};
VESK_FIELDS(LineRecord, start, end, term_len, terminator, stripped_start, stripped_end, indent_chars, byte_len,
            char_len, token_count, case_profile, punct_profile, blank, blank_before, blank_after)

// The records of every line of `text` in text order; a text that ends in a
// terminator has no empty last record, and the empty text has none.
std::vector<LineRecord> extract_line_records(std::string_view text);

// The same records a batch at a time, so that a caller turning them into
// other objects never holds every record of a long text at once. The text
// must outlive the reader.
class LineRecordReader {
  public:
    // Throws Error(Value) for a text of 4 GiB or more.
    explicit LineRecordReader(std::string_view text);

    // Appends the next records, at most `max` (>= 1) of them; false when none
    // were left.
    bool next(std::vector<LineRecord>& out, size_t max);

  private:
    std::string_view text_;
    uint32_t line_start_ = 0;             // first byte of the next line
    uint32_t scan_ = 0;                   // where the terminator scan resumes
    std::optional<LineRecord> pending_;   // built, waiting for the next line's blank flag
    bool previous_blank_ = true;          // the first line's blank_before
    bool done_ = false;
};

// "none", "lf", "cr", "crlf", "other_unicode".
std::string_view terminator_name(LineTerminator t) noexcept;
// "no_alpha", "all_caps", "title_case", "initial_cap", "all_lower", "mixed_case".
std::string_view case_profile_name(CaseProfile c) noexcept;
// "NoAlpha", "AllCaps", "TitleCase", "InitialCap", "AllLower", "MixedCase": the
// names in a record's repr.
std::string_view case_profile_repr_name(CaseProfile c) noexcept;

}  // namespace vesk::core::layout

// ------------------------------------------------------------ normalisation
// A canonical form of a text for comparing lines (recurring headers, heading
// keywords), with the way back: for every output character, the offset of the
// input character that produced it.

namespace vesk::core::layout {

struct NormalizeOptions {
    bool collapse_whitespace = false;      // every run of white space becomes one U+0020
    bool fold_case = false;                // each character by its own full lowercase mapping
    bool normalize_unicode_punct = false;  // typographic characters to ASCII, or dropped
    bool strip_enumerator_prefix = false;  // not available: requesting it is an error
    bool strip_punctuation = false;        // the 32 ASCII punctuation characters dropped
};

// The canonical form of a line for comparing lines with each other and with
// lexicons: recurring boilerplate, heading phrases.
inline constexpr NormalizeOptions kLineKeyOptions{
    .collapse_whitespace = true, .fold_case = true, .normalize_unicode_punct = true};

inline constexpr std::string_view kStripEnumeratorPrefixText = "strip_enumerator_prefix requires Enumerator parser (P3)";

struct NormalizedText {
    // True when no option could change the input: `text` and `offsets` are
    // then empty and the input is the result.
    bool unchanged = true;
    std::string text;
    // One entry per character of `text`: the byte offset in the input of the
    // character that produced it (non-decreasing).
    std::vector<uint32_t> offsets;
};

// One pass over `input`. Throws Error(NotImplemented, kStripEnumeratorPrefixText)
// when strip_enumerator_prefix is set, and Error(Value) for an input of 4 GiB
// or more.
NormalizedText normalize_text(std::string_view input, const NormalizeOptions& options);

// The key of every line of a document: its stripped text normalised with
// kLineKeyOptions, one pass per non-blank line; a blank line's key is empty.
// Boilerplate detection and heading features read the same keys, so a
// document's lines are normalised once for both. A key views `text` when
// normalising changes nothing, else the object's own storage: `text` must
// outlive the object.
class LineKeyTexts {
  public:
    // Error(Value) as normalize_text.
    LineKeyTexts(std::span<const LineRecord> records, std::string_view text);

    size_t size() const noexcept { return keys_.size(); }
    std::string_view operator[](size_t line) const noexcept {
        const Key& k = keys_[line];
        return (k.owned ? std::string_view(owned_) : text_).substr(k.start, k.size);
    }

  private:
    struct Key {
        size_t start = 0;
        size_t size = 0;
        bool owned = false;
    };
    std::string_view text_;
    std::string owned_;  // the changed keys, one after the other
    std::vector<Key> keys_;
};

}  // namespace vesk::core::layout

// ------------------------------------------------------------ boilerplate
// Lines that recur from page to page: page numbers, running headers and
// footers, captions and other repeated lines. The detector pages the lines
// (form feeds and vertical tabs end their page; without them every
// `lines_per_page` lines make one), keys every line by its normalised text,
// and runs three stages, each leaving out the lines an earlier one took:
// page-number chains, exact repeats, near duplicates (MinHash over character
// shingles with a banded index).

namespace vesk::core::layout {

enum class BoilerplateKind : uint8_t {
    PageNumber = 0,
    Caption = 1,
    Header = 2,
    Footer = 3,
    Unknown = 4,
};
VESK_ENUM_VARIANTS(BoilerplateKind, 5)

// The names Python sees, by kind number.
inline constexpr std::array<std::string_view, 5> kBoilerplateKindNames = {"page_number", "caption", "header",
                                                                          "footer", "unknown"};

inline std::string_view boilerplate_kind_name(BoilerplateKind k) {
    VESK_CHECK(static_cast<size_t>(k) < kBoilerplateKindNames.size(), "boilerplate kind out of range");
    return kBoilerplateKindNames[static_cast<size_t>(k)];
}

// The options of one detection; no field is range-checked.
struct BoilerplateConfig {
    double min_rate = 0.5;             // least share of the pages a group must appear on (NaN: any)
    double near_dup_threshold = 0.75;  // least estimated similarity of near duplicates
    uint64_t num_perm = 64;            // MinHash permutations
    uint64_t shingle_size = 4;         // characters per shingle
    double zone_dominance = 0.7;       // least share of a group's lines in the header (footer) zone
    uint32_t lines_per_page = 50;      // page length when the text has no page breaks (0 and 1: one line)
    uint32_t header_zone_lines = 3;    // the first this many lines of a page
    uint32_t footer_zone_lines = 3;    // the last this many lines of a page
    uint32_t min_occurrences = 3;      // least number of lines of a run
    bool skip_near_dup = false;
    bool drop_empty = true;  // blank lines and lines that normalise to white space take part in nothing
};

// Where a line sits on its page.
struct PagePosition {
    uint32_t page = 0;          // 0-based page index
    uint32_t line_in_page = 0;  // 0-based
    uint32_t page_lines = 0;    // lines of that page
    bool operator==(const PagePosition&) const = default;
};

struct BoilerplateRun {
    std::vector<uint32_t> line_indices;  // into the line records, ascending
    std::string canonical_text;          // the normalised text that stands for the run
    uint32_t occurrences = 0;            // the number of line_indices
    uint64_t fingerprint = 0;            // of the canonical text, or of a page-number label
    BoilerplateKind kind = BoilerplateKind::Unknown;
    std::optional<std::string> language_hint;  // caption runs: the language of the caption word

    // Restored states are taken as they are: nothing indexes with them.
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(BoilerplateRun, line_indices, canonical_text, occurrences, fingerprint, kind, language_hint)

// The page of every line. A record ended by a vertical tab or a form feed
// ends its page; when there is none, line i is on page i / L with
// L = max(lines_per_page, 1).
std::vector<PagePosition> page_positions(std::span<const LineRecord> records, uint32_t lines_per_page);

struct BoilerplateClass {
    BoilerplateKind kind = BoilerplateKind::Unknown;
    std::optional<std::string_view> language;  // for captions: a name of the caption lexicon
};

// The kind of a group of lines (`members`, n >= 1, index `pages`) that
// `canonical` stands for: header or footer when that zone holds at least
// `zone_dominance` of the lines and the text has at most 80 characters
// (unknown when the zones dominate but that fails); otherwise a caption when
// the text opens with a caption word, else unknown.
BoilerplateClass classify_boilerplate_group(std::string_view canonical, std::span<const uint32_t> members,
                                            std::span<const PagePosition> pages, const BoilerplateConfig& config);

// The runs of the lines `records` cut from `text`, sorted by fingerprint and
// then by their line indices. The lexicon serves the test that leaves out
// lines that are nothing but an enumerator. Errors: a shingle size of 0 when
// the near-duplicate stage has a line to sign (Error(Value), "window size must
// be non-zero"); std::bad_alloc, before any signing, when that stage's
// signatures (num_perm values per line) would not fit in the machine's memory.
std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, std::string_view text,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon);
// The same with the line keys of `records` already made (as many as records).
std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, const LineKeyTexts& keys,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon);

// One flag per line, 1 when some run lists it, else 0 (indices at or beyond
// `line_count` are ignored).
std::vector<uint8_t> boilerplate_line_flags(std::span<const BoilerplateRun> runs, size_t line_count);

}  // namespace vesk::core::layout

// ------------------------------------------------------------ heading features
// Layout and lexical features of every line and a heading score in [-1, 1].
// Scores, weights and limits are single precision, and the score adds its
// terms in one fixed order, so every result is the same to the last bit.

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

// A bracket pair of the form-field rule from two strings, of which only the
// first characters count. Error(Value) for an empty string.
BracketPair bracket_pair_of(std::string_view open, std::string_view close);

// The features of one line. Flags hold 0 or 1.
struct HeadingFeatureVector {
    uint8_t short_line = 0;          // char_len <= short_line_chars
    uint8_t blank_before = 0;        // from the line record
    uint8_t blank_after = 0;         // from the line record
    uint8_t indent_le_4 = 0;         // indent_chars <= max_heading_indent
    uint8_t case_allcaps = 0;        // case profiles
    uint8_t case_titlecase = 0;
    uint8_t case_initcap = 0;
    uint8_t no_terminal_period = 0;  // does not end in '.', '!' or '?'
    uint8_t colon_suffix = 0;        // ends in ':'
    uint8_t inline_colon = 0;        // 'Label: value'
    uint8_t has_enumerator = 0;
    uint8_t hierarchy_keyword = 0;   // hierarchy_depth != 0
    uint8_t lexical_heading = 0;     // the normalised line is one heading phrase
    uint8_t table_row_shape = 0;     // holds '|'
    uint8_t column_gap_only = 0;     // two or more wide gaps and no '|'
    uint8_t definition_shape = 0;    // a quoted term, then a definition verb
    uint8_t form_field_shape = 0;    // '[Name]', 'Date: ____'
    float citation_density = 0;
    uint8_t boilerplate = 0;         // listed by a boilerplate run
    uint8_t long_prose = 0;          // char_len > long_prose_chars
    float score = 0;                 // in [-1, 1]
    uint8_t is_blank = 0;
    uint8_t hierarchy_depth = 0;     // 0: no hierarchy keyword
    uint8_t atx_depth = 0;           // the '#' count of a Markdown ATX heading, 0: none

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

// ------------------------------------------------------------ line labels
// One label per line, by the cheapest sequence of labels: per-line emission
// costs from the heading features plus a cost for each pair of neighbouring
// labels, found by a Viterbi pass; then three fixed rules mend typical slips.
// Costs are single precision.

namespace vesk::core::layout {

// The labels; their order is that of the transition matrix's rows and
// columns, and ties go to the lower one.
enum class LineLabel : uint8_t { Blank = 0, Heading = 1, Body = 2, ListItem = 3, TableRow = 4, Metadata = 5, Boilerplate = 6 };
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

    // From rows of a caller's matrix: Error(Value) "transitions must be 7x7
    // (got {rows}x?)" unless there are 7 rows of 7.
    void set_transitions(const std::vector<std::vector<float>>& rows);
};

// The seven costs of one line, by label; +inf marks a label the line cannot take.
LabelCosts line_emission_costs(const HeadingFeatureVector& f, const DecoderConfig& config) noexcept;

// One label per line.
std::vector<LineLabel> decode_line_labels(std::span<const HeadingFeatureVector> features, const DecoderConfig& config);

}  // namespace vesk::core::layout

// ------------------------------------------------------------ structure labelling
// The whole road over one document: line records, the enumerator of each
// line, boilerplate runs, heading features, labels and heading candidates.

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

// The enumerator lexicon arguments of the structure functions: a name (none
// means english_legal_us) must be a built-in one, else Error(Value) "unknown
// enum_lexicon {name}; valid: ..."; every kind name of custom (pattern, kind
// name) pairs must be a kind's, else Error(Value) "unknown enum kind {name}",
// before the errors of build_custom_enumerator_lexicon. Names are shown quoted.
const EnumeratorLexicon& named_lexicon_for_structure(std::optional<std::string_view> name);
EnumeratorLexicon custom_lexicon_for_structure(std::vector<std::pair<std::string, std::string>> pairs);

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
