// The boilerplate detector: paging, line keys, exact repeats, the acceptance
// test and classification every recurring group goes through, and the order
// of the result. Page numbers and near duplicates have files of their own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/hashing/fold_hash.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/layout/detail/boilerplate.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/lexicon_tables.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::layout {

namespace {

// A line ended by a vertical tab or a form feed: the last line of its page.
bool ends_page(const LineRecord& r) noexcept { return r.terminator == LineTerminator::OtherUnicode && r.term_len == 1; }

// Zone-dominated groups longer than this (in characters) are not running
// headers or footers.
constexpr size_t kMaxRunningLineChars = 80;

// Builds one key per line, at the line's position; with drop_empty, a line whose record is blank
// or whose key text is only white space is skipped and keeps a default key without present set, so
// no stage groups it.
std::vector<detail::LineKey> line_keys(std::span<const LineRecord> records, const LineKeyTexts& texts,
                                       bool drop_empty) {
    // The loop reads texts[i] and records[i] together, so the two must have the same length.
    VESK_CHECK(texts.size() == records.size(), "one line key per line");
    std::vector<detail::LineKey> keys(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string_view key = texts[i];
        if (drop_empty && (records[i].blank || is_blank(key))) continue;
        keys[i].present = true;
        keys[i].fingerprint = hashing::boilerplate_fingerprint(key);
        keys[i].text = key;
    }
    return keys;
}

// Stage 4: keyed, unclaimed lines grouped by fingerprint alone; every
// accepted group claims its lines.
std::vector<BoilerplateRun> exact_runs(const detail::Detection& d, std::vector<bool>& claimed) {
    // Pairs sort by fingerprint first and then by line index, so one fingerprint's lines end up
    // next to each other and ascending.
    std::vector<std::pair<uint64_t, uint32_t>> lines;  // (fingerprint, line)
    for (size_t i = 0; i < d.keys.size(); ++i)
        if (d.keys[i].present && !claimed[i]) lines.emplace_back(d.keys[i].fingerprint, static_cast<uint32_t>(i));
    // Sorting puts each group together with its lines ascending; the groups
    // share no line, so the order they are examined in changes nothing.
    std::sort(lines.begin(), lines.end());
    std::vector<BoilerplateRun> runs;
    std::vector<uint32_t> members;
    // Each pass takes one run of equal fingerprints [i, j) and then jumps to j; for example,
    // fingerprints 5,5,5,9 with min_occurrences 3 give one candidate of three lines, and the lone
    // 9 is skipped.
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j < lines.size() && lines[j].first == lines[i].first) ++j;
        if (j - i >= d.config.min_occurrences) {
            members.clear();
            for (size_t k = i; k < j; ++k) members.push_back(lines[k].second);
            // The representative is the group's smallest line index, so its key text becomes the
            // canonical text; a refused group leaves its lines unclaimed.
            if (auto run = detail::accept_group(d, members, members.front(), lines[i].first)) {
                // Claimed lines are left out of the exact stage's grouping, and the same flags are
                // passed on to the near-duplicate stage.
                for (uint32_t m : run->line_indices) claimed[m] = true;
                runs.push_back(std::move(*run));
            }
        }
        i = j;
    }
    return runs;
}

// Whether the (trimmed) text is nothing but an enumerator.
bool bare_enumerator(std::string_view trimmed, const EnumeratorLexicon& lexicon) {
    // Empty text has no enumerator to find.
    if (trimmed.empty()) return false;
    const Enumerator e = parse_enumerator(trimmed, lexicon);
    // The enumerator's prefix must reach the end of the trimmed text; any text after it makes the
    // line more than a bare enumerator.
    return e.found() && e.prefix_end >= trimmed.size();
}

}  // namespace

// Uses page breaks when any line ends a page, otherwise fixed pages of lines_per_page lines; each
// position holds the page, the line within the page, and the page's line count.
std::vector<PagePosition> page_positions(std::span<const LineRecord> records, uint32_t lines_per_page) {
    const size_t n = records.size();
    std::vector<PagePosition> pages(n);
    if (std::any_of(records.begin(), records.end(), ends_page)) {
        uint32_t page = 0;
        size_t first = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!ends_page(records[i]) && i + 1 != n) continue;
            const auto page_lines = static_cast<uint32_t>(i + 1 - first);
            for (size_t j = first; j <= i; ++j) pages[j] = {page, static_cast<uint32_t>(j - first), page_lines};
            ++page;
            first = i + 1;
        }
        return pages;
    }
    // 64-bit arithmetic: the end of the last page may pass 2^32.
    const uint64_t per_page = std::max<uint32_t>(lines_per_page, 1);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t page = i / per_page;
        const uint64_t page_end = std::min<uint64_t>(n, per_page * (page + 1));
        pages[i] = {static_cast<uint32_t>(page), static_cast<uint32_t>(i % per_page),
                    static_cast<uint32_t>(page_end - per_page * page)};
    }
    return pages;
}

// Counts members in the header and footer zones; if either share reaches zone_dominance, the group
// is a header (tested first) or a footer, but only when the canonical text has at most 80
// characters; otherwise it is tested as a caption.
BoilerplateClass classify_boilerplate_group(std::string_view canonical, std::span<const uint32_t> members,
                                            std::span<const PagePosition> pages, const BoilerplateConfig& config) {
    if (members.empty()) return {};
    size_t header = 0, footer = 0;
    for (uint32_t m : members) {
        // Every member must be a line index inside pages.
        VESK_CHECK(m < pages.size(), "group member outside the document");
        header += detail::in_header_zone(pages[m], config);
        footer += detail::in_footer_zone(pages[m], config);
    }
    const auto n = static_cast<double>(members.size());
    const bool header_dominates = static_cast<double>(header) / n >= config.zone_dominance;
    const bool footer_dominates = static_cast<double>(footer) / n >= config.zone_dominance;
    if (header_dominates || footer_dominates) {
        const bool running = unicode::count_chars(canonical.data(), canonical.size()) <= kMaxRunningLineChars;
        if (running && header_dominates) return {BoilerplateKind::Header, std::nullopt};
        if (running) return {BoilerplateKind::Footer, std::nullopt};
        // A long zone-dominated group gets the default class and is never tested as a caption.
        return {};
    }
    if (auto language = caption_language(canonical.substr(skip_white_space(canonical, 0))))
        return {BoilerplateKind::Caption, language};
    return {};
}

namespace detail {

std::optional<BoilerplateRun> accept_group(const Detection& d, std::vector<uint32_t> members, uint32_t representative,
                                           uint64_t fingerprint) {
    if (members.size() < d.config.min_occurrences) return std::nullopt;
    // members is a copy; sorting it puts lines of one page next to each other for the count below.
    std::sort(members.begin(), members.end());
    // Pages grow with the line index: distinct pages are changes along the list.
    size_t distinct_pages = 0;
    for (size_t i = 0; i < members.size(); ++i)
        distinct_pages += i == 0 || d.pages[members[i]].page != d.pages[members[i - 1]].page;
    // For example, lines on pages 0, 0 and 2 of a 4-page document give 2 distinct pages, so the
    // rate is 0.5; page_count is at least 1 whenever records are non-empty.
    const double rate = static_cast<double>(distinct_pages) / static_cast<double>(d.page_count);
    if (rate < d.config.min_rate) return std::nullopt;  // a NaN min_rate passes every group
    const std::string_view canonical = d.keys[representative].text;
    if (bare_enumerator(trim_white_space(canonical), d.lexicon)) return std::nullopt;
    const BoilerplateClass c = classify_boilerplate_group(canonical, members, d.pages, d.config);
    BoilerplateRun run;
    // occurrences counts lines, not pages.
    run.occurrences = static_cast<uint32_t>(members.size());
    run.line_indices = std::move(members);
    run.canonical_text = std::string(canonical);
    run.fingerprint = fingerprint;
    run.kind = c.kind;
    if (c.language) run.language_hint.emplace(*c.language);
    return run;
}

}  // namespace detail

std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, std::string_view text,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon) {
    // An empty record list returns before any line key texts are built.
    if (records.empty()) return {};
    return detect_boilerplate(records, LineKeyTexts(records, text), config, lexicon);
}

std::vector<BoilerplateRun> detect_boilerplate(std::string_view text, const BoilerplateConfig& config) {
    const std::vector<LineRecord> records = extract_line_records(text);
    // This overload always uses the built-in EnglishLegalUs enumerator lexicon.
    return detect_boilerplate(records, text, config,
                              builtin_enumerator_lexicon(EnumeratorLexiconChoice::EnglishLegalUs));
}

std::vector<BoilerplateRun> detect_boilerplate(std::span<const LineRecord> records, const LineKeyTexts& texts,
                                               const BoilerplateConfig& config, const EnumeratorLexicon& lexicon) {
    if (records.empty()) return {};
    // records is non-empty here, so pages.back() exists; page numbers never decrease, so the last
    // page plus one is the page count.
    const std::vector<PagePosition> pages = page_positions(records, config.lines_per_page);
    const std::vector<detail::LineKey> keys = line_keys(records, texts, config.drop_empty);
    const detail::Detection d{keys, pages, pages.back().page + 1, config, lexicon};

    // The stages run in a fixed order and share the claimed flags: page numbers first, then exact
    // repeats, then near duplicates unless skip_near_dup is set.
    std::vector<bool> claimed(records.size(), false);
    std::vector<BoilerplateRun> runs = detail::page_number_runs(d, claimed);
    for (auto& r : exact_runs(d, claimed)) runs.push_back(std::move(r));
    if (!config.skip_near_dup)
        for (auto& r : detail::near_duplicate_runs(d, claimed)) runs.push_back(std::move(r));

    // The output order depends on fingerprint and then on the line lists, not on stage order; the
    // stable sort keeps stage order only for fully equal keys.
    std::stable_sort(runs.begin(), runs.end(), [](const BoilerplateRun& a, const BoilerplateRun& b) {
        if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
        return a.line_indices < b.line_indices;  // element by element; a prefix first
    });
    return runs;
}

// A line is flagged 1 when any run contains it; indices at or past line_count are ignored.
std::vector<uint8_t> boilerplate_line_flags(std::span<const BoilerplateRun> runs, size_t line_count) {
    std::vector<uint8_t> flags(line_count, 0);
    for (const BoilerplateRun& r : runs)
        for (uint32_t i : r.line_indices)
            if (i < line_count) flags[i] = 1;
    return flags;
}

}  // namespace vesk::core::layout
