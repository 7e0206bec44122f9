/*
 * Tests the parsers that recognise list and section markers at the start of a line. Dotted
 * decimals are packed into a 32-bit value, one byte per level from the top, and Roman numerals and
 * letter indices are read as numbers. Whole parse_enumerator results are checked for their byte
 * offsets, and a random-line loop checks that offsets stay inside the line for three lexicons.
 * enumerator_segments unpacks the packed values again. Lexicon and kind names are looked up in
 * their tables, and custom lexicons are built from lists of entries.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/layout/enumerator.hpp"
#include "random_strings.hpp"

namespace l = vesk::core::layout;
using l::EnumeratorKind;
using vesk::testing::random_string;

// roman_value takes only canonical lowercase numerals from 1 to 3999; repeats such as "iiii",
// invalid subtractions such as "ic", "vx" and "il", upper case, trailing characters and the empty
// string give nullopt.
TEST(RomanNumerals, CanonicalLowerCaseOnly) {
    struct Case {
        std::string_view text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        // clang-format off
        {"i", 1},       {"iv", 4},       {"ix", 9},    {"xlix", 49},  {"mcmxc", 1990}, {"mix", 1009},
        {"mmmcmxcix", 3999}, {"mmmdccclxxxviii", 3888},  // the longest numeral
        {"iiii", std::nullopt}, {"ic", std::nullopt},   {"vx", std::nullopt},   {"mid", std::nullopt},
        {"il", std::nullopt},   {"mmmm", std::nullopt},  // 4000
        {"civil", std::nullopt}, {"", std::nullopt},     {"IV", std::nullopt},  {"iv.", std::nullopt},
        // clang-format on
        {"xv x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(l::roman_value(c.text), c.value) << c.text;

    // roman_word_value also accepts an all-uppercase word and reports it with a true first field;
    // lowercase gives false.
    EXPECT_EQ(l::roman_word_value("MCMXC"), (l::RomanWord{true, 1990}));
    EXPECT_EQ(l::roman_word_value("xiv"), (l::RomanWord{false, 14}));
    EXPECT_EQ(l::roman_word_value("Xiv"), std::nullopt);              // mixed case
    // A valid 15-letter numeral is still refused here, because the word form stops at 12 letters.
    EXPECT_EQ(l::roman_word_value("MMMDCCCLXXXVIII"), std::nullopt);  // 13 letters or more
    EXPECT_EQ(l::roman_word_value("iv1"), std::nullopt);
}

// Each triple is the packed value, the number of levels and the bytes consumed: "1.2.3 x" packs to
// 0x01020300 over 3 levels and 5 bytes. A level over 255, a fifth level or a single number over
// 2^32 - 1 gives nullopt, and a trailing period or space is never consumed.
// parse_enumerator_number also reads Roman numerals in either case and single letters as alphabet
// positions, so "b" is 2, and it tries "C" as Roman 100 before as a letter.
TEST(EnumeratorNumbers, DottedDecimalsAndKeywordNumbers) {
    using N = l::ParsedNumber;
    struct Case {
        std::string_view text;
        std::optional<N> dotted;
        std::optional<N> keyword_number;
    };
    const Case cases[] = {
        {"7", N{7, 1, 1}, N{7, 1, 1}},
        {"7. Scope", N{7, 1, 1}, N{7, 1, 1}},  // the period is not consumed
        {"1.2.3 x", N{0x01020300, 3, 5}, N{0x01020300, 3, 5}},
        {"1.2.3.4", N{0x01020304, 4, 7}, N{0x01020304, 4, 7}},
        {"1.2. x", N{0x01020000, 2, 3}, N{0x01020000, 2, 3}},
        {"001.002", N{0x01020000, 2, 7}, N{0x01020000, 2, 7}},
        {"4294967295", N{4294967295u, 1, 10}, N{4294967295u, 1, 10}},
        {"4294967296", std::nullopt, std::nullopt},
        {"1.2.3.4.5", std::nullopt, std::nullopt},
        {"256.1", std::nullopt, std::nullopt},
        {"1.99999999999", std::nullopt, std::nullopt},
        {"C", std::nullopt, N{100, 1, 1}},  // a Roman numeral before a letter index
        {"A", std::nullopt, N{1, 1, 1}},
        {"x)", std::nullopt, N{10, 1, 1}},
        {"IV.", std::nullopt, N{4, 1, 2}},
        {"b", std::nullopt, N{2, 1, 1}},
        {"One", std::nullopt, std::nullopt},
        {"Iv", std::nullopt, std::nullopt},
        {"mmmmmmmmmmmm", std::nullopt, std::nullopt},   // 12 letters, not a numeral
        {"iiiiiiiiiiiii", std::nullopt, std::nullopt},  // 13 letters
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l::parse_dotted_decimal(c.text), c.dotted) << c.text;
        EXPECT_EQ(l::parse_enumerator_number(c.text), c.keyword_number) << c.text;
    }
}

// Byte offsets of the core record (Python sees characters).
TEST(ParseEnumerator, ByteOffsetsOfMultiByteMarkers) {
    const l::EnumeratorLexicon english;
    struct Case {
        std::string_view line;
        EnumeratorKind kind;
        uint32_t value, raw_end, prefix_end;
    };
    // U+2022 is 3 bytes, so the marker ends at 3 and the prefix runs on over the following white
    // space, to 4 after one space or 6 after " \t ". "§" is 2 bytes, so "§ 5" ends at 4 and the
    // prefix at 5; in "§   1.2" the three spaces put the end at 8.
    const Case cases[] = {
        {"\u2022 item", EnumeratorKind::Bullet, 0, 3, 4},
        {"\u2022 \t item", EnumeratorKind::Bullet, 0, 3, 6},
        {"§ 5 x", EnumeratorKind::Section, 5, 4, 5},
        {"§   1.2 x", EnumeratorKind::Section, 0x01020000, 8, 9},
    };
    for (const Case& c : cases) {
        const l::Enumerator e = l::parse_enumerator(c.line, english);
        EXPECT_EQ(e.kind, c.kind) << c.line;
        EXPECT_EQ(e.value, c.value) << c.line;
        EXPECT_EQ(e.raw_start, 0u) << c.line;
        EXPECT_EQ(e.raw_end, c.raw_end) << c.line;
        EXPECT_EQ(e.prefix_end, c.prefix_end) << c.line;
    }
    const l::EnumeratorLexicon spanish(l::EnumeratorLexiconChoice::SpanishLegal);
    // "12" ends at byte 12 and the space after it joins the prefix, so "bis" stays outside the
    // marker.
    const l::Enumerator art = l::parse_enumerator("Artículo 12 bis", spanish);
    EXPECT_EQ(art.kind, EnumeratorKind::SubpartWord);
    EXPECT_EQ(art.raw_end, 12u);  // "Artículo" is 9 bytes
    EXPECT_EQ(art.prefix_end, 13u);
}

TEST(ParseEnumerator, AnyTextGivesOffsetsInsideTheLine) {
    std::mt19937 rng(11);
    const std::vector<std::string> alphabet = {"1",      "2", "9", ".", " ", "\t", "(",       ")",    "#",    "-", "§",
                                               "\u2022", "I", "v", "x", "C", "a",  "Section", "Sec.", "Part", "é"};
    // The third lexicon has one entry, the empty string as a bullet, so a match can start with a
    // keyword of no length.
    const l::EnumeratorLexicon lexicons[] = {
        l::EnumeratorLexicon(), l::EnumeratorLexicon(l::EnumeratorLexiconChoice::MarkdownAtx),
        l::EnumeratorLexicon(l::build_custom_enumerator_lexicon({{"", EnumeratorKind::Bullet}}))};
    for (int i = 0; i < 20000; ++i) {
        const std::string line = random_string(rng, alphabet, 10);
        for (const auto& lex : lexicons) {
            const l::Enumerator e = l::parse_enumerator(line, lex);
            if (!e.found()) continue;
            // Kinds run from 0 to 12, every marker starts at 0 and takes at least one byte, and
            // raw_end never passes prefix_end, which never passes the line's size.
            EXPECT_LE(static_cast<unsigned>(e.kind), 12u) << line;
            EXPECT_EQ(e.raw_start, 0u) << line;
            EXPECT_GT(e.raw_end, 0u) << line;
            EXPECT_LE(e.raw_end, e.prefix_end) << line;
            EXPECT_LE(e.prefix_end, line.size()) << line;
        }
    }
}

TEST(EnumeratorSegments, DottedKindsSplitTheirValue) {
    using E = l::Enumerator;
    struct Case {
        E e;
        std::vector<uint32_t> segments;
    };
    // Dotted kinds give one segment per level from the top byte down, so 0x0A0B0000 at depth 2
    // gives 10 and 11; SectionWord keeps the value whole, a depth above 4 reads all four bytes,
    // and depth 0 still yields one segment.
    const Case cases[] = {
        {E{EnumeratorKind::Decimal, 0x01020300, 3}, {1, 2, 3}},
        {E{EnumeratorKind::Decimal, 0x01020304, 4}, {1, 2, 3, 4}},
        {E{EnumeratorKind::ParenDecimal, 0x0A0B0000, 2}, {10, 11}},
        {E{EnumeratorKind::Decimal, 7, 1}, {7}},
        {E{EnumeratorKind::SectionWord, 0x01020000, 2}, {0x01020000}},  // a keyword keeps the packed value
        {E{EnumeratorKind::SectionWord, 2u << 24, 2}, {2u << 24}},      // an ATX marker too
        // A depth above 4 can only come from a restored state: the four bytes.
        {E{EnumeratorKind::Decimal, 0x01020304, 200}, {1, 2, 3, 4}},
        {E{EnumeratorKind::Decimal, 0, 0}, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(l::enumerator_segments(c.e), c.segments) << c.e.value;
}

TEST(EnumeratorLexiconChoice, NamesAndCustomLists) {
    EXPECT_EQ(l::enumerator_lexicon_named("markdown_atx"), l::EnumeratorLexiconChoice::MarkdownAtx);
    // Names match case-sensitively, so a capitalised name is not found.
    EXPECT_EQ(l::enumerator_lexicon_named("English_legal_us"), std::nullopt);
    // A view of the table's own entry is found by its address; a copy of the
    // text by its characters; a shorter view at the same address is no name.
    for (size_t i = 0; i < l::kEnumeratorLexiconNames.size(); ++i) {
        const std::string_view own = l::kEnumeratorLexiconNames[i];
        const std::string copy(own);
        EXPECT_EQ(l::enumerator_lexicon_named(own), static_cast<l::EnumeratorLexiconChoice>(i));
        EXPECT_EQ(l::enumerator_lexicon_named(copy), static_cast<l::EnumeratorLexiconChoice>(i));
        EXPECT_EQ(l::enumerator_lexicon_named(own.substr(0, own.size() - 1)), std::nullopt);
        EXPECT_EQ(l::enumerator_lexicon_named(own.substr(0, 0)), std::nullopt);
    }
    EXPECT_EQ(l::enumerator_kind_named("paren_roman"), EnumeratorKind::ParenRoman);
    EXPECT_EQ(l::enumerator_kind_named("Section_word"), std::nullopt);
    for (size_t i = 0; i < l::kEnumeratorKindNames.size(); ++i)  // every name reads back as its kind
        EXPECT_EQ(l::enumerator_kind_named(l::kEnumeratorKindNames[i]), static_cast<EnumeratorKind>(i));

    // An empty custom list is refused as a Value error with the message below.
    try {
        (void)l::build_custom_enumerator_lexicon({});
        FAIL() << "an empty list was accepted";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        EXPECT_EQ(e.text(), "CustomLexicon requires at least one entry");
    }
    // The custom list is moved into the lexicon and outlives the caller's copy.
    std::optional<l::EnumeratorLexicon> lex;
    {
        // Neither entry is spelt "RULE", yet the parse below finds the SectionWord entry and its
        // number 1 through the lexicon's own copy, after the caller's vector is gone.
        std::vector<std::pair<std::string, EnumeratorKind>> entries = {{"Rule", EnumeratorKind::SectionWord},
                                                                       {"rule", EnumeratorKind::Bullet}};
        lex.emplace(l::build_custom_enumerator_lexicon(std::move(entries)));
    }
    const l::Enumerator e = l::parse_enumerator("RULE 1", *lex);
    EXPECT_EQ(e.kind, EnumeratorKind::SectionWord);
    EXPECT_EQ(e.value, 1u);
}
