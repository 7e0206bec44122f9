// Folding and the run rules of the syllable counter, below what Python sees:
// the folded bytes, runs counted alone (which may be 0), and each ending and
// hiatus rule with a run that only that rule decides.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/metrics/readability.hpp"
#include "core/metrics/syllables.hpp"

namespace m = vesk::core::metrics;

namespace {

std::string folded(std::string_view word) {
    std::string out = "stale";  // the buffer is cleared first
    m::fold_for_syllables(word, out);
    return out;
}

struct FoldCase {
    const char* word;
    const char* folded;
};

TEST(Syllables, FoldTable) {
    const FoldCase cases[] = {
        {"Hopeful", "hopeful"},
        {"café", "cafa"},  // é folds to a, unlike è ê
        {"crème brûlée", "creme brulae"},
        {"naïve", "na#ive"},  // ë and ï start a group of their own
        {"Noël", "no#el"},
        {"àáâãäåāăą", "aaaaaaaaa"},
        {"èêēĕėęě", "eeeeeee"},
        {"ìíîĩīĭįı", "iiiiiiii"},
        {"òóôõöøōŏő", "ooooooooo"},
        {"ùúûüũūŭůűų", "uuuuuuuuuu"},
        {"ýÿ", "yy"},
        {"ÀÉÏÝ", "aa#iy"},  // uppercase is lowered first
        {"ßæçñœþ", "######"},
        {"Ωмега日本", "#######"},
        {"don\u2019t", "don't"},
        {"x-ray 123", "x ray    "},
        {"\u00a9\u00aa\u00b2", " # "},  // ª is alphabetic, © and ² are not
        {"\u0130", "i "},               // i and a combining dot that is not alphabetic
        {"a\u0301", "a "},
        {"\u0905\u093e", "##"},  // a combining vowel sign that is alphabetic
        {"", ""},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(folded(c.word), c.folded) << c.word;
}

struct RunCase {
    const char* run;
    uint32_t n;
};

TEST(Syllables, RunsShorterThanFourKeepTheirGroupCount) {
    const RunCase cases[] = {{"", 0},    {"s", 0},   {"#", 0},   {"nth", 0}, {"a", 1},
                             {"the", 1}, {"fee", 1}, {"aoa", 2}, {"ioa", 2}};
    for (const RunCase& c : cases) EXPECT_EQ(m::count_run_syllables(c.run), c.n) << c.run;
    EXPECT_EQ(m::count_run_syllables("rhythm"), 1u);  // four or more: at least 1
    EXPECT_EQ(m::count_run_syllables("tsks"), 1u);
}

// Each row is decided by the hiatus rule named beside it.
TEST(Syllables, HiatusRules) {
    const RunCase cases[] = {
        {"chaos", 2},     // a o
        {"neon", 2},      // e o
        {"pigeon", 2},    // e o after g: none
        {"sciatic", 3},   // i a with t after, whatever comes before
        {"giant", 1},     // i a after g
        {"social", 2},    // i a after c
        {"dial", 2},      // i a after d
        {"rio", 2},       // i o
        {"nation", 2},    // i o after t
        {"lion", 2},      // an exception row
        {"onion", 2},     // i o after n, before n
        {"period", 3},    // i o after r
        {"medium", 3},    // i u
        {"gracious", 2},  // i u after c
        {"client", 2},    // i e before n
        {"ancient", 2},   // i e after c
        {"pier", 1},      // i e, not before n
        {"dual", 2},      // u a
        {"guava", 2},     // u a after g
        {"equal", 2},     // u a after q
        {"fluid", 2},     // u i
        {"quit", 1},      // u i after q
        {"boat", 1},      // pairs that start with o never
        {"boyish", 1},    // o y, y i
        {"aorta", 3},     // a o, then a new group
        {"iaia", 3},      // each vowel against the one before it: i a, a i, i a
    };
    for (const RunCase& c : cases) EXPECT_EQ(m::count_run_syllables(c.run), c.n) << c.run;
}

// Rows whose count shows that the first ending rule that holds, and only it,
// decides: a later rule would give another count.
TEST(Syllables, FirstEndingRuleWins) {
    const RunCase cases[] = {
        {"league", 1},                  // gue: -1, and no further e rule
        {"plaque", 1},   {"belle", 1},  // lle before the plain e rule
        {"acre", 2},                    // re after a consonant: no silent e
        {"fire", 1},                    // re after a vowel: the e rule
        {"barre", 1},                   // re after r: the e rule
        {"centres", 2},                 // res after a consonant
        {"fires", 1},                   // res after a vowel: the es rule
        {"agree", 2},                   // ee
        {"canoe", 2},                   // oe
        {"table", 2},                   // le after a consonant
        {"whale", 1},                   // le after a vowel: silent
        {"tables", 2},                  // les after a consonant
        {"ties", 1},                    // ies
        {"tied", 1},                    // ied
        {"agreed", 2},                  // eed
        {"heroes", 2},                  // oes
        {"boxes", 2},                   // es after x
        {"riches", 2},                  // ches
        {"wishes", 2},                  // shes
        {"pages", 2},                   // ges
        {"faces", 2},                   // ces
        {"names", 1},                   // es otherwise
        {"wanted", 2},                  // ed after t
        {"handled", 2},                 // led after d
        {"called", 1},                  // led after l
        {"named", 1},                   // ed otherwise
        {"being", 2},                   // ing after e
        {"going", 2},                   // ing after o
        {"saying", 2},                  // ing after y
        {"skiiing", 2},                 // iiing
        {"skiing", 1},                  // a single i before ing
        {"racism", 3},                  // ism
        {"racisms", 3},                 // isms
        {"happiest", 3},                // iest
        {"happier", 3},                 // ier after p
        {"dirtier", 2},                 // ier after t
        {"soldier", 2},                 // ier after d
        {"carriers", 3},                // iers after r
        {"arguing", 3},                 // guing after a consonant
        {"guing", 2},                   // guing of exactly five bytes
        {"aguing", 2},                  // guing after a vowel
    };
    for (const RunCase& c : cases) EXPECT_EQ(m::count_run_syllables(c.run), c.n) << c.run;
}

TEST(Syllables, SecondEndingGroupAndIcally) {
    const RunCase cases[] = {
        {"lonely", 2},     // ely
        {"ely", 2},        // shorter than four: vowel groups only
        {"hopefully", 3},  // efully
        {"hopeful", 2},    // eful
        {"hopeless", 2},   // eless
        {"lateness", 2},   // eness
        {"foreman", 2},    // eman after r
        {"woeman", 2},     // eman after a vowel: none
        {"saleman", 2},    // eman after an l that follows a vowel
        {"ableman", 3},    // eman after an l that follows a consonant: none
        {"policeman", 3},  // eman after c
        {"eman", 2},       // four bytes: the second group is not reached
        {"lifetime", 2},   // etime
        {"sometimes", 2},  // etimes
        {"somewhere", 2},  // ewhere
        {"warehouse", 2},  // ehouse
        {"statement", 2},  // ement
        {"element", 3},    // ement after l: none
        {"basically", 3},  // ically
        {"ically", 2},
    };
    for (const RunCase& c : cases) EXPECT_EQ(m::count_run_syllables(c.run), c.n) << c.run;
}

TEST(Syllables, WordsSumTheirRunsWithThePossessive) {
    const RunCase cases[] = {
        {"", 1},         {"   ", 1},      {"don't", 1},      {"boss's", 2},          {"fox's", 2}, {"buzz's", 2},
        {"prince's", 2}, {"judge's", 2},  {"church's", 2},   {"wish's", 2},          {"cat's", 1}, {"'s", 1},
        {"x's", 1},      {"friend's", 1}, {"well known", 2}, {"colonel colonel", 4},
    };
    for (const RunCase& c : cases) EXPECT_EQ(m::count_syllables(c.run), c.n) << c.run;
}

TEST(Syllables, ExceptionTableIsSearchedWhole) {
    EXPECT_EQ(m::exception_syllables("aisle"), 1);
    EXPECT_EQ(m::exception_syllables("wednesday"), 2);  // the last row
    EXPECT_EQ(m::exception_syllables("amphitheaters"), 5);
    EXPECT_EQ(m::exception_syllables("aisl"), -1);
    EXPECT_EQ(m::exception_syllables("zzz"), -1);
    EXPECT_EQ(m::exception_syllables(""), -1);
}

TEST(Readability, WordShape) {
    struct ShapeCase {
        const char* token;
        uint64_t letters, digits;
        bool title, compound;
    };
    const ShapeCase cases[] = {
        {"Paris", 5, 0, true, false},      {"PARIS", 5, 0, false, false},     {"McDonald", 8, 0, false, false},
        {"I", 1, 0, false, false},         {"Élan", 4, 0, true, false},       {"O'Neil", 5, 0, false, false},
        {"'Tis", 3, 0, true, false},       {"A1b", 2, 1, true, false},        {"x²٣", 1, 2, false, false},
        {"well-being", 9, 0, false, true}, {"Well—Being", 9, 0, false, true}, {"a-1", 1, 1, false, false},
        {"-a-", 1, 0, false, false},       {"", 0, 0, false, false},
    };
    for (const ShapeCase& c : cases) {
        const m::WordShape s = m::scan_word_shape(c.token);
        EXPECT_EQ(s.letters, c.letters) << c.token;
        EXPECT_EQ(s.digits, c.digits) << c.token;
        EXPECT_EQ(s.title_case, c.title) << c.token;
        EXPECT_EQ(s.compound, c.compound) << c.token;
    }
}

TEST(Readability, SentenceTerminal) {
    for (const char* raw : {"end.", "end!", "end?", "end\u2026", "end.\"", "end.')]}", "end.\u00bb\u2019\u201d\u203a"})
        EXPECT_TRUE(m::ends_with_sentence_terminal(raw)) << raw;
    for (const char* raw : {"", "\"')", "end", "end,", "end.x", "(end)", "end;\"", "end\u3002"})
        EXPECT_FALSE(m::ends_with_sentence_terminal(raw)) << raw;
}

}  // namespace
