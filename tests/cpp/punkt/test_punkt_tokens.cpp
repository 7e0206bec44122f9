// Punkt tokens: how lines, words, spacing and types come out of a text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/punkt/tokens.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace {

using vesk::core::punkt::annotate_tokens;
using vesk::core::punkt::is_number_shape;
using vesk::core::punkt::line_words;
using vesk::core::punkt::make_token;
using vesk::core::punkt::Token;
using vesk::core::punkt::token_type;

// "text@start" followed by the flags that are set, and the gap.
std::string describe(const Token& t) {
    std::string s(t.text);
    s += "@" + std::to_string(t.byte_start.value_or(999));
    if (t.paragraph_start) s += " para";
    if (t.line_start) s += " line";
    if (t.line_end) s += " end";
    if (t.ellipsis) s += " ellipsis";
    s += " gap" + std::to_string(t.gap);
    return s;
}

std::vector<std::string> describe_all(std::string_view text) {
    std::vector<std::string> out;
    for (const Token& t : annotate_tokens(text)) out.push_back(describe(t));
    return out;
}

struct AnnotateCase {
    const char* text;
    std::vector<std::string> tokens;
};

TEST(PunktTokens, AnnotationOfLinesParagraphsAndSpacing) {
    const AnnotateCase cases[] = {
        {"", {}},
        {"\n\n  \n", {}},
        {"Hello world", {"Hello@0 para line gap1", "world@6 gap0"}},
        {"A.\n\nB", {"A.@0 para line end gap2", "B@4 para line gap0"}},
        {"A.\nB", {"A.@0 para line end gap0", "B@3 line gap0"}},
        // One CR before the LF belongs to the terminator.
        {"A.\r\nB", {"A.@0 para line end gap0", "B@4 line gap0"}},
        // A lone CR is whitespace inside its line.
        {"A.\rB", {"A.@0 para line gap0", "B@3 gap0"}},
        {"A.   B", {"A.@0 para line gap3", "B@5 gap0"}},
        {"A.\tB", {"A.@0 para line gap0", "B@3 gap0"}},
        // Only U+0020 counts; a no-break space still separates words.
        {"A. \xC2\xA0 B", {"A.@0 para line gap2", "B@6 gap0"}},
        // The last token counts the spaces that trail it; a final LF adds no line.
        {"A  \n", {"A@0 para line gap2"}},
        // A whitespace-only next line is blank: gap 2.
        {"A\n \t\nB", {"A@0 para line end gap2", "B@5 para line gap0"}},
        // The blank test looks only at the line directly after.
        {"A\nB\n\n\nC", {"A@0 para line end gap0", "B@2 line end gap2", "C@6 para line gap0"}},
        {"  lead", {"lead@2 para line gap0"}},
        {"wait... so\xE2\x80\xA6 ...",
         {"wait...@0 para line ellipsis gap1", "so\xE2\x80\xA6@8 ellipsis gap1", "...@14 ellipsis gap0"}},
        {"a. .", {"a.@0 para line gap1", ".@3 gap0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_all(c.text), c.tokens) << "text: " << c.text;
}

TEST(PunktTokens, GapSaturatesAt255) {
    const std::string text = "A" + std::string(300, ' ') + "B";
    const auto tokens = annotate_tokens(text);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].gap, 255);
    EXPECT_EQ(*tokens[1].byte_start, 301u);
    const auto words = line_words(text);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].gap, 255);
}

TEST(PunktTokens, WordsAreRunsWithoutWhiteSpace) {
    // U+3000 and U+2028 are White_Space; U+200B and U+180E are not.
    // clang-format off
    const auto words = line_words("a\xE3\x80\x80" "b\xE2\x80\xA8" "c\xE2\x80\x8B" "d\xE1\xA0\x8E" "e\x1F" "f");
    // clang-format on
    std::vector<std::string> texts;
    for (const auto& w : words) texts.emplace_back(w.text);
    // clang-format off
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c\xE2\x80\x8B" "d\xE1\xA0\x8E" "e\x1F" "f"}));
    // clang-format on
    EXPECT_EQ(words[1].start, 4u);
    EXPECT_EQ(words[1].gap, 0);
}

TEST(PunktTokens, Types) {
    const std::pair<const char*, const char*> cases[] = {
        {"123", "##number##"},
        {"12.", "##number##"},
        {"1,000.50", "##number##"},
        {"-3.5", "##number##"},
        {".5", "##number##"},
        {"\xD9\xA3", "##number##"},  // an Arabic-Indic digit
        {"3rd", "3rd"},
        {"$5", "$5"},
        {"--5", "--5"},
        {"...", "..."},
        {"Hello.", "hello."},
        {"\xC3\x89LAN", "\xC3\xA9lan"},
        // Full lower-case mappings and the final sigma.
        {"\xC4\xB0", "i\xCC\x87"},
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},
        // A letter anywhere keeps the text from being a number.
        {"1e5", "1e5"},
        {"\xE2\x85\xA0", "\xE2\x85\xB0"},  // ROMAN NUMERAL ONE is alphabetic
        {"", ""},
    };
    for (const auto& [word, type] : cases) EXPECT_EQ(token_type(word), type) << "word: " << word;
}

TEST(PunktTokens, NumberShape) {
    const std::pair<const char*, bool> cases[] = {
        {"5", true},         {"-5", true},    {"-.5", true},     {",5", true},
        {"5.", true},        {"1-2-3", true}, {"5,,..--", true}, {"\xD9\xA3\xD9\xA4", true},
        {"-", false},        {".", false},    {"--5", false},    {".,5", false},
        {"5a", false},       {"a5", false},   {"", false},       {"5 5", false},
        {"\xC2\xBD", false},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(is_number_shape(word), expected) << "word: " << word;
}

TEST(PunktTokens, FlagsOfOneWord) {
    struct Case {
        const char* word;
        bool period, semicolon, end_punct, upper, lower;
    };
    const Case cases[] = {
        {"Hi!", false, false, true, true, false},          {"so;", false, true, false, false, true},
        {"end.", true, false, true, false, true},          {"why?", false, false, true, false, true},
        {"\xC3\x89lan", false, false, false, true, false}, {"\xC3\x9Fig", false, false, false, false, true},
        {"1st", false, false, false, false, false},        {"", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const Token t = make_token(c.word);
        EXPECT_EQ(t.period_final, c.period) << c.word;
        EXPECT_EQ(t.semicolon_final, c.semicolon) << c.word;
        EXPECT_EQ(t.sentence_end_punct, c.end_punct) << c.word;
        EXPECT_EQ(t.first_upper, c.upper) << c.word;
        EXPECT_EQ(t.first_lower, c.lower) << c.word;
        EXPECT_FALSE(t.paragraph_start || t.line_start || t.sentbreak || t.abbr || t.ellipsis || t.line_end ||
                     t.byte_start);
        EXPECT_EQ(t.gap, 1);
    }
}

TEST(PunktTokens, TypeWithoutFinalPeriod) {
    const std::pair<const char*, const char*> cases[] = {
        {"Dr.", "dr"}, {"e.g.", "e.g"}, {".", "."}, {"ok", "ok"}, {"Hi!", "hi!"}, {"a..", "a."},
    };
    for (const auto& [word, key] : cases) EXPECT_EQ(make_token(word).type_no_period(), key) << word;
}

}  // namespace

// Words of random lines against a splitter written from the definition:
// decode every character and cut at White_Space. Long runs of ordinary ASCII
// next to controls, DEL, multi-byte white space and lookalikes cross the
// eight-byte steps of the word scan at every offset.
TEST(PunktTokens, WordsOfRandomLinesMatchTheDefinition) {
    namespace u = vesk::core::unicode;
    // clang-format off
    const std::vector<std::string> alphabet = {
        "a", "b", "Zz", "abcdefgh", "0123456789", ".", "!", ";", " ", " ", "  ", "\t", "\r", "\x0B", "\x0C",
        "\x1F", "\x01", "\x7F", "\xC2\xA0", "\xC2\x85", "\xE3\x80\x80", "\xE2\x80\xA8", "\xE2\x80\x8B",
        "\xE1\xA0\x8E", "\xEF\xBB\xBF", "\xC3\xA9", "\xE2\x80\xA6", "\xF0\x9F\x98\x80", "\xE2\x80\x83",
        "\xE1\x9A\x80", "\xE2\x81\x9F", "\xE2\x80\xAF"};
    // clang-format on
    std::mt19937 rng(20240613);
    for (int round = 0; round < 20000; ++round) {
        const std::string line = vesk::testing::random_string(rng, alphabet, 24);
        struct Expected {
            std::string text;
            size_t start;
            unsigned spaces;
        };
        std::vector<Expected> expected;
        bool in_word = false;
        for (size_t i = 0; i < line.size();) {
            size_t j = i;
            const char32_t c = u::decode_next(line.data(), line.size(), j);
            if (u::has_property(c, u::Prop::White_Space)) {
                in_word = false;
                if (!expected.empty() && c == U' ') ++expected.back().spaces;
            } else if (in_word) {
                expected.back().text += line.substr(i, j - i);
            } else {
                expected.push_back({line.substr(i, j - i), i, 0});
                in_word = true;
            }
            i = j;
        }
        const auto words = line_words(line);
        ASSERT_EQ(words.size(), expected.size()) << "line: " << line;
        for (size_t k = 0; k < words.size(); ++k) {
            EXPECT_EQ(words[k].text, expected[k].text) << "line: " << line;
            EXPECT_EQ(words[k].start, expected[k].start) << "line: " << line;
            EXPECT_EQ(words[k].gap, std::min(expected[k].spaces, 255u)) << "line: " << line;
        }
    }
}
