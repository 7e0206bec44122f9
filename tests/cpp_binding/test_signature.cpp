/*
 * Checks the signature parser, its default-value readers, the argument-error message builders and
 * the borrow flags used by the Python bindings. Parsed signatures are pinned at compile time with
 * static_assert and at run time over a table of lines, and each malformed line must come back
 * invalid. The borrow tests follow BorrowFlag::state: it counts shared borrows when positive, is
 * -1 under an exclusive borrow and 0 when free. Every borrow must return it to 0 when its scope
 * ends, including on unwinding and under concurrent use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bindings/util/borrow.hpp"
#include "bindings/util/signature.hpp"
#include "core/base/errors.hpp"

using namespace vesk::py;

// The parser runs at compile time in the bindings; these checks pin its results.
constexpr Signature kMostSimilar = parse_signature(
    "most_similar(query, choices, algorithm=\"jaro-winkler\", k=1, *, n=2, lowercase=False, prefix_weight=0.1, "
    "threshold=None)");
static_assert(kMostSimilar.valid);
// Eight named parameters, with the bare * not counted; the four before * are positional, and only
// query and choices lack a default, so two are required.
static_assert(kMostSimilar.count == 8 && kMostSimilar.positional == 4 && kMostSimilar.required == 2);
// Index 4 is n, the first parameter after the *, while index 3 (k) still comes before it.
static_assert(kMostSimilar.params[4].keyword_only && !kMostSimilar.params[3].keyword_only);
// Index 7 is threshold=None, the last parameter.
static_assert(kMostSimilar.params[7].default_is_none());

TEST(Signature, ParsesEveryShapeUsedByTheModule) {
    struct Case {
        const char* line;
        const char* function;
        // Per the cases below, count leaves out $self and **kwargs: "count($self, haystack)" gives
        // 1, and the heading-features line gives 3 of its four entries.
        int count, positional, required;
        bool has_self, varkw;
    } cases[] = {
        {"levenshtein(a, b)", "levenshtein", 2, 2, 2, false, false},
        {"SpanIndex()", "SpanIndex", 0, 0, 0, false, false},
        {"pattern_count($self)", "pattern_count", 0, 0, 0, true, false},
        {"count($self, haystack)", "count", 1, 1, 1, true, false},
        {"jaro_winkler(a, b, prefix_weight=0.1)", "jaro_winkler", 3, 3, 2, false, false},
        {"py_score_heading_features(text, *, enum_lexicon=None, custom_enum_lexicon=None, **scoring_kwargs)",
         "py_score_heading_features", 3, 1, 1, false, true},
        {"py_normalize(text, *, collapse_whitespace=False, fold_case=False)", "py_normalize", 3, 1, 1, false, false},
        {"f(a, sep=\"a, b\", c=1)", "f", 3, 3, 1, false, false},  // a comma inside a quoted default
    };
    for (const auto& c : cases) {
        Signature s = parse_signature(c.line);
        // ASSERT stops at the first invalid line, since the remaining checks would be meaningless;
        // error may be null, hence the guard.
        ASSERT_TRUE(s.valid) << c.line << ": " << (s.error ? s.error : "");
        EXPECT_EQ(s.function, c.function) << c.line;
        EXPECT_EQ(s.count, c.count) << c.line;
        EXPECT_EQ(s.positional, c.positional) << c.line;
        EXPECT_EQ(s.required, c.required) << c.line;
        EXPECT_EQ(s.has_self, c.has_self) << c.line;
        EXPECT_EQ(s.varkw, c.varkw) << c.line;
    }
    Signature s = parse_signature("f(a, sep=\"a, b\", c=1)");
    // default_text is the raw source text of the default, quotes and inner comma included.
    EXPECT_EQ(s.params[1].default_text, "\"a, b\"");
    // varkw_name is the identifier after the two stars.
    EXPECT_EQ(parse_signature("h(text, **kw)").varkw_name, "kw");
}

TEST(Signature, RefusesMalformedLines) {
    const char* bad[] = {
        "f(a, b",           // no closing parenthesis
        "f a, b)",          // no opening parenthesis
        "f(a=1, b)",        // required after a default
        "f(a, a)",          // duplicate name
        "f(a, *, b)",       // required keyword-only parameter
        "f(**kw, a=1)",     // parameter after **kwargs
        "f(a, $self)",      // $self not first
        "f(a,, b)",         // empty parameter
        "f(1a)",            // not an identifier
        "f(a, *, *, b=1)",  // two markers
    };
    // Every line in the list must parse as invalid, whatever the reason.
    for (const char* line : bad) EXPECT_FALSE(parse_signature(line).valid) << line;
}

TEST(Signature, DefaultsParseFromTheirText) {
    double d = 0;
    struct DoubleCase {
        const char* text;
        double value;
    } doubles[] = {{"0.1", 0.1},   {"0.85", 0.85}, {"0.75", 0.75}, {"1.0", 1.0}, {"10000", 10000.0},
                   {"0.01", 0.01}, {"1e-3", 1e-3}, {"-0.5", -0.5}, {"0.4", 0.4}, {"2.5e3", 2500.0}};
    for (const auto& c : doubles) {
        ASSERT_TRUE(parse_double_default(c.text, d)) << c.text;
        EXPECT_EQ(d, c.value) << c.text;  // bit-exact, like the compiler's literal
    }
    // Non-numeric text and a second decimal point are both rejected.
    EXPECT_FALSE(parse_double_default("abc", d));
    EXPECT_FALSE(parse_double_default("1.2.3", d));

    uint32_t u = 0;
    EXPECT_TRUE(parse_integer_default("128", u));
    EXPECT_EQ(u, 128u);
    EXPECT_FALSE(parse_integer_default("-1", u));  // no negative default for an unsigned parameter
    int64_t i = 0;
    EXPECT_TRUE(parse_integer_default("-5", i));
    EXPECT_EQ(i, -5);

    bool b = true;
    EXPECT_TRUE(parse_bool_default("False", b));
    EXPECT_FALSE(b);
    // Only the Python spelling is accepted; "0" is not a bool default.
    EXPECT_FALSE(parse_bool_default("0", b));

    std::string_view sv;
    // The surrounding quotes are stripped from the value, and unquoted text is refused.
    EXPECT_TRUE(parse_string_default("\"jaro-winkler\"", sv));
    EXPECT_EQ(sv, "jaro-winkler");
    EXPECT_FALSE(parse_string_default("jaro", sv));
}

TEST(Signature, ArgumentErrorTexts) {
    // When the minimum and maximum are equal, the message names a single count instead of a range.
    EXPECT_EQ(too_many_positional_text("levenshtein()", 2, 2, 3),
              "levenshtein() takes 2 positional arguments but 3 were given");
    EXPECT_EQ(too_many_positional_text("f()", 1, 3, 4), "f() takes from 1 to 3 positional arguments but 4 were given");
    // A given count of 1 switches the verb to "was".
    EXPECT_EQ(too_many_positional_text("SpanIndex.__new__()", 0, 0, 1),
              "SpanIndex.__new__() takes 0 positional arguments but 1 was given");
    EXPECT_EQ(multiple_values_text("f()", "a"), "f() got multiple values for argument 'a'");
    EXPECT_EQ(unexpected_keyword_text("X.m()", "zz"), "X.m() got an unexpected keyword argument 'zz'");
    // An empty class name yields the bare function name followed by "()".
    EXPECT_EQ(display_name("", "levenshtein"), "levenshtein()");
    EXPECT_EQ(display_name("FstSet", "__new__"), "FstSet.__new__()");

    std::vector<std::string_view> one{"b"}, two{"a", "b"}, three{"a", "b", "c"}, four{"a", "b", "c", "d"};
    // One name stands alone, two are joined by "and", and three or more are comma-separated with a
    // comma before the final "and".
    EXPECT_EQ(missing_text("levenshtein()", one), "levenshtein() missing 1 required positional argument: 'b'");
    EXPECT_EQ(missing_text("f()", two), "f() missing 2 required positional arguments: 'a' and 'b'");
    EXPECT_EQ(missing_text("f()", three), "f() missing 3 required positional arguments: 'a', 'b', and 'c'");
    EXPECT_EQ(missing_text("f()", four), "f() missing 4 required positional arguments: 'a', 'b', 'c', and 'd'");
}

TEST(Borrow, SharedBorrowsCoexistAndExcludeTheExclusiveOne) {
    BorrowFlag f;
    {
        SharedBorrow a(f), b(f);
        // Two live shared borrows give a state of 2.
        EXPECT_EQ(f.state.load(), 2);
        try {
            ExclusiveBorrow x(f);
            FAIL() << "exclusive borrow taken while shared ones are held";
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.text(), "Already borrowed");
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Runtime);
        }
    }
    // Leaving the scope released both shared borrows.
    EXPECT_EQ(f.state.load(), 0);
    {
        ExclusiveBorrow x(f);
        // An exclusive borrow is marked as -1.
        EXPECT_EQ(f.state.load(), -1);
        try {
            SharedBorrow a(f);
            FAIL() << "shared borrow taken while an exclusive one is held";
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.text(), "Already mutably borrowed");
        }
        // A second exclusive borrow is refused as well.
        EXPECT_THROW(ExclusiveBorrow y(f), vesk::core::Error);
    }
    EXPECT_EQ(f.state.load(), 0);
}

TEST(Borrow, ReleasedWhenTheCallUnwinds) {
    BorrowFlag f;
    try {
        ExclusiveBorrow x(f);
        throw std::runtime_error("core failure");
    } catch (const std::runtime_error&) {}
    // Destructors run during unwinding, so the flag is freed even when the borrowed call throws.
    EXPECT_EQ(f.state.load(), 0);
    try {
        SharedBorrow a(f);
        throw std::runtime_error("core failure");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(f.state.load(), 0);
}

TEST(Borrow, AHolderOnAnotherThreadMakesCallersFailAtOnce) {
    BorrowFlag f;
    // A handshake: the holder keeps its exclusive borrow until done is set, so the two checks
    // below see it held.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        ExclusiveBorrow x(f);
        held = true;
        while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    // Neither kind waits for the holder: both fail immediately.
    EXPECT_THROW(SharedBorrow a(f), vesk::core::Error);
    EXPECT_THROW(ExclusiveBorrow b(f), vesk::core::Error);
    done = true;
    holder.join();
    // Once the holder has joined, the flag is free again.
    EXPECT_NO_THROW(ExclusiveBorrow c(f));
}

TEST(Borrow, ConcurrentSharedBorrowsBalance) {
    BorrowFlag f;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&] {
            // Four threads each take and release 20000 shared borrows; any lost increment or
            // decrement would leave the state nonzero.
            for (int i = 0; i < 20000; ++i) SharedBorrow a(f);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(f.state.load(), 0);
}
