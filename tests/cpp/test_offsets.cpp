#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/text.hpp"

using vesk::core::byte_to_char_table;
using vesk::core::byte_to_char_table_full;
using vesk::core::char_offset;
using vesk::core::CharOffsetWalker;
using vesk::core::OffsetTable;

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
        {"a\xC3\xA9", {0, 1, 2, 2}},                           // a, é
        {"\xF0\x9F\x98\x80", {0, 1, 1, 1, 1}},                 // one four-byte emoji
        {"\xE2\x82\xAC" "x", {0, 1, 1, 1, 2}},                 // €x
        {"\xC3\xA9\xC3\xA9", {0, 1, 1, 2, 2}},                 // éé
        {"ab\xF0\x9F\x98\x80" "c", {0, 1, 2, 3, 3, 3, 3, 4}},  // emoji inside ASCII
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
    const std::string texts[] = {"", "plain ascii", "a\xC3\xA9" "b\xF0\x9F\x98\x80" "c\xE2\x82\xAC",
                                 "\xC3\xA9\xC3\xA9\xC3\xA9"};
    for (const auto& text : texts) {
        auto table = byte_to_char_table(text);
        // Monotone order, including repeats and offsets past the end.
        CharOffsetWalker w(text);
        for (uint64_t b = 0; b <= text.size() + 2; ++b) {
            EXPECT_EQ(w(b), char_offset(table, b)) << text << " @" << b;
            EXPECT_EQ(w(b), char_offset(table, b));
        }
        // Going backwards restarts the walk and stays correct.
        CharOffsetWalker back(text);
        for (uint64_t b = text.size() + 1; b-- > 0;) EXPECT_EQ(back(b), char_offset(table, b));
    }
}
