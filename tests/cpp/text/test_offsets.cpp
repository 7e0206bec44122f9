#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/text/offsets.hpp"

using vesk::core::byte_to_char_table;
using vesk::core::byte_to_char_table_full;
using vesk::core::char_offset;
using vesk::core::CharOffsetWalker;
using vesk::core::kNoOffset;
using vesk::core::OffsetTable;
using vesk::core::SpanPiece;

TEST(Offsets, AsciiAndEmptyHaveNoTable) {
    for (std::string text : {"", "abc", "a longer ascii text of more than eight bytes"}) {
        auto t = byte_to_char_table(text);
        EXPECT_FALSE(t.has_value()) << text;
        // Absent table: byte offsets pass through, even past the end.
        EXPECT_EQ(char_offset(t, 2), 2u);
        EXPECT_EQ(char_offset(t, 1000), 1000u);
    }
}

TEST(Offsets, WorkedTables) {
    struct Case {
        std::string text;
        OffsetTable table;
    } cases[] = {
        // clang-format off
        {"a\xC3\xA9", {0, 1, 2, 2}},                           // a, é
        {"\xF0\x9F\x98\x80", {0, 1, 1, 1, 1}},                 // one four-byte emoji
        {"\xE2\x82\xAC" "x", {0, 1, 1, 1, 2}},                 // €x
        {"\xC3\xA9\xC3\xA9", {0, 1, 1, 2, 2}},                 // éé
        {"ab\xF0\x9F\x98\x80" "c", {0, 1, 2, 3, 3, 3, 3, 4}},  // emoji inside ASCII
        // clang-format on
    };
    for (const auto& c : cases) {
        auto t = byte_to_char_table(c.text);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.table);
        EXPECT_EQ(byte_to_char_table_full(c.text), c.table);
        // Past the end clamps to the character count.
        EXPECT_EQ(char_offset(t, c.text.size() + 5), c.table.back());
    }
}

TEST(Offsets, FullTableOfAsciiIsIdentity) {
    EXPECT_EQ(byte_to_char_table_full(""), OffsetTable{0});
    EXPECT_EQ(byte_to_char_table_full("abc"), (OffsetTable{0, 1, 2, 3}));
    EXPECT_EQ(char_offset(byte_to_char_table_full("abc"), 7), 3u);
}

TEST(Offsets, NonAsciiByteAnywhereIsDetected) {
    // The ASCII test reads words; a high byte in any position must be seen.
    for (size_t n = 1; n < 30; ++n) {
        for (size_t k = 0; k + 1 < n; ++k) {
            std::string s(n, 'x');
            s[k] = '\xC3';
            s[k + 1] = '\xA9';
            auto t = byte_to_char_table(s);
            ASSERT_TRUE(t.has_value()) << n << " " << k;
            EXPECT_EQ(t->back(), n - 1);
        }
    }
}

TEST(Offsets, WalkerMatchesTableLookups) {
    const std::string texts[] = {"", "plain ascii",
                                 "a\xC3\xA9"
                                 "b\xF0\x9F\x98\x80"
                                 "c\xE2\x82\xAC",
                                 "\xC3\xA9\xC3\xA9\xC3\xA9"};
    for (const auto& text : texts) {
        auto table = byte_to_char_table(text);
        // Monotone order, including repeats and offsets past the end.
        CharOffsetWalker w(text);
        for (uint64_t b = 0; b <= text.size() + 2; ++b) {
            EXPECT_EQ(w(b), char_offset(table, b)) << text << " @" << b;
            EXPECT_EQ(w(b), char_offset(table, b));
        }
        // Going backwards steps back and stays correct.
        CharOffsetWalker back(text);
        for (uint64_t b = text.size() + 1; b-- > 0;) EXPECT_EQ(back(b), char_offset(table, b));
    }
}

TEST(Offsets, WalkerAnswersPositionsInAnyOrder) {
    // Short steps (neighbouring matches, a group inside its match, the end of an
    // overlapping match before the next start), long ones, and positions near
    // the end of the text, where a word cannot be read whole.
    std::string text =
        "a\xC3\xA9"
        "bcdefghij\xF0\x9F\x98\x80"
        "klmnop\xE2\x82\xAC";
    text += std::string(100, 'x') + "\xC3\xA9y\xC3\xA9";
    const auto table = byte_to_char_table(text);
    CharOffsetWalker w(text);
    std::mt19937 rng(7);
    for (int k = 0; k < 5000; ++k) {
        const uint64_t b = k % 3 ? rng() % (text.size() + 2) : (k * 7) % (text.size() + 1);
        ASSERT_EQ(w(b), char_offset(table, b)) << "step " << k << " @" << b;
    }
}

TEST(Offsets, PiecesConvertInPlace) {
    const std::string text = "\xC3\xA9t\xC3\xA9 abc";  // été abc
    // Two matches with one group each; the second group took no part.
    SpanPiece<> piece;
    piece.width = 4;
    piece.offsets = {0, 5, 2, 5, 6, 9, kNoOffset, kNoOffset};
    CharOffsetWalker w(text);
    piece.to_chars(w);
    EXPECT_EQ(piece.offsets, (std::vector<uint64_t>{0, 3, 1, 3, 4, 7, kNoOffset, kNoOffset}));
    EXPECT_EQ(piece.size(), 2u);
    EXPECT_EQ(piece.item(1)[0], 4u);

    // Records with start and end, tagged; an ASCII text keeps its offsets.
    struct Hit {
        uint64_t start, end;
        int kind;
    };
    const std::vector<Hit> hits = {{1, 3, 7}, {2, 4, 9}};
    SpanPiece<int> tagged;
    tagged.append_spans(hits, [](const Hit& h) { return h.kind; });
    CharOffsetWalker ascii("abcdef", true);
    tagged.to_chars(ascii);
    EXPECT_EQ(tagged.offsets, (std::vector<uint64_t>{1, 3, 2, 4}));
    EXPECT_EQ(tagged.tags, (std::vector<int>{7, 9}));
    tagged.clear();
    EXPECT_TRUE(tagged.empty() && tagged.tags.empty());
}
