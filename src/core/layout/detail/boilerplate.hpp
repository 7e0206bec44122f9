// The shared state of one boilerplate detection and the steps its stages
// share. Internal to the layout folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/boilerplate.hpp"
#include "core/layout/enumerator.hpp"

namespace vesk::core::layout::detail {

// The normalised text of a line and its fingerprint; a line without a key
// takes part in no stage.
struct LineKey {
    bool present = false;
    uint64_t fingerprint = 0;
    std::string_view text;  // into the document's LineKeyTexts
};

// What every stage reads.
struct Detection {
    std::span<const LineKey> keys;
    std::span<const PagePosition> pages;
    uint32_t page_count = 0;
    const BoilerplateConfig& config;
    const EnumeratorLexicon& lexicon;
};

// The zones of a page. A page shorter than the footer zone is all footer;
// on a page short enough to be in both, callers test the header first.
inline bool in_header_zone(const PagePosition& p, const BoilerplateConfig& c) noexcept {
    return p.line_in_page < c.header_zone_lines;
}
inline bool in_footer_zone(const PagePosition& p, const BoilerplateConfig& c) noexcept {
    const uint32_t first = c.footer_zone_lines > p.page_lines ? 0 : p.page_lines - c.footer_zone_lines;
    return p.line_in_page >= first;
}

// The acceptance test of a recurring group: at least min_occurrences lines
// (`members`, ascending), on at least min_rate of the pages, whose
// representative's key text is not a bare enumerator; the run carries that
// text, `fingerprint` and the group's classification.
std::optional<BoilerplateRun> accept_group(const Detection& d, std::vector<uint32_t> members, uint32_t representative,
                                           uint64_t fingerprint);

// Stage 3: at most one run per (zone, numeral style); their lines are claimed.
std::vector<BoilerplateRun> page_number_runs(const Detection& d, std::vector<bool>& claimed);

// Stage 5: clusters of near-duplicate lines among those not claimed.
std::vector<BoilerplateRun> near_duplicate_runs(const Detection& d, const std::vector<bool>& claimed);

}  // namespace vesk::core::layout::detail
