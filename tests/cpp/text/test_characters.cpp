// The character classes and token properties in the core. Their rules are
// tables of cases shared with the Python tests (tests/data/character_rules.txt);
// the Python tests also check every code point against the interpreter's own
// Unicode data through the `characters` functions, so here the predicates are
// tied to those functions, and what Python cannot see is checked directly.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/text/characters.hpp"
#include "core/text/token_properties.hpp"
#include "core/unicode/unicode.hpp"
#include "rule_tables.hpp"

namespace c = vesk::core;
using c::CharClass;

namespace {

bool predicate(CharClass k, char32_t ch) {
    switch (k) {
        case CharClass::Letter: return c::is_letter_char(ch);
        case CharClass::Number: return c::is_number_char(ch);
        case CharClass::Punctuation: return c::is_punctuation_char(ch);
        case CharClass::Whitespace: return c::is_whitespace_char(ch);
        case CharClass::Symbol: return c::is_symbol_char(ch);
        case CharClass::Uppercase: return c::is_uppercase_char(ch);
        case CharClass::Lowercase: return c::is_lowercase_char(ch);
    }
    return false;
}

// The section is taken by value: a reference parameter bound to a temporary
// string would look, to GCC 13 and later, like a reference the result might
// dangle from.
const vesk::testing::RuleRows& rules(std::string_view section) {
    static const auto tables = vesk::testing::load_rule_tables("character_rules.txt");
    return tables.at(std::string(section));
}

bool answer(const std::string& field) {
    if (field != "true" && field != "false") ADD_FAILURE() << "not an answer: " << field;
    return field == "true";
}

using Fn = bool (*)(std::string_view) noexcept;
using NamedFn = std::pair<const char*, Fn>;

// The function of that name among `functions`, or null.
template <size_t N>
Fn by_name(const NamedFn (&functions)[N], const std::string& name) {
    for (const auto& [n, fn] : functions)
        if (name == n) return fn;
    ADD_FAILURE() << "no function " << name;
    return nullptr;
}

// The index of a flag in TokenProperties::flags().
size_t flag_index(const std::string& name) {
    for (size_t k = 0; k < c::kTokenPropertyNames.size(); ++k)
        if (c::kTokenPropertyNames[k] == name) return k;
    ADD_FAILURE() << "no flag " << name;
    return 0;
}

}  // namespace

// What the `characters` functions show for a character (and Python checks for
// every code point) is what the class predicates and the cache answer, except
// that `is_whitespace` also takes FF, U+180E, U+200B and U+FEFF.
TEST(CharClasses, PredicatesAreWhatTheCharactersFunctionsShow) {
    namespace ch = c::characters;
    const Fn shown[] = {ch::is_letter, ch::is_number,    ch::is_punctuation, ch::is_whitespace,
                        ch::is_symbol, ch::is_uppercase, ch::is_lowercase};
    for (char32_t cp = 0; cp <= c::unicode::kMaxCodePoint; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string s;
        c::unicode::append_utf8(cp, s);
        for (int k = 0; k < 7; ++k) {
            const CharClass kind = CharClass(k);
            bool want = shown[k](s);
            if (kind == CharClass::Whitespace)
                want = want && cp != 0x0C && cp != 0x180E && cp != 0x200B && cp != 0xFEFF;
            ASSERT_EQ(predicate(kind, cp), want) << std::hex << uint32_t(cp) << " class " << k;
            ASSERT_EQ(c::cached_char_property(cp, kind), want) << std::hex << uint32_t(cp) << " class " << k;
        }
    }
}

TEST(CharClasses, UnicodeRows) {
    struct Case {
        char32_t ch;
        const char* classes;  // one letter per class in CharClass order: L N P W S U l
    } cases[] = {
        // clang-format off
        {0x00E9, "L.....l"},  // é
        {0x01C5, "L......"},  // title case: neither upper nor lower
        {0x24B6, "....SU."},  // circled A: a symbol with the Uppercase property
        {0x2170, ".N....l"},  // small roman numeral one
        {0x00AA, "L.....l"},  // feminine ordinal: Lo and Lowercase
        {0x4E2D, "L......"},  {0x0663, ".N....."}, {0x00BD, ".N....."}, {0x00BF, "..P...."},
        {0x2014, "..P...."},  {0x20AC, "....S.."}, {0x00A0, "...W..."}, {0x2028, "...W..."},
        {0x0085, "......."},  // a control, not whitespace
        {0x200B, "......."},  {0x0301, "......."}, {0xE000, "......."}, {0x0378, "......."},
        {0x1F600, "....S.."}, {0x13A0, "L....U."}, {0xAB70, "L.....l"},
        // clang-format on
    };
    const char marks[] = "LNPWSUl";
    for (const auto& cs : cases) {
        for (int k = 0; k < 7; ++k) {
            const bool expected = cs.classes[k] == marks[k];
            EXPECT_EQ(predicate(CharClass(k), cs.ch), expected) << std::hex << uint32_t(cs.ch) << " class " << k;
            EXPECT_EQ(c::cached_char_property(cs.ch, CharClass(k)), expected) << std::hex << uint32_t(cs.ch);
        }
    }
}

TEST(CharClasses, FirstCharacterTests) {
    namespace ch = c::characters;
    const NamedFn functions[] = {
        {"is_letter", ch::is_letter},
        {"is_number", ch::is_number},
        {"is_punctuation", ch::is_punctuation},
        {"is_symbol", ch::is_symbol},
        {"is_whitespace", ch::is_whitespace},
        {"is_uppercase", ch::is_uppercase},
        {"is_lowercase", ch::is_lowercase},
        {"is_terminal_punctuation", ch::is_terminal_punctuation},
        {"is_internal_punctuation", ch::is_internal_punctuation},
        {"is_newline", ch::is_newline},
        {"is_dash", ch::is_dash},
    };
    size_t checked = 0;
    for (const auto& row : rules("first_character")) {
        const Fn fn = by_name(functions, row[0]);
        ASSERT_NE(fn, nullptr);
        const bool want = answer(row[1]);
        for (size_t i = 2; i < row.size(); ++i) {
            const std::string& s = row[i];
            EXPECT_EQ(fn(s), want) << row[0] << " " << s;
            // Only the first character counts.
            if (!s.empty()) {
                EXPECT_EQ(fn(s + (want ? "1 " : "a-.\n")), want) << row[0] << " " << s;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST(TokenProperties, Flags) {
    size_t checked = 0;
    for (const auto& row : rules("token_flags")) {
        std::array<bool, c::TokenProperties::kCount> want{};
        for (size_t i = 1; i < row.size(); ++i)
            if (row[i] != "-") want[flag_index(row[i])] = true;
        EXPECT_EQ(c::compute_token_properties(row[0]).flags(), want) << row[0];
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

// The single-property tests, including the four that differ from their flag.
TEST(TokenProperties, SinglePropertyTests) {
    const NamedFn functions[] = {
        {"is_letter_word", c::is_letter_word},       {"is_uppercase_word", c::is_uppercase_word},
        {"is_lowercase_word", c::is_lowercase_word}, {"is_title_case_word", c::is_title_case_word},
        {"is_numeric_word", c::is_numeric_word},     {"is_alphanumeric_word", c::is_alphanumeric_word},
        {"is_abbreviation", c::is_abbreviation},     {"has_emoji", c::has_emoji},
    };
    for (const auto& row : rules("single_property")) {
        const Fn fn = by_name(functions, row[0]);
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(row[1]), answer(row[2])) << row[0] << " " << row[1];
        EXPECT_EQ(c::compute_token_properties(row[1]).flags()[flag_index(row[0])], answer(row[3]))
            << row[0] << " " << row[1];
    }
}

TEST(TokenProperties, Abbreviations) {
    for (const auto& row : rules("abbreviation")) {
        EXPECT_EQ(c::is_abbreviation(row[0]), answer(row[1])) << row[0];
        EXPECT_EQ(c::compute_token_properties(row[0]).is_abbreviation, answer(row[1])) << row[0];
    }
}
