#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/layout/detail/line_counts.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/normalize.hpp"
#include "core/text/byte_scan.hpp"

namespace layout = vesk::core::layout;
namespace detail = vesk::core::layout::detail;
using vesk::core::Error;
using vesk::core::ErrorKind;

namespace {

struct Span {
    uint32_t start, end, term_len, stripped_start, stripped_end, char_len;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans(std::string_view text) {
    std::vector<Span> out;
    for (const layout::LineRecord& r : layout::extract_line_records(text)) {
        EXPECT_EQ(r.byte_len, r.end - r.start);
        out.push_back({r.start, r.end, r.term_len, r.stripped_start, r.stripped_end, r.char_len});
    }
    return out;
}

}  // namespace

// Byte offsets of the core records around multi-byte characters and
// terminators, terminators of every length at the very end of the text.
TEST(LineRecords, ByteOffsets) {
    struct Case {
        std::string_view text;
        std::vector<Span> want;
    };
    const Case cases[] = {
        {"\u00e9\u2028", {{0, 2, 3, 0, 2, 1}}},
        {"\u00a0x\u00a0\u0085", {{0, 5, 2, 2, 3, 3}}},
        {"\u3000\r\n\u6771\u2029 ", {{0, 3, 2, 3, 3, 1}, {5, 8, 3, 5, 8, 1}, {11, 12, 0, 12, 12, 1}}},
        {"a\r", {{0, 1, 1, 0, 1, 1}}},
        {"\U0001f600 \u2027\u00c2", {{0, 10, 0, 0, 10, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(spans(c.text), c.want) << c.text;
}

// Batches of any size give the records of the whole text, neighbour flags
// included where a batch ends between two lines.
TEST(LineRecords, BatchesJoinUp) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += i % 3 == 0 ? "\n" : i % 5 == 0 ? " \t\r\n" : "line " + std::to_string(i) + "\r\n";
    for (const std::string& t : {text, text + "tail", std::string("\n"), std::string("x")}) {
        const std::vector<layout::LineRecord> whole = layout::extract_line_records(t);
        for (size_t max : {1, 2, 3, 7, 64}) {
            layout::LineRecordReader reader(t);
            std::vector<layout::LineRecord> joined, batch;
            while (true) {
                batch.clear();
                if (!reader.next(batch, max)) break;
                ASSERT_LE(batch.size(), max);
                joined.insert(joined.end(), batch.begin(), batch.end());
            }
            ASSERT_EQ(joined.size(), whole.size());
            for (size_t i = 0; i < whole.size(); ++i)
                EXPECT_TRUE(field_refs(joined[i]) == field_refs(whole[i])) << max << " " << i;
        }
    }
}

TEST(Normalize, OffsetsAreInputBytes) {
    layout::NormalizeOptions o;
    o.fold_case = o.normalize_unicode_punct = o.collapse_whitespace = true;
    const layout::NormalizedText r = layout::normalize_text("\u0130 \u2026\u3000\u00c9", o);
    EXPECT_FALSE(r.unchanged);
    EXPECT_EQ(r.text, "i\u0307 ... \u00e9");
    EXPECT_EQ(r.offsets.expanded(), (std::vector<uint32_t>{0, 0, 2, 3, 3, 3, 6, 9}));

    // Past a block of ASCII bytes too: runs of consecutive byte offsets
    // around the two-byte character and the collapsed space.
    const std::string long_text = "\u00e9" + std::string(20, 'A') + "  " + std::string(20, 'b');
    const layout::NormalizedText long_r = layout::normalize_text(long_text, o);
    EXPECT_EQ(long_r.text, "\u00e9" + std::string(20, 'a') + " " + std::string(20, 'b'));
    std::vector<uint32_t> want{0};
    for (uint32_t b = 2; b < 23; ++b) want.push_back(b);
    for (uint32_t b = 24; b < 44; ++b) want.push_back(b);
    EXPECT_EQ(long_r.offsets.expanded(), want);
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(long_r.offsets[k], want[k]) << k;
    EXPECT_EQ(long_r.offsets.runs(), 3u);

    o = {};
    o.normalize_unicode_punct = true;
    const layout::NormalizedText same = layout::normalize_text("plain", o);
    EXPECT_TRUE(same.unchanged);
    EXPECT_TRUE(same.text.empty() && same.offsets.empty());
}

// Line keys: each line's stripped text normalised as boilerplate and heading
// phrases compare it, whether the key is the document's own bytes or a
// changed copy; changed keys of different lengths must not overlap.
TEST(Normalize, LineKeysOfADocument) {
    const std::string text =
        "  plain words  \n\nMIXED   Case\t\n\u201cQuoted\u201d \u00c9T\u00c9\r\n \t \nlast line\u2026\nx";
    const std::vector<layout::LineRecord> records = layout::extract_line_records(text);
    const layout::LineKeyTexts keys(records, text);
    ASSERT_EQ(keys.size(), records.size());
    const std::vector<std::string_view> want = {"plain words",  "", "mixed case", "\"quoted\" \u00e9t\u00e9", "",
                                                "last line...", "x"};
    ASSERT_EQ(records.size(), want.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(keys[i], want[i]) << i;
        const layout::LineRecord& r = records[i];
        if (r.blank) continue;
        const std::string_view stripped(text.data() + r.stripped_start, r.stripped_end - r.stripped_start);
        const layout::NormalizedText n = layout::normalize_text(stripped, layout::kLineKeyOptions);
        EXPECT_EQ(keys[i], n.unchanged ? stripped : std::string_view(n.text)) << i;
    }
    // Keys that normalising leaves alone are the document's bytes.
    EXPECT_EQ(keys[0].data(), text.data() + 2);
    EXPECT_EQ(keys[6].data(), text.data() + text.size() - 1);
    EXPECT_EQ(layout::LineKeyTexts({}, "").size(), 0u);
}

// Offsets are 32-bit: a text of 4 GiB is refused before a byte of it is read.
// The text is reserved address space that is never touched.
TEST(Layout, TextsOf4GiBAreRefused) {
    const size_t size = size_t{1} << 32;
    void* mem = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mem == MAP_FAILED) GTEST_SKIP() << "no 4 GiB of address space";
    const std::string_view text(static_cast<const char*>(mem), size);
    const std::string want =
        "text of 4294967296 bytes is too long: layout offsets are 32-bit, so texts must be shorter than 4 GiB";
    auto refused = [&](auto&& call) {
        try {
            call();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Value);
            EXPECT_EQ(e.text(), want);
            return;
        }
        ADD_FAILURE() << "not refused";
    };
    refused([&] { layout::extract_line_records(text); });
    layout::NormalizeOptions o;
    refused([&] { layout::normalize_text(text, o); });
    o.collapse_whitespace = true;
    refused([&] { layout::normalize_text(text, o); });
    munmap(mem, size);
}

// The vector counts (ASCII runs 32 bytes at a time, other characters one by
// one) against the character walk: lines of every length around the block
// size, at the end of the text too (where the kernel must not read past it),
// made of the characters each count looks at.
TEST(LineRecords, VectorCountsMatchTheCharacterWalk) {
    if (!vesk::core::scan::using_avx2()) GTEST_SKIP() << "no AVX2";
    const std::vector<std::string> pieces = {
        " ", "  ",     "\t",     "a",      "Z",      "q",      "7",      "|",          "(",      "]",      ".",
        "-", "\u00a7", "\u00e9", "\u00c9", "\u00a0", "\u3000", "\u6771", "\U0001f600", "\u0394", "\u2003",
    };
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const size_t target = rng() % 120;
        // Mostly ASCII, like real text, with runs of a single piece now and then.
        while (line.size() < target) {
            const std::string& p = pieces[rng() % (rng() % 4 ? 12 : pieces.size())];
            for (unsigned k = rng() % 8 ? 1 : 1 + rng() % 40; k > 0; --k) line += p;
        }
        for (const std::string& text : {line, line + "\n" + std::string(40, 'x')}) {
            detail::LineCounts vec;
            ASSERT_TRUE(detail::count_line_vector(text, 0, line.size(), vec));
            ASSERT_EQ(vec, detail::count_line_chars(text, 0, line.size())) << line;
        }
    }
}
