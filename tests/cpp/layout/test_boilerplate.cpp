// The boilerplate detector's paging and classification, read directly: page
// positions by form feeds and vertical tabs or by fixed page lengths (a real
// licence text with its form feeds among them), the zone shares and caption
// words that decide a group's kind, and the per-line flags read off the runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/line_records.hpp"

namespace {

namespace layout = vesk::core::layout;
using layout::BoilerplateConfig;
using layout::BoilerplateKind;
using layout::PagePosition;

// Splits text into line records and pages them; the default of 50 lines per page applies only when
// no form feed or vertical tab breaks the text.
std::vector<PagePosition> pages_of(const std::string& text, uint32_t lines_per_page = 50) {
    const auto records = layout::extract_line_records(text);
    return layout::page_positions(records, lines_per_page);
}

// want holds one position per line: page index, line within that page, and the number of lines on
// that page.
struct PagingCase {
    const char* name;
    std::string text;
    uint32_t lines_per_page;
    std::vector<PagePosition> want;
};

// Worked case: in "a\nb\fc\nd\ne" the form feed ends line b's page, so a and b form page 0 of 2
// lines, and c, d, e form page 1 of 3; with no breaks, five lines at 2 per page give pages of 2, 2
// and 1.
TEST(BoilerplatePaging, BreaksAndFixedLengths) {
    const std::vector<PagingCase> cases = {
        {"form feed ends its line's page",
         "a\nb\fc\nd\ne",
         50,
         {{0, 0, 2}, {0, 1, 2}, {1, 0, 3}, {1, 1, 3}, {1, 2, 3}}},
        {"vertical tab too", "a\vb\vc", 1, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
        {"a final break opens no empty page", "a\fb\f", 50, {{0, 0, 1}, {1, 0, 1}}},
        {"a page of one empty line", "\f\fx", 50, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
        {"line and paragraph separators and NEL end lines, not pages",
         "a\u2028b\u2029c\u0085d",
         2,
         {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {1, 1, 2}}},
        {"CR LF is no break", "a\r\nb\rc", 2, {{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}},
        {"fixed length, short last page", "1\n2\n3\n4\n5", 2, {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {1, 1, 2}, {2, 0, 1}}},
        {"length 0 is 1", "1\n2\n3", 0, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
        {"length 1", "1\n2", 1, {{0, 0, 1}, {1, 0, 1}}},
        {"one page longer than the text", "1\n2", 4294967295u, {{0, 0, 2}, {0, 1, 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(pages_of(c.text, c.lines_per_page), c.want) << c.name;
    // Empty text has no lines, so no positions.
    EXPECT_TRUE(pages_of("").empty());
}

TEST(BoilerplatePaging, OneFormFeedPagesTheWholeText) {
    // 120 lines, line 9 ended by a form feed: pages of 10 and 110 lines, and
    // the fixed length of 50 plays no part.
    std::string text;
    for (int i = 0; i < 120; ++i) text += "line " + std::to_string(i) + (i == 9 ? "\f" : "\n");
    const auto pages = pages_of(text, 50);
    ASSERT_EQ(pages.size(), 120u);
    for (uint32_t i = 0; i < 120; ++i) {
        const PagePosition want = i < 10 ? PagePosition{0, i, 10} : PagePosition{1, i - 10, 110};
        EXPECT_EQ(pages[i], want) << i;
    }
}

TEST(BoilerplatePaging, LicenceWithFormFeeds) {
    // Reads a licence text from the system's shared licence directory; the test fails if the file
    // is absent.
    std::ifstream in("/usr/share/common-licenses/LGPL-2.1", std::ios::binary);
    ASSERT_TRUE(in) << "LGPL-2.1 is installed with every Debian system";
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const auto records = layout::extract_line_records(text);
    const auto pages = layout::page_positions(records, 50);
    ASSERT_EQ(pages.size(), records.size());
    // Nine form feeds: ten pages, each ending at the line its form feed ends.
    EXPECT_EQ(pages.back().page, 9u);
    for (size_t i = 0; i < records.size(); ++i) {
        const bool last_of_page = pages[i].line_in_page + 1 == pages[i].page_lines;
        // The byte at records[i].end is read as the line's terminator; the bound check covers a
        // last line that ends the text with none.
        const bool form_feed = records[i].end < text.size() && text[records[i].end] == '\f';
        EXPECT_EQ(last_of_page, form_feed || i + 1 == records.size()) << i;
        if (i > 0) {
            const bool previous_ended = pages[i - 1].line_in_page + 1 == pages[i - 1].page_lines;
            // The page number rises by exactly one after each page-ending line, so no page is
            // skipped or left empty.
            EXPECT_EQ(pages[i].page, pages[i - 1].page + previous_ended) << i;
        }
    }
}

// One boilerplate group to classify: its shared text, where each member sits in its page, and the
// kind and caption language expected.
struct ClassCase {
    const char* name;
    std::string canonical;
    std::vector<uint32_t> lines_in_page;  // one member per entry, each on its own page
    uint32_t page_lines;
    BoilerplateConfig config;
    BoilerplateKind kind;
    const char* language;  // nullptr: none
};

// Changes only the dominance share and the zone sizes, leaving every other default, with zones of
// 3 lines unless given.
BoilerplateConfig with(double zone_dominance, uint32_t header = 3, uint32_t footer = 3) {
    BoilerplateConfig c;
    c.zone_dominance = zone_dominance;
    c.header_zone_lines = header;
    c.footer_zone_lines = footer;
    return c;
}

TEST(BoilerplateClassification, ZonesThenCaptionWords) {
    const std::string eighty(80, 'x');
    // Each é is two bytes in UTF-8, so the length limit is shown to count characters, not bytes.
    const std::string eighty_chars = std::string(78, 'x') + "\u00e9\u00e9";  // 80 characters, 82 bytes
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ClassCase> cases = {
        // clang-format off
        {"7 of 10 in the header", "figure 1 plan", {0, 0, 1, 2, 1, 0, 2, 5, 6, 7}, 20, with(0.7),
         BoilerplateKind::Header, nullptr},
        {"6 of 10: a caption", "figure 1 plan", {0, 0, 1, 2, 1, 0, 9, 5, 6, 7}, 20, with(0.7),
         BoilerplateKind::Caption, "english"},
        {"footer zone is the last lines", "draft", {17, 18, 19}, 20, with(0.7), BoilerplateKind::Footer, nullptr},
        {"footer zone of 0 lines is empty", "draft", {19, 19, 19}, 20, with(0.7, 3, 0), BoilerplateKind::Unknown,
         nullptr},
        {"a page shorter than the footer zone is all footer", "draft", {1, 1}, 2, with(0.7, 0, 3),
         BoilerplateKind::Footer, nullptr},
        {"in both zones the header wins", "draft", {0, 1}, 2, with(0.7), BoilerplateKind::Header, nullptr},
        {"80 characters", eighty, {0, 0}, 20, with(0.7), BoilerplateKind::Header, nullptr},
        {"80 characters in 82 bytes", eighty_chars, {19, 19}, 20, with(0.7), BoilerplateKind::Footer, nullptr},
        {"81 characters", eighty + "x", {0, 0}, 20, with(0.7), BoilerplateKind::Unknown, nullptr},
        {"dominance above 1: no zone", "tab. 4", {0, 0}, 20, with(1.5), BoilerplateKind::Caption, "german"},
        {"dominance NaN: no zone", "tabela 2", {0, 0}, 20, with(nan), BoilerplateKind::Caption, "portuguese"},
        {"dominance 0: every group is in a zone", "figura 1", {9}, 20, with(0.0), BoilerplateKind::Header, nullptr},
        {"leading white space before the caption word", " \u00a0figure 2", {9}, 20, with(0.7),
         BoilerplateKind::Caption, "english"},
        {"French after German", "tableau 3", {9}, 20, with(0.7), BoilerplateKind::Caption, "french"},
        // clang-format on
        {"no word", "tables", {9}, 20, with(0.7), BoilerplateKind::Unknown, nullptr},
    };
    // Each member gets its own page, numbered by its position, so members[i] indexes pages[i].
    for (const auto& c : cases) {
        std::vector<PagePosition> pages;
        std::vector<uint32_t> members;
        for (uint32_t l : c.lines_in_page) {
            members.push_back(static_cast<uint32_t>(pages.size()));
            pages.push_back({static_cast<uint32_t>(pages.size()), l, c.page_lines});
        }
        const auto got = layout::classify_boilerplate_group(c.canonical, members, pages, c.config);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        // When no language is expected, the result must carry none.
        if (c.language) EXPECT_EQ(got.language, std::optional<std::string_view>(c.language)) << c.name;
        else EXPECT_FALSE(got.language) << c.name;
    }
}

TEST(BoilerplateRuns, LineFlagsIgnoreIndicesBeyondTheLines) {
    std::vector<layout::BoilerplateRun> runs(2);
    runs[0].line_indices = {0, 3};
    runs[1].line_indices = {3, 4, 9};
    EXPECT_EQ(layout::boilerplate_line_flags(runs, 5), (std::vector<uint8_t>{1, 0, 0, 1, 1}));
    EXPECT_TRUE(layout::boilerplate_line_flags(runs, 0).empty());
}

TEST(BoilerplateRuns, NearDuplicateStageRefusals) {
    std::string text;
    // Four pages of two lines, each a body line and a footer line that differs only in its sheet
    // number, ended by a form feed.
    for (int p = 0; p < 4; ++p)
        text +=
            "Body " + std::to_string(p) + " here\nRunning footer of the document, sheet " + std::to_string(p) + "\f";
    const auto records = layout::extract_line_records(text);
    const layout::EnumeratorLexicon lexicon;
    BoilerplateConfig c;
    // A zero shingle size is refused as a Value error carrying the window message.
    c.shingle_size = 0;
    try {
        layout::detect_boilerplate(records, text, c, lexicon);
        ADD_FAILURE() << "shingle size 0 was accepted";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        EXPECT_EQ(e.text(), "window size must be non-zero");
    }
    c.shingle_size = 4;
    // 2^50 permutations would need signatures beyond memory, so the stage is refused as a Memory
    // error.
    c.num_perm = uint64_t{1} << 50;
    try {
        layout::detect_boilerplate(records, text, c, lexicon);
        ADD_FAILURE() << "signatures beyond memory were accepted";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Memory);
    }
    c.num_perm = 64;
    const auto runs = layout::detect_boilerplate(records, text, c, lexicon);
    ASSERT_EQ(runs.size(), 1u);
    // The footer lines are the odd line indices 1, 3, 5 and 7, one per page, found as a single
    // run.
    EXPECT_EQ(runs[0].line_indices, (std::vector<uint32_t>{1, 3, 5, 7}));
    EXPECT_EQ(runs[0].kind, BoilerplateKind::Header);  // pages of two lines: both zones, the header first
}

}  // namespace
