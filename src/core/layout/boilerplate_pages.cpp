// Page-number runs: header and footer lines that read as a number (arabic,
// lower-case Roman, or "page " and a number) and whose values grow from page
// to page. They are claimed before any other stage looks at the lines.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/decimal.hpp"
#include "core/hashing/fold_hash.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/layout/detail/boilerplate.hpp"
#include "core/layout/enumerator.hpp"
#include "core/text/white_space.hpp"

namespace vesk::core::layout::detail {

namespace {

struct PageNumber {
    uint32_t value = 0;
    bool roman = false;
};

struct Candidate {
    uint32_t page = 0;
    uint32_t line = 0;
    uint32_t value = 0;
};

bool all_digits(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool all_roman_letters(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::string_view("cdilmvx").find(c) != std::string_view::npos; });
}

// The number a (case-folded) key reads as: digits; a lower-case Roman numeral
// of at most 8 bytes; or "page " and a decimal with an optional '+', cut
// before a first " of " ("page 7 of 20").
std::optional<PageNumber> page_number_of(std::string_view key) noexcept {
    const std::string_view t = trim_white_space(key);
    if (t.empty()) return std::nullopt;
    if (all_digits(t)) {
        const Decimal d = parse_decimal(t, UINT32_MAX);
        if (!d) return std::nullopt;
        return PageNumber{static_cast<uint32_t>(d.value), false};
    }
    if (t.size() <= 8 && all_roman_letters(t)) {
        const auto v = roman_value(t);
        if (!v) return std::nullopt;
        return PageNumber{*v, true};
    }
    constexpr std::string_view kPage = "page ";
    if (t.size() >= kPage.size() && t.starts_with(kPage)) {
        std::string_view rest = t.substr(kPage.size());
        const size_t of = rest.find(" of ");
        if (of == 0) return std::nullopt;
        if (of != std::string_view::npos) rest = rest.substr(0, of);
        const Decimal d = parse_decimal(rest, UINT32_MAX);
        if (!d) return std::nullopt;
        return PageNumber{static_cast<uint32_t>(d.value), false};
    }
    return std::nullopt;
}

// The longest chain of one candidate per page with strictly growing values,
// taken greedily: each page gives the least value above the last one; a page
// with none ends the chain and starts a new one at its least value. Of chains
// of equal length the first is kept.
std::vector<uint32_t> best_chain(std::vector<Candidate> list) {
    // Stable: candidates equal in page and value keep line order.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
        return a.page != b.page ? a.page < b.page : a.value < b.value;
    });
    std::vector<const Candidate*> best, current;
    for (size_t i = 0; i < list.size();) {
        size_t j = i;
        while (j < list.size() && list[j].page == list[i].page) ++j;
        // [i, j) is one page's group, least value first.
        const Candidate* pick = &list[i];
        if (!current.empty()) {
            const uint32_t last = current.back()->value;
            const auto above =
                std::find_if(list.begin() + static_cast<ptrdiff_t>(i), list.begin() + static_cast<ptrdiff_t>(j),
                             [&](const Candidate& c) { return c.value > last; });
            if (above != list.begin() + static_cast<ptrdiff_t>(j)) {
                pick = &*above;
            } else {
                if (current.size() > best.size()) best = current;
                current.clear();
            }
        }
        current.push_back(pick);
        i = j;
    }
    if (current.size() > best.size()) best = current;
    std::vector<uint32_t> lines;
    lines.reserve(best.size());
    for (const Candidate* c : best) lines.push_back(c->line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

std::vector<BoilerplateRun> page_number_runs(const Detection& d, std::vector<bool>& claimed) {
    // The four lists: (top, arabic), (top, roman), (bottom, arabic), (bottom, roman).
    std::array<std::vector<Candidate>, 4> lists;
    for (size_t i = 0; i < d.keys.size(); ++i) {
        if (!d.keys[i].present) continue;
        const auto number = page_number_of(d.keys[i].text);
        if (!number) continue;
        const PagePosition& p = d.pages[i];
        size_t list;
        if (in_header_zone(p, d.config)) list = 0;
        else if (in_footer_zone(p, d.config)) list = 2;
        else continue;
        lists[list + number->roman].push_back(Candidate{p.page, static_cast<uint32_t>(i), number->value});
    }
    std::vector<BoilerplateRun> runs;
    for (size_t l = 0; l < lists.size(); ++l) {
        if (lists[l].size() < d.config.min_occurrences) continue;
        std::vector<uint32_t> lines = best_chain(std::move(lists[l]));
        if (lines.size() < d.config.min_occurrences) continue;
        const bool roman = l % 2 == 1;
        const std::string label = std::string("page-numbers/") + (l < 2 ? "top/" : "bottom/") +
                                  (roman ? "roman/" : "arabic/") + std::to_string(lines.size());
        BoilerplateRun run;
        run.kind = BoilerplateKind::PageNumber;
        run.canonical_text = roman ? "(roman page numbers)" : "(arabic page numbers)";
        run.fingerprint = hashing::boilerplate_fingerprint(label);
        run.occurrences = static_cast<uint32_t>(lines.size());
        for (uint32_t line : lines) claimed[line] = true;
        run.line_indices = std::move(lines);
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace vesk::core::layout::detail
