#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/lexicon/lexicon.hpp"

namespace lx = vesk::core::lexicon;

namespace {

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

lx::LexiconEntry cat() {
    lx::LexiconEntry e;
    e.word = "cat";
    lx::Sense s;
    s.part_of_speech = "noun";
    s.definition = "small feline";
    s.synonyms = {"feline"};
    e.senses.push_back(s);
    e.all_synonyms = {"feline"};
    return e;
}

std::string form(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes) out.push_back(static_cast<char>(b));
    return out;
}

std::string error_text(std::string_view compact_form) {
    try {
        lx::lexicon_from_compact(compact_form);
    } catch (const vesk::core::Error& e) {
        return e.text();
    }
    return "no error";
}

}  // namespace

TEST(LexiconCompactForm, WorkedExamples) {
    lx::Lexicon lex;
    EXPECT_EQ(hex(lx::lexicon_to_compact(lex)), "00 00");
    lex.insert(cat());
    EXPECT_EQ(hex(lx::lexicon_to_compact(lex)),
              "03 03 63 61 74 04 6E 6F 75 6E 06 66 65 6C 69 6E 65 01 00 01 01 00 01 02 00 00 00 00 01 02 00 00 00 "
              "00 00 00");
    EXPECT_EQ(hex(lx::lexicon_to_state(lex)),
              "01 03 63 61 74 03 63 61 74 01 04 6E 6F 75 6E 00 0C 73 6D 61 6C 6C 20 66 65 6C 69 6E 65 01 06 66 65 "
              "6C 69 6E 65 00 00 00 00 01 06 66 65 6C 69 6E 65 00 00 00 00 00 00");
}

TEST(LexiconCompactForm, EntriesByKeyBytesAndIdsByFirstUse) {
    // Keys sort as unsigned bytes, a prefix first; ids follow the visit:
    // word, per sense its part of speech then its lists, per edge its target
    // then its part of speech, then the aggregated lists.
    lx::Lexicon lex;
    lx::LexiconEntry e;
    e.word = "\xC3\xA9t\xC3\xA9";  // "été" sorts after every ASCII key
    e.all_collocations = {"b"};
    lex.insert(e);
    e = {};
    e.word = "ab";
    e.edges.push_back({lx::RelationKind::Collocation, "z", std::string("n"), 0});
    e.edges.push_back({lx::RelationKind::Cognate, "", std::nullopt, std::nullopt});
    e.all_synonyms = {"a", "z"};
    lex.insert(e);
    e = {};
    e.word = "a";
    e.senses.push_back({"n", 7, "not stored", {"ab"}, {}, {}, {"b"}});
    lex.insert(e);
    // pool: a n ab b z "" été
    EXPECT_EQ(hex(lx::lexicon_to_compact(lex)),
              "07 01 61 01 6E 02 61 62 01 62 01 7A 00 05 C3 A9 74 C3 A9 "
              "03 "
              "00 01 01 07 01 02 00 00 01 03 00 00 00 00 00 00 00 00 "              // a
              "02 00 02 04 04 01 01 01 00 0A 05 00 00 02 00 04 00 00 00 00 00 00 "  // ab
              "06 00 00 00 00 00 00 00 00 01 03");                                  // été
}

TEST(LexiconCompactForm, ReadsBackWithoutDefinitionsUnderTheWords) {
    lx::Lexicon lex;
    lx::LexiconEntry e = cat();
    lex.entries.emplace("key", e);  // a key that differs from its word
    const lx::Lexicon back = lx::lexicon_from_compact(lx::lexicon_to_compact(lex));
    ASSERT_EQ(back.size(), 1u);
    ASSERT_TRUE(back.contains("cat"));
    EXPECT_FALSE(back.contains("key"));
    e.senses[0].definition.clear();
    EXPECT_EQ(lx::lexicon_to_state(back), [&] {
        lx::Lexicon expected;
        expected.insert(e);
        return lx::lexicon_to_state(expected);
    }());
}

TEST(LexiconCompactForm, FirstBadIdInVisitOrder) {
    // pool ["a"], one entry: word 0, one sense whose part of speech is id 4
    // and whose synonyms hold id 2, then all_synonyms [9]
    EXPECT_EQ(error_text(form({1, 1, 'a', 1, 0, 1, 4, 0, 1, 2, 0, 0, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0})),
              "string pool index 4 out of bounds (len=1)");
    // an edge whose target (3) and part of speech (7) are both out of range
    EXPECT_EQ(error_text(form({1, 1, 'a', 1, 0, 0, 1, 0, 3, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0})),
              "string pool index 3 out of bounds (len=1)");
    // a truncated form after a bad id: the malformed bytes are reported first
    EXPECT_EQ(error_text(form({1, 1, 'a', 1, 5, 0, 0, 0, 0, 0, 0, 0, 0})), "Hit the end of buffer, expected more data");
    EXPECT_EQ(error_text(form({1, 1, 'a', 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
              "string pool index 5 out of bounds (len=1)");
}

TEST(LexiconRelations, NamesAreLoweredInFull) {
    EXPECT_EQ(lx::parse_relation_kind("HYPERNYM"), lx::RelationKind::Hypernym);
    EXPECT_EQ(lx::parse_relation_kind("Etymology_Parent"), lx::RelationKind::EtymologyParent);
    EXPECT_EQ(lx::parse_relation_kind("\xC4\xB0nflection"), lx::RelationKind::Unknown);  // "İ" lowers to i + U+0307
    EXPECT_EQ(lx::parse_relation_kind("synonyms"), lx::RelationKind::Unknown);
    EXPECT_EQ(lx::parse_relation_kind(""), lx::RelationKind::Unknown);
}
