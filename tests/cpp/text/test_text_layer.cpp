// The text layer's shared primitives: UTF-8 stepping, the case mappings side
// by side, and copies mapped back to their original offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace c = vesk::core;

namespace {

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t ch : s) c::unicode::append_utf8(ch, out);
    return out;
}

}  // namespace

// Characters of one to four bytes: forward and backward steps visit the same
// boundaries, and every byte inside a character is no boundary.
TEST(TextLayer, Utf8StepsForwardAndBack) {
    const std::u32string chars = {U'a', 0x00E9, 0x4E2D, 0x1F600, U'b'};
    const std::string s = utf8(chars);
    const std::vector<size_t> starts = {0, 1, 3, 6, 10};
    std::vector<size_t> forward;
    for (size_t i = 0, k = 0; i < s.size(); ++k) {
        forward.push_back(i);
        EXPECT_EQ(c::char_at(s, i), chars[k]);
        EXPECT_EQ(c::next_char_boundary(s, i), k + 1 < starts.size() ? starts[k + 1] : s.size());
        EXPECT_EQ(c::next_char(s, i), chars[k]);
    }
    EXPECT_EQ(forward, starts);
    std::vector<size_t> backward;
    for (size_t i = s.size(), k = chars.size(); i > 0;) {
        EXPECT_EQ(c::char_before(s, i), chars[--k]);
        EXPECT_EQ(c::prev_char(s, i), chars[k]);
        backward.insert(backward.begin(), i);
    }
    EXPECT_EQ(backward, starts);
    EXPECT_EQ(c::next_char_boundary(s, s.size()), s.size());
}

// The two lowercasing rules and case folding, one character at a time: where
// they differ is what each feature relies on.
TEST(TextLayer, LoweringAndFoldingSideBySide) {
    struct Case {
        char32_t ch;
        std::u32string lowered, folded;
    } cases[] = {
        {U'A', U"a", U"a"},
        {U'a', U"a", U"a"},
        {U'$', U"$", U"$"},
        {0x00DF, {0x00DF}, U"ss"},                     // sharp s: only folding expands it
        {0x1E9E, {0x00DF}, U"ss"},                     // capital sharp s
        {0x0130, {0x0069, 0x0307}, {0x0069, 0x0307}},  // capital I with dot: both expand
        {0x03A3, {0x03C3}, {0x03C3}},                  // capital sigma: medial, no context
        {0x03C2, {0x03C2}, {0x03C3}},                  // final sigma is already lowercase
        {0x00B5, {0x00B5}, {0x03BC}},                  // micro sign
        {0x212A, U"k", U"k"},                          // Kelvin sign
        {0x13A0, {0xAB70}, {0x13A0}},                  // Cherokee folds to the capital letters
        {0x13F8, {0x13F8}, {0x13F0}},
        {0xAB70, {0xAB70}, {0x13A0}},
        {0x0390, {0x0390}, {0x03B9, 0x0308, 0x0301}},  // three characters
        {0xFB01, {0xFB01}, U"fi"},                     // ligature
        {0x023A, {0x2C65}, {0x2C65}},                  // two bytes become three
        {0x4E2D, {0x4E2D}, {0x4E2D}},
        {0x1F600, {0x1F600}, {0x1F600}},
    };
    for (const auto& cs : cases) {
        std::string low = "<", fold = "<";
        EXPECT_EQ(c::push_lowered_char(cs.ch, low), cs.lowered.size()) << std::hex << uint32_t(cs.ch);
        EXPECT_EQ(low, "<" + utf8(cs.lowered)) << std::hex << uint32_t(cs.ch);
        EXPECT_EQ(c::push_folded_char(cs.ch, fold), cs.folded.size()) << std::hex << uint32_t(cs.ch);
        EXPECT_EQ(fold, "<" + utf8(cs.folded)) << std::hex << uint32_t(cs.ch);
    }
    EXPECT_EQ(c::transform_chars<c::push_folded_char>(utf8(U"Stra\u00DFe")), "strasse");
    EXPECT_EQ(c::transform_chars<c::push_lowered_char>(utf8(U"Stra\u00DFe")), utf8(U"stra\u00DFe"));
    EXPECT_EQ(c::ascii_lowercase(utf8(U"AbZ-\u00C4\u00D6")), utf8(U"abz-\u00C4\u00D6"));  // A-Z only
}

// The block-wise ASCII lowering against the byte-wise rule, for every length
// around its blocks (16 bytes, a 64-bit word, the overlapping last block):
// every byte value in every position, A-Z and the bytes just outside it
// ('@', '[', 'a' - 1, 'z' + 1, 0xC1, 0xDA, which are 'A' | 0x80 and 'Z' |
// 0x80) at the first and last byte of each block, in a separate buffer and
// in place.
TEST(TextLayer, AsciiLowercaseByBlocks) {
    auto bytewise = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(c::ascii_lower(static_cast<unsigned char>(ch)));
        return s;
    };
    auto check = [&](const std::string& s) {
        const std::string want = bytewise(s);
        std::string out(s.size() + 1, '#');
        c::ascii_lowercase(s, out.data());
        ASSERT_EQ(out.substr(0, s.size()), want) << testing::PrintToString(s);
        ASSERT_EQ(out.back(), '#');  // nothing written beyond the text
        std::string in_place = s;
        c::ascii_lowercase(in_place, in_place.data());
        ASSERT_EQ(in_place, want) << testing::PrintToString(s);
        ASSERT_EQ(c::ascii_lowercase(std::string_view(s)), want);
    };
    const std::string edges = "AZ@[`{az\xC1\xDA\x80\xFF";
    for (size_t n = 0; n <= 70; ++n) {
        for (const char e : edges)
            for (size_t at : {size_t{0}, n / 2, n - 1, size_t{7}, size_t{8}, size_t{15}, size_t{16}, n - 8, n - 16}) {
                std::string s(n, 'q');
                if (at < n) s[at] = e;
                check(s);
            }
        std::string all(n, '\0');
        for (int shift = 0; shift < 256; shift += 7) {
            for (size_t i = 0; i < n; ++i) all[i] = static_cast<char>((i * 37 + static_cast<size_t>(shift)) & 0xFF);
            check(all);
        }
    }
}

// Every byte of the mapped copy points at the character that produced it;
// offsets inside one character's mapped form are told apart from boundaries.
TEST(TextLayer, MappedCopyLeadsBackToTheOriginal) {
    const std::string original =
        utf8(std::u32string{U'A', 0x00DF, 0x20AC, 0x0130, U'x'});  // bytes 0, 1, 3, 6, 8; length 9
    struct Case {
        c::MappedText<uint32_t> mapped;
        std::u32string text;
        std::vector<uint32_t> map;
        bool expanded;
    } cases[] = {
        {c::transform_chars_mapped<uint32_t, c::push_folded_char>(original),
         {U'a', U's', U's', 0x20AC, U'i', 0x0307, U'x'},
         {0, 1, 1, 3, 3, 3, 6, 6, 6, 8, 9},
         true},
        {c::transform_chars_mapped<uint32_t, c::push_lowered_char>(original),
         {U'a', 0x00DF, 0x20AC, U'i', 0x0307, U'x'},
         {0, 1, 1, 3, 3, 3, 6, 6, 6, 8, 9},
         true},
        {c::transform_chars_mapped<uint32_t, c::push_folded_char>("AbC"), U"abc", {0, 1, 2, 3}, false},
        {c::transform_chars_mapped<uint32_t, c::push_folded_char>(""), U"", {0}, false},
    };
    for (const auto& cs : cases) {
        EXPECT_EQ(cs.mapped.text, utf8(cs.text));
        EXPECT_EQ(cs.mapped.map, cs.map);
        EXPECT_EQ(cs.mapped.expanded, cs.expanded);
        for (size_t k = 0; k <= cs.mapped.text.size(); ++k) {
            const bool inside = k > 0 && k < cs.map.size() - 1 && cs.map[k - 1] == cs.map[k];
            EXPECT_EQ(cs.mapped.inside_char(k), inside) << k;
        }
    }
    const auto wide = c::transform_chars_mapped<uint64_t, c::push_folded_char>(original);
    EXPECT_EQ(std::vector<uint64_t>(wide.map.begin(), wide.map.end()),
              std::vector<uint64_t>(cases[0].map.begin(), cases[0].map.end()));
    auto width = [](size_t n) { return c::with_offset_type(n, []<class Offset>() { return sizeof(Offset); }); };
    EXPECT_EQ(width(0), 4u);
    EXPECT_EQ(width(size_t{0xFFFFFFFF}), 4u);
    EXPECT_EQ(width(size_t{1} << 32), 8u);
}

// The two dash sets differ in U+2E17 only.
TEST(TextLayer, DashSets) {
    struct Case {
        char32_t ch;
        bool dash, token_dash;
    } cases[] = {
        {U'-', true, true},     {0x2010, true, true},   {0x2015, true, true}, {0x2E17, true, false},
        {0x2212, false, false}, {0x2016, false, false}, {U'_', false, false}, {0x200F, false, false},
    };
    for (const auto& cs : cases) {
        EXPECT_EQ(c::is_dash_char(cs.ch), cs.dash) << std::hex << uint32_t(cs.ch);
        EXPECT_EQ(c::is_token_dash_char(cs.ch), cs.token_dash) << std::hex << uint32_t(cs.ch);
    }
}

// The ASCII classes against the letters and digits spelled out, for every
// byte value and for characters beyond ASCII that look like or fold to them.
TEST(TextLayer, AsciiClasses) {
    const std::string_view digits = "0123456789";
    const std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
    auto in = [](std::string_view set, char32_t ch) {
        return ch < 0x80 && set.find(static_cast<char>(ch)) != set.npos;
    };
    std::vector<char32_t> chars;
    for (char32_t ch = 0; ch < 0x100; ++ch) chars.push_back(ch);
    // Fullwidth A and a, the Kelvin sign and long s (which fold to k and s),
    // Arabic-Indic and fullwidth zero; then characters whose low byte is 'A',
    // 'a' or '0', which a test of a truncated byte would take.
    for (char32_t ch : {0xFF21u, 0xFF41u, 0x212Au, 0x017Fu, 0x0660u, 0xFF10u, 0x141u, 0x161u, 0x130u, 0x10FFFFu})
        chars.push_back(ch);
    for (const char32_t ch : chars) {
        const bool d = in(digits, ch), u = in(upper, ch), l = in(lower, ch);
        EXPECT_EQ(c::is_ascii_digit(ch), d) << std::hex << uint32_t(ch);
        EXPECT_EQ(c::is_ascii_upper(ch), u) << std::hex << uint32_t(ch);
        EXPECT_EQ(c::is_ascii_lower(ch), l) << std::hex << uint32_t(ch);
        EXPECT_EQ(c::is_ascii_alpha(ch), u || l) << std::hex << uint32_t(ch);
        EXPECT_EQ(c::is_ascii_alnum(ch), d || u || l) << std::hex << uint32_t(ch);
    }
}

TEST(TextLayer, LowercaseStringsWithFinalSigma) {
    struct Case {
        std::u32string in, out;
    } cases[] = {
        {U"HELLO", U"hello"},
        {U"", U""},
        {{0x0130, U'X'}, {0x0069, 0x0307, U'x'}},
        {{0x039F, 0x0394, 0x039F, 0x03A3}, {0x03BF, 0x03B4, 0x03BF, 0x03C2}},  // word-final
        {{0x03A3, 0x0391}, {0x03C3, 0x03B1}},                                  // word-initial
        {{0x03A3}, {0x03C3}},                                                  // alone
        {{0x0391, 0x03A3, 0x0391}, {0x03B1, 0x03C3, 0x03B1}},                  // medial
        {{0x0391, 0x03A3, U' ', 0x0391}, {0x03B1, 0x03C2, U' ', 0x03B1}},      // before a space
        {{0x0391, 0x03A3, U'.'}, {0x03B1, 0x03C2, U'.'}},                      // before punctuation
        {{0x0391, U'\'', 0x03A3}, {0x03B1, U'\'', 0x03C2}},                    // case-ignorable before
        {{0x0391, 0x03A3, 0x0301, 0x0391}, {0x03B1, 0x03C3, 0x0301, 0x03B1}},  // ignorable, then cased
        {{0x0391, 0x03A3, 0x0301}, {0x03B1, 0x03C2, 0x0301}},                  // ignorable, then end
        {{U'1', 0x03A3}, {U'1', 0x03C3}},                                      // digit is not cased
        {{0x0391, U' ', 0x03A3}, {0x03B1, U' ', 0x03C3}},                      // space breaks the context
        {{0x0391, 0x03A3, 0x03A3}, {0x03B1, 0x03C3, 0x03C2}},                  // two sigmas
        {{0x1E9E, 0x00C9}, {0x00DF, 0x00E9}},
    };
    for (const auto& cs : cases) {
        std::string out = "x";  // appends
        c::to_lower_full(utf8(cs.in), out);
        EXPECT_EQ(out, "x" + utf8(cs.out)) << utf8(cs.in);
    }
}

// The lead-byte shortcut of white_space_len against the property itself, for
// every scalar value, and trimming the end of a text.
TEST(TextLayer, WhiteSpaceFollowsTheProperty) {
    size_t white = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        c::unicode::append_utf8(cp, s);
        const size_t len = s.size();
        s += 'x';
        const bool expected = c::unicode::has_property(cp, c::unicode::Prop::White_Space);
        ASSERT_EQ(c::white_space_len(s, 0), expected ? len : 0) << std::hex << static_cast<uint32_t>(cp);
        white += expected;
    }
    EXPECT_EQ(white, 25u);

    const std::pair<std::u32string, size_t> trims[] = {
        {U"", 0},        {U"   ", 0}, {U"a b", 3}, {U"  a \t\r\n", 3}, {U"a\u00A0\u3000\u2029\u0085", 1},
        {U"a\u200B", 4},  // ZERO WIDTH SPACE is not White_Space
        {U"\u00E9 ", 2},
    };
    for (const auto& [text, len] : trims) EXPECT_EQ(c::trimmed_end(utf8(text)), len);
    EXPECT_TRUE(c::is_blank(utf8(U" \t\u2028\u00A0")));
    EXPECT_FALSE(c::is_blank(utf8(U" \u180E ")));
    EXPECT_EQ(c::skip_white_space(utf8(U"\u3000 a"), 0), 4u);
}
