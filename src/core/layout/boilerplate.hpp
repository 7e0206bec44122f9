// Lines that recur from page to page: page numbers, running headers and
// footers, captions and other repeated lines. The detector pages the lines
// (form feeds and vertical tabs end their page; without them every
// `lines_per_page` lines make one), keys every line by its normalised text,
// and runs three stages, each leaving out the lines an earlier one took:
// page-number chains, exact repeats, near duplicates (MinHash over character
// shingles with a banded index).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/fields.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/persist/compact.hpp"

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
inline constexpr std::array<std::string_view, 5> kBoilerplateKindNames = {"page_number", "caption", "header", "footer",
                                                                          "unknown"};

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
VESK_FIELDS(BoilerplateConfig, min_rate, near_dup_threshold, num_perm, shingle_size, zone_dominance, lines_per_page,
            header_zone_lines, footer_zone_lines, min_occurrences, skip_near_dup, drop_empty)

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
// be non-zero"); Error(Memory), before any signing, when that stage's
// signatures (num_perm values per line) would not fit in the machine's memory.
std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, std::string_view text,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon);
// The same with the line keys of `records` already made (as many as records).
std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, const LineKeyTexts& keys,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon);
// The runs of the lines of `text` (extract_line_records), with the
// english_legal_us lexicon.
std::vector<BoilerplateRun> detect_boilerplate(std::string_view text, const BoilerplateConfig& config);

// One flag per line, 1 when some run lists it, else 0 (indices at or beyond
// `line_count` are ignored).
std::vector<uint8_t> boilerplate_line_flags(std::span<const BoilerplateRun> runs, size_t line_count);

}  // namespace vesk::core::layout
