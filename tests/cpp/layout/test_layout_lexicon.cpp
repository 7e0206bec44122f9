/*
 * Tests the built-in layout lexicons and the matchers that read them. `non_ascii_entries` walks
 * every built-in table and gathers each entry holding a byte of 0x80 or more, so one set
 * comparison pins the exact bytes of all accented entries. A brute-force `reference_leading`
 * recomputes the longest-leading-keyword rule that `KeywordSet::leading` must agree with on random
 * texts. The remaining tests trace concrete cases through several matchers: hierarchy keywords
 * (the longest keyword, then a boundary check), whole-line heading phrases and caption prefixes.
 * Another test asks for a built-in lexicon from several threads at once and checks that they all
 * get the same pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/layout/enumerator.hpp"
#include "core/layout/heading_lexicons.hpp"
#include "core/layout/keywords.hpp"
#include "core/layout/lexicon_tables.hpp"
#include "random_strings.hpp"

namespace l = vesk::core::layout;
using vesk::testing::random_string;

namespace {

// Every string of the built-in tables that is not plain ASCII.
std::set<std::string> non_ascii_entries() {
    std::set<std::string> out;
    auto add = [&](std::string_view s) {
        // A byte of 0x80 or more appears only inside a multi-byte UTF-8 sequence. The cast to
        // unsigned char matters: where char is signed, such bytes are negative and the test would
        // never fire.
        if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            out.emplace(s);
    };
    // Each table kind keeps its string in a different place (`pattern`, plain entries, `keyword`),
    // and caption entries are grouped by language, so each kind needs its own loop.
    for (const auto& t : l::enumerator_tables())
        for (const auto& k : t.entries) add(k.pattern);
    for (const auto& t : l::heading_tables())
        for (auto p : t.entries) add(p);
    for (const auto& t : l::hierarchy_tables())
        for (const auto& k : t.entries) add(k.keyword);
    for (const auto& lang : l::caption_lexicon())
        for (auto p : lang.entries) add(p);
    for (auto v : l::default_definition_verbs()) add(v);
    return out;
}

}  // namespace

// Each accented entry, spelled here in bytes: precomposed (NFC) letters only,
// so a source file saved in another normal form, or a letter typed with a
// combining accent, fails here.
TEST(LayoutLexiconTables, AccentedEntriesArePrecomposedBytes) {
    // A std::set drops the repeated spelling listed in two rows, so entries shared between tables
    // appear once. Adding or removing any accented table entry requires the same change here.
    const std::set<std::string> expected = {
        // clang-format off
        "Pr\xC3\xA9" "ambule", "pr\xC3\xA9" "ambule", "PR\xC3\x89" "AMBULE",                 // é É
        "Art\xC3\xAD" "culo", "art\xC3\xAD" "culo", "ART\xC3\x8D" "CULO",                    // í Í
        "Cap\xC3\xAD" "tulo", "cap\xC3\xAD" "tulo", "CAP\xC3\x8D" "TULO",
        "T\xC3\xAD" "tulo", "t\xC3\xAD" "tulo", "T\xC3\x8D" "TULO",
        "Secci\xC3\xB3" "n", "secci\xC3\xB3" "n", "SECCI\xC3\x93" "N",                       // ó Ó
        "Sec\xC3\xA7\xC3\xA3" "o", "sec\xC3\xA7\xC3\xA3" "o", "SEC\xC3\x87\xC3\x83" "O",     // ç ã Ç Ã
        "Se\xC3\xA7\xC3\xA3" "o", "se\xC3\xA7\xC3\xA3" "o", "SE\xC3\x87\xC3\x83" "O",
        "P\xC3\xA1" "rrafo", "p\xC3\xA1" "rrafo", "Par\xC3\xA1" "grafo", "par\xC3\xA1" "grafo",  // á
        "\xC2\xA7",                                                                          // §
        "pr\xC3\xA9" "ambule", "consid\xC3\xA9" "rants", "d\xC3\xA9" "finitions", "r\xC3\xA9" "sum\xC3\xA9",
        "pr\xC3\xA4" "ambel", "erw\xC3\xA4" "gungsgr\xC3\xBC" "nde", "begr\xC3\xBC" "ndung",  // ä ü
        "pre\xC3\xA1" "mbulo", "\xC3\xA1" "mbito de aplicaci\xC3\xB3" "n", "introducci\xC3\xB3" "n",
        "conclusi\xC3\xB3" "n",
        "pre\xC3\xA2" "mbulo", "disposi\xC3\xA7\xC3\xB5" "es", "defini\xC3\xA7\xC3\xB5" "es",  // â ç õ
        "\xC3\xA2" "mbito de aplica\xC3\xA7\xC3\xA3" "o", "introdu\xC3\xA7\xC3\xA3" "o", "conclus\xC3\xA3" "o",
        "conclus\xC3\xB5" "es",
        "ap\xC3\xA9" "ndice ", "ap\xC3\xAA" "ndice ",                                        // é ê
        // clang-format on
    };
    // Set equality compares byte strings. A letter written as a base plus a combining mark has
    // different bytes, so it shows up both as a missing string and as an extra one.
    EXPECT_EQ(non_ascii_entries(), expected);
}

// Pins each table list's names, their order and their entry counts. Resizing a table means
// updating these numbers.
TEST(LayoutLexiconTables, NamesAndSizes) {
    struct Want {
        std::string_view name;
        size_t size;
    };
    // The generic lambda accepts each table type, and `tables[i]` relies on position, so the order
    // of the list is checked too. An ASSERT inside the lambda returns only from the lambda, so the
    // later `check` calls still run.
    auto check = [](auto tables, std::initializer_list<Want> want) {
        ASSERT_EQ(tables.size(), want.size());
        size_t i = 0;
        for (const Want& w : want) {
            EXPECT_EQ(tables[i].name, w.name);
            EXPECT_EQ(tables[i].entries.size(), w.size) << w.name;
            ++i;
        }
    };
    // clang-format off
    check(l::enumerator_tables(), {{"english_legal_us", 12}, {"french_legal", 10}, {"german_legal", 8},
                                   {"spanish_legal", 15}, {"italian_legal", 8}, {"portuguese_legal", 16}});
    // `english_academic` and `english_software` appear only among the heading tables.
    // BuiltinLexicons below relies on this when it expects no hierarchy lexicon under that name.
    check(l::heading_tables(), {{"english_legal_us", 25}, {"english_academic", 24}, {"english_software", 27},
                                {"french_legal", 12}, {"german_legal", 11}, {"spanish_legal", 12},
                                {"italian_legal", 12}, {"portuguese_legal", 12}});
    check(l::hierarchy_tables(), {{"english_legal_us", 18}, {"french_legal", 22}, {"german_legal", 9},
                                  {"spanish_legal", 20}, {"italian_legal", 20}, {"portuguese_legal", 23}});
    check(l::caption_lexicon(), {{"english", 7}, {"german", 9}, {"french", 6}, {"spanish", 7}, {"italian", 7},
                                 {"portuguese", 8}});
    // clang-format on
    // The enumerator tables stand in the order of the lexicon choices.
    for (size_t i = 0; i < l::enumerator_tables().size(); ++i)
        EXPECT_EQ(l::enumerator_tables()[i].name, l::kEnumeratorLexiconNames[i]);
}

// The shape rules of the tables, which a mistyped entry breaks.
TEST(LayoutLexiconTables, EntriesKeepTheirShape) {
    // Only A–Z count as upper case here, so accented capitals pass. This matches the ASCII-only
    // folding that HeadingPhrases shows, where "API" finds "api".
    auto has_ascii_upper = [](std::string_view s) {
        return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    };
    for (const auto& t : l::heading_tables())
        for (auto p : t.entries) EXPECT_FALSE(has_ascii_upper(p)) << p;
    // Every hierarchy keyword must carry a depth of 1 or more.
    for (const auto& t : l::hierarchy_tables())
        for (const auto& k : t.entries) EXPECT_GE(k.depth, 1) << k.keyword;
    for (const auto& t : l::enumerator_tables())
        for (const auto& k : t.entries) {
            // The word tables hold only the three word-based enumerator kinds.
            EXPECT_TRUE(k.kind == l::EnumeratorKind::SectionWord || k.kind == l::EnumeratorKind::ChapterWord ||
                        k.kind == l::EnumeratorKind::SubpartWord)
                << k.pattern;
        }
    for (const auto& lang : l::caption_lexicon()) {
        for (auto p : lang.entries) {
            EXPECT_FALSE(has_ascii_upper(p)) << p;
            // This ASSERT guards the `p.size() - 2` index below against a one-byte entry.
            ASSERT_GE(p.size(), 2u);
            // Each caption prefix ends in exactly one space. The caption test relies on this,
            // since "figure" with no space after it matches nothing.
            EXPECT_EQ(p.back(), ' ') << p;
            EXPECT_NE(p[p.size() - 2], ' ') << p;
        }
    }
    std::vector<std::string_view> without_trailing_space;
    // Every definition verb begins with a space. Exactly two of the ten lack a trailing space, and
    // they are listed here in table order.
    for (auto v : l::default_definition_verbs()) {
        EXPECT_EQ(v.front(), ' ') << v;
        if (v.back() != ' ') without_trailing_space.push_back(v);
    }
    EXPECT_EQ(l::default_definition_verbs().size(), 10u);
    EXPECT_EQ(without_trailing_space, (std::vector<std::string_view>{" means,", " ha il significato"}));
    // The brackets are compared as code point pairs in table order.
    std::vector<std::pair<char32_t, char32_t>> brackets;
    for (const auto& b : l::default_form_field_brackets()) brackets.emplace_back(b.open, b.close);
    EXPECT_EQ(brackets, (std::vector<std::pair<char32_t, char32_t>>{{'<', '>'}, {'(', ')'}, {'[', ']'}, {'{', '}'}}));
}

// ------------------------------------------------------------------ keyword sets

namespace {

// Adding 32 maps A–Z onto a–z. Every other byte, including UTF-8 lead and continuation bytes, is
// left as is, so accented letters must match exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The rule read directly: the longest keyword that opens the text under ASCII
// folding, the first listed among equals.
std::optional<l::KeywordHit> reference_leading(const std::vector<std::string>& keywords, const std::string& text) {
    std::optional<l::KeywordHit> best;
    for (size_t i = 0; i < keywords.size(); ++i) {
        const std::string& k = keywords[i];
        // A keyword longer than the text cannot open it. An empty keyword passes this check and
        // matches with end 0.
        if (k.size() > text.size()) continue;
        bool ok = true;
        for (size_t j = 0; j < k.size() && ok; ++j) ok = fold(k[j]) == fold(text[j]);
        // The strict `>` keeps an earlier keyword of equal length. For keywords {"ab", "AB"} and
        // text "aBc", both match with size 2, so index 0 stays the best.
        if (ok && (!best || k.size() > best->end)) best = l::KeywordHit{k.size(), static_cast<uint32_t>(i)};
    }
    return best;
}

}  // namespace

TEST(KeywordSet, AgreesWithTheRuleOnRandomTexts) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937 rng(7);
    // The two-byte letters exercise the rule that folding leaves non-ASCII bytes alone, next to
    // A/a and B/b, which do fold.
    const std::vector<std::string> alphabet = {"a", "A", "b", "B", ".", " ", "\xC3\xA9", "\xC3\x89"};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> keywords;
        const size_t count = 1 + rng() % 6;
        for (size_t i = 0; i < count; ++i) keywords.push_back(random_string(rng, alphabet, 4));
        const l::KeywordSet set(keywords);
        for (int t = 0; t < 50; ++t) {
            const std::string text = random_string(rng, alphabet, 8);
            const auto got = set.leading(text);
            const auto want = reference_leading(keywords, text);
            // Presence is compared first, so `got` and `want` are dereferenced only when both hold
            // a hit.
            ASSERT_EQ(got.has_value(), want.has_value()) << text;
            if (got) {
                EXPECT_EQ(got->end, want->end) << text;
                EXPECT_EQ(got->index, want->index) << text;
            }
        }
    }
}

TEST(KeywordSet, FoldsOnlyAsciiLetters) {
    const std::vector<std::string_view> keywords = {"Capo", "Capitolo", "rule", "RULE", "ARTÍCULO"};
    const l::KeywordSet set(keywords);
    struct Case {
        std::string_view text;
        std::optional<size_t> end;
        uint32_t index;
    };
    const Case cases[] = {
        {"Capitolo 3", 8, 1},  // the longest keyword, not the first
        {"CAPO 3", 4, 0},
        {"Rule 1", 4, 2},                 // equal under folding: the first listed
        {"ArtÍculo 3", 9, 4},             // ASCII letters fold around the exact accented bytes
        {"Artículo 3", std::nullopt, 0},  // í is not Í
        {"Arti\u0301culo 3", std::nullopt, 0},
        {"See Capo 3", std::nullopt, 0},  // only at the start
        {"Cap", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    // Each expected end is a byte count. In "ArtÍculo 3" the two-byte letter makes the keyword 9
    // bytes long although it has 8 characters.
    for (const Case& c : cases) {
        const auto hit = set.leading(c.text);
        ASSERT_EQ(hit.has_value(), c.end.has_value()) << c.text;
        if (hit) {
            EXPECT_EQ(hit->end, *c.end) << c.text;
            EXPECT_EQ(hit->index, c.index) << c.text;
        }
    }
    // The empty keyword opens every text, and a longer one still wins.
    const std::vector<std::string_view> with_empty = {"", "ab"};
    // With an empty keyword in the set, `leading` always returns a hit, so the `->` calls below
    // never dereference an empty optional.
    const l::KeywordSet empty_set(with_empty);
    EXPECT_EQ(empty_set.leading("xyz")->end, 0u);
    EXPECT_EQ(empty_set.leading("")->end, 0u);
    EXPECT_EQ(empty_set.leading("ABc")->index, 1u);
}

// ------------------------------------------------------------- built-in cells

TEST(BuiltinLexicons, BuiltOnceAndSharedByConcurrentFirstReaders) {
    // Eight threads all make their first request for the same lexicon at once. Equal pointers show
    // that it was built a single time and shared, and a later call gets that same object.
    std::vector<const l::HierarchyLexicon*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = l::builtin_hierarchy_lexicon("italian_legal"); });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(l::builtin_hierarchy_lexicon("italian_legal"), seen[0]);
    EXPECT_NE(l::builtin_hierarchy_lexicon("french_legal"), seen[0]);

    // Two lexicons made from the same choice share one keyword set. MarkdownAtx has no keyword
    // set, so `keywords()` returns nullptr.
    const l::EnumeratorLexicon a(l::EnumeratorLexiconChoice::GermanLegal), b(l::EnumeratorLexiconChoice::GermanLegal);
    EXPECT_EQ(a.keywords(), b.keywords());
    EXPECT_EQ(l::EnumeratorLexicon(l::EnumeratorLexiconChoice::MarkdownAtx).keywords(), nullptr);

    // Names must match exactly, case included, so "English_legal_us" is unknown. So are the empty
    // name and "none".
    for (std::string_view unknown : {"none", "markdown_atx", "English_legal_us", ""}) {
        EXPECT_EQ(l::builtin_heading_lexicon(unknown), nullptr) << unknown;
        EXPECT_EQ(l::builtin_hierarchy_lexicon(unknown), nullptr) << unknown;
    }
    EXPECT_EQ(l::builtin_hierarchy_lexicon("english_academic"), nullptr);  // a heading lexicon only
    EXPECT_NE(l::builtin_heading_lexicon("english_academic"), nullptr);
}

TEST(HierarchyKeywords, LongestKeywordThenBoundary) {
    struct Case {
        std::string_view lexicon;
        std::string_view line;
        std::optional<uint8_t> depth;
    };
    const Case cases[] = {
        {"english_legal_us", "Section 5", 7},
        {"english_legal_us", "SECTION 5", 7},
        {"english_legal_us", "Sec. 5", 7},
        {"english_legal_us", "§ 5", 7},
        {"english_legal_us", "§5", std::nullopt},
        {"english_legal_us", "Sectional", std::nullopt},
        {"english_legal_us", "Subsection (a)", 8},
        {"english_legal_us", "Schedule A", 1},
        {"english_legal_us", "Chapter", 3},
        {"english_legal_us", "Article: scope", 7},
        {"english_legal_us", "Clause;", 11},
        {"english_legal_us", "Item,", 13},
        {"english_legal_us", "Part\u00A05", 5},  // NO-BREAK SPACE is White_Space
        {"english_legal_us", "Part-5", std::nullopt},
        {"english_legal_us", "The Section 5", std::nullopt},
        {"english_legal_us", "Paragraphs", std::nullopt},
        {"spanish_legal", "TÍTULO PRIMERO", 2},
        {"spanish_legal", "TI\u0301TULO PRIMERO", std::nullopt},  // a combining accent
        {"german_legal", "ABSCHNITT 2", 4},
        {"french_legal", "Sous-section 2", 5},
        {"portuguese_legal", "SEÇÃO I", 4},
    };
    // A hit needs the keyword at the start of the line, followed by the end of the line,
    // White_Space, or punctuation such as '.', ':', ';' or ','. A letter, a digit glued on as in
    // "§5", or a hyphen as in "Part-5" gives no depth.
    for (const Case& c : cases) {
        const l::HierarchyLexicon* lex = l::builtin_hierarchy_lexicon(c.lexicon);
        ASSERT_NE(lex, nullptr);
        EXPECT_EQ(l::match_hierarchy_keyword(*lex, c.line), c.depth) << c.lexicon << ": " << c.line;
    }
    // Equal keywords: the first listed gives its depth.
    const std::vector<std::pair<std::string, uint8_t>> custom = {{"part", 2}, {"Part", 5}};
    // "part" and "Part" are equal under folding, so the first one listed supplies depth 2.
    EXPECT_EQ(l::match_hierarchy_keyword(l::build_hierarchy_lexicon(custom), "PART 1"), 2);
    // Only the longest keyword is examined: 'Art.x' runs into a letter, and
    // 'Art', which a period follows, is not tried.
    const std::vector<std::pair<std::string, uint8_t>> nested = {{"Art", 1}, {"Art.x", 2}};
    const l::HierarchyLexicon nested_lex = l::build_hierarchy_lexicon(nested);
    // "Art.x" is the longest keyword opening "Art.xy", but a 'y' follows it. There is no fallback
    // to "Art", so the result is no depth.
    EXPECT_EQ(l::match_hierarchy_keyword(nested_lex, "Art.xy"), std::nullopt);
    EXPECT_EQ(l::match_hierarchy_keyword(nested_lex, "Art.x y"), 2);
    // "Art.x" does not open "Art. y", so the longest keyword is "Art". The period after it counts
    // as a boundary, which gives depth 1.
    EXPECT_EQ(l::match_hierarchy_keyword(nested_lex, "Art. y"), 1);
}

TEST(HeadingPhrases, WholeLineIsOnePhrase) {
    struct Case {
        std::string_view lexicon;
        std::string_view line;
        bool phrase;
    };
    const Case cases[] = {
        {"english_academic", "related work", true},
        {"english_academic", "related work and context", false},
        {"english_academic", "method", true},
        {"english_academic", "methods", true},
        {"english_academic", "", false},
        {"english_software", "api", true},
        {"english_software", "apis", false},
        {"english_software", "API", true},  // ASCII letters fold
        {"english_legal_us", "findings of fact", true},
        {"english_legal_us", "the facts", false},
        {"french_legal", "champ d'application", true},
        {"spanish_legal", "ámbito de aplicación", true},
        {"spanish_legal", "Ámbito de aplicación", false},  // only ASCII letters fold
        {"german_legal", "erwägungsgründe", true},
        {"portuguese_legal", "conclusões", true},
        {"italian_legal", "campo di applicazione", true},
    };
    for (const Case& c : cases) {
        const l::HeadingLexicon* lex = l::builtin_heading_lexicon(c.lexicon);
        ASSERT_NE(lex, nullptr);
        // `is_phrase` accepts a line only when the whole line equals a phrase. A longer line, a
        // plural the table does not list, or an empty line is refused.
        EXPECT_EQ(lex->is_phrase(c.line), c.phrase) << c.lexicon << ": " << c.line;
    }
}

TEST(CaptionLexicon, FirstLanguageWithAMatchingPrefix) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> language;
    };
    const Case cases[] = {
        {"figure 3: layout", "english"}, {"fig. 2", "english"},
        {"tab. 4 übersicht", "german"},  // German precedes French
        {"tableau 1", "french"},         {"figura 1", "spanish"},
        {"apéndice a", "spanish"},       {"tabella 3", "italian"},
        {"tabela 2", "portuguese"},      {"apendice b", "portuguese"},
        {"figure", std::nullopt},    // the prefixes end with a space
        {"Figure 3", std::nullopt},  // the text is case-folded by the caller
        {"the figure 3", std::nullopt},
    };
    // The languages are tried in list order and the first one with a matching prefix wins. That is
    // why "tab. " resolves to German before French is tried. Callers pass case-folded text.
    for (const Case& c : cases) EXPECT_EQ(l::caption_language(c.text), c.language) << c.text;
}
