/*
 * Checks that regex_match_to_span turns a match record with byte offsets into one with character
 * offsets through a byte_to_char_table. The text and groups are kept, whether the record is passed
 * as an lvalue or moved in.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/values/values.hpp"

namespace {
// The shape of a regular-expression match record: byte offsets.
struct ByteMatch {
    std::string text;
    std::vector<std::optional<std::string>> groups;
    size_t start = 0, end = 0;
};
}  // namespace

TEST(RegexMatchToSpan, ConvertsByteOffsetsAndKeepsGroups) {
    const std::string haystack = "h\xC3\xA9llo w\xC3\xB6rld";  // héllo wörld
    auto table = vesk::core::byte_to_char_table(haystack);
    // Bytes 7 to 13 hold "wörld", where ö takes two bytes. The é before it also takes two bytes,
    // so in characters the span runs from 6 to 11.
    ByteMatch m{"w\xC3\xB6rld", {std::string("w\xC3\xB6rld"), std::nullopt, std::string("rld")}, 7, 13};

    auto copied = vesk::core::regex_match_to_span(m, table);  // an lvalue is copied
    EXPECT_EQ(copied.text, m.text);
    EXPECT_EQ(copied.start, 6u);
    EXPECT_EQ(copied.end, 11u);
    EXPECT_TRUE(std::equal(copied.groups.begin(), copied.groups.end(), m.groups.begin(), m.groups.end()));

    auto moved = vesk::core::regex_match_to_span(std::move(m), table);
    // The moved call must give the same span as the copied one.
    EXPECT_EQ(moved, copied);

    // ASCII haystack: no table, offsets pass through.
    ByteMatch a{"lo", {std::string("lo")}, 3, 5};
    auto span = vesk::core::regex_match_to_span(a, vesk::core::byte_to_char_table("hello"));
    EXPECT_EQ(span.start, 3u);
    EXPECT_EQ(span.end, 5u);
}
