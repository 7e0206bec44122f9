// Tests of the regular-expression core: parser and error frames, size and
// nesting limits, the two engines' agreement, the iteration rules, split and
// replacement, sets and concurrent use.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"
#include "random_strings.hpp"

using namespace vesk::core;
using namespace vesk::core::regex;

namespace {

// Compiles the pattern and, when the constructor throws `Error`, checks that it is a value error
// and returns its full text. A pattern that compiles gives the empty string, so a test that
// expects a message fails on a comparison instead of passing silently. Exceptions of any other
// type are not caught.
std::string compile_error(const std::string& pattern) {
    try {
        Regex re(pattern);
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Value);
        return e.text();
    }
    return "";
}

// Keeps only what follows the last "error: ", which is the reason line of a parse frame; 7 is the
// length of that marker. For "a(b" the frame ends in "error: unclosed group", so the result is
// "unclosed group". A size-limit message has no marker and comes back whole, and a pattern that
// compiles gives "".
std::string reason_of(const std::string& pattern) {
    std::string e = compile_error(pattern);
    auto at = e.rfind("error: ");
    return at == std::string::npos ? e : e.substr(at + 7);
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// Byte spans [start, end) of the non-overlapping matches. The 1 asks for one group's slots (the
// whole match), so the callback reads only s[0] and s[1].
Spans all_spans(const Regex& re, std::string_view text) {
    Spans out;
    for_each_match(re, text, 1, [&](const size_t* s) { out.emplace_back(s[0], s[1]); });
    return out;
}

}  // namespace

// A frame has a header, the pattern indented by four spaces, a caret line and the reason. For
// "a(b" the caret sits under '(' at column 1, which is five spaces after the indent. The
// look-behind opener "(?<=" gets four carets.
TEST(RegexParse, ErrorFrameSingleLine) {
    EXPECT_EQ(compile_error("a(b"), "regex parse error:\n    a(b\n     ^\nerror: unclosed group");
    EXPECT_EQ(compile_error("x(?<=a)b"),
              "regex parse error:\n    x(?<=a)b\n     ^^^^\n"
              "error: look-around, including look-ahead and look-behind, is not supported");
    // Columns count characters, not bytes.
    EXPECT_EQ(compile_error("é\\9"), "regex parse error:\n    é\\9\n     ^^\nerror: backreferences are not supported");
}

// A pattern with newlines is shown one numbered line at a time between rules of tildes. The caret
// line follows the faulty line and is padded past the "    2: " prefix: ')' is column 1 of "b)",
// so eight spaces come before '^'.
TEST(RegexParse, ErrorFrameSeveralLines) {
    EXPECT_EQ(compile_error("a\nb)\nc"),
              "regex parse error:\n"
              "    ~~~~~\n"
              "    1: a\n"
              "    2: b)\n"
              "        ^\n"
              "    3: c\n"
              "    ~~~~~\n"
              "error: unopened group");
}

// Each pattern here must fail to compile with exactly this reason. Alongside syntax errors, the
// table covers constructs the engine refuses outright (backreferences, look-around) and, with
// Unicode mode off, patterns that could match bytes that are not valid UTF-8.
TEST(RegexParse, ErrorReasons) {
    struct Case {
        const char* pattern;
        const char* reason;
    } cases[] = {
        {"(", "unclosed group"},
        {"(?:a", "unclosed group"},
        {"a)", "unopened group"},
        {"(a)\\1", "backreferences are not supported"},
        {"\\k<x>", "backreferences are not supported"},
        {"(?P<n>a)(?P=n)", "backreferences are not supported"},
        {"a(?=b)", "look-around, including look-ahead and look-behind, is not supported"},
        {"a(?!b)", "look-around, including look-ahead and look-behind, is not supported"},
        {"(?<=a)b", "look-around, including look-ahead and look-behind, is not supported"},
        {"(?<!a)b", "look-around, including look-ahead and look-behind, is not supported"},
        {"[a", "unclosed character class"},
        {"[z-a]", "invalid character class range, the start must be <= the end"},
        {"[\\d-z]", "invalid character class range"},
        {"[[:alpah:]]", "unrecognized POSIX character class"},
        {"*a", "repetition operator missing expression"},
        {"a|*", "repetition operator missing expression"},
        {"(?i)+", "repetition operator missing expression"},
        {"a{", "unclosed counted repetition"},
        {"a{2", "unclosed counted repetition"},
        {"a{x}", "repetition quantifier expects a valid decimal"},
        {"a{3,2}", "invalid repetition count range, the start must be <= the end"},
        {"a{99999999999}", "repetition count is too large"},
        {"\\", "incomplete escape sequence, reached end of pattern prematurely"},
        {"\\q", "unrecognized escape sequence"},
        {"[\\b]", "unrecognized escape sequence"},
        {"\\xZZ", "invalid hexadecimal digit"},
        {"\\x{}", "hexadecimal literal empty"},
        {"\\x{110000}", "hexadecimal literal is not a Unicode scalar value"},
        {"\\u{D800}", "hexadecimal literal is not a Unicode scalar value"},
        {"\\x{41", "unclosed hexadecimal literal"},
        {"\\p{NoSuchProperty}", "Unicode property not found"},
        {"\\p{Greek", "unclosed Unicode class"},
        {"\\b{middle}", "unrecognized word boundary assertion"},
        {"(?z)", "unrecognized flag"},
        {"(?ii)", "duplicate flag"},
        {"(?i-m-s)", "flag negation operator repeated"},
        {"(?i-)", "flag negation operator must be followed by a flag"},
        {"(?)", "empty flag group"},
        {"(?P<>a)", "empty capture group name"},
        {"(?P<1a>a)", "invalid capture group character"},
        {"(?P<a-b>a)", "invalid capture group character"},
        {"(?P<a", "unclosed capture group name"},
        {"(?P<a>x)(?<a>y)", "duplicate capture group name"},
        {"(?-u:.)", "pattern can match invalid UTF-8"},
        {"(?-u)\\W", "pattern can match invalid UTF-8"},
    };
    for (const Case& c : cases) EXPECT_EQ(reason_of(c.pattern), c.reason) << c.pattern;
}

// The third line of the frame is the caret line. Counted after the four-space indent, "a{3,2}"
// gets five carets starting at '{' and covering "{3,2}". In "(?P<n>x)(?P<n>y)" the caret is at
// column 12, under the second name.
TEST(RegexParse, CaretPlacement) {
    struct Case {
        const char* pattern;
        const char* caret;
    } cases[] = {
        {"ab(cd", "      ^"},   {"abc)", "       ^"}, {"a{3,2}", "     ^^^^^"},
        {"[z-a]", "     ^^^"},  {"x\\q", "     ^^"},  {"(?P<n>x)(?P<n>y)", "                ^"},
        {"a(?!b)", "     ^^^"},
    };
    for (const Case& c : cases) {
        std::string e = compile_error(c.pattern);
        // `first` is the index of the second newline and `second` that of the third, so the
        // substring between them is the caret line alone.
        auto first = e.find('\n', e.find('\n') + 1);
        auto second = e.find('\n', first + 1);
        EXPECT_EQ(e.substr(first + 1, second - first - 1), c.caret) << c.pattern;
    }
}

// Counts multiply: "a{100000}" fits, but four nested {1000} counts, or \w (a large class under
// Unicode) repeated 100,000 times, exceed the limit. An oversized pattern is reported with this
// message instead of a parse frame.
TEST(RegexParse, SizeLimit) {
    const std::string msg = "Compiled regex exceeds size limit of 10485760 bytes.";
    for (const char* ok : {"\\w{100}", "\\pL{100}", "a{100000}", "(?:a|b){1000}"}) EXPECT_NO_THROW(Regex re(ok)) << ok;
    for (const char* bad :
         {"(\\pL{1000}){100}", "\\w{100000}", "(((a{1000}){1000}){1000}){1000}", "(?:\\w{4294967294}){4294967294}"})
        EXPECT_EQ(compile_error(bad), msg) << bad;
    // A very long pattern is refused while it is read, before its nodes pile up.
    std::string longp;
    // 200,000 copies of "\w" make a 400,000-byte pattern; per the comment above, it is refused
    // during parsing.
    for (int k = 0; k < 200000; ++k) longp += "\\w";
    EXPECT_EQ(compile_error(longp), msg);
}

// 250 nested groups are accepted and 251 are refused, and far deeper input gets the same reason.
// Unclosed '[' brackets count toward the limit too, and so do chained "{1}" repetitions, each of
// which wraps everything before it.
TEST(RegexParse, NestingLimit) {
    auto nested = [](int n) { return std::string(size_t(n), '(') + "a" + std::string(size_t(n), ')'); };
    EXPECT_NO_THROW(Regex re(nested(250)));
    EXPECT_EQ(reason_of(nested(251)), "pattern exceeds the nesting limit of 250");
    EXPECT_EQ(reason_of(nested(100000)), "pattern exceeds the nesting limit of 250");
    EXPECT_EQ(reason_of(std::string(100000, '[') + "a"), "pattern exceeds the nesting limit of 250");
    std::string stars = "a";
    for (int k = 0; k < 1000; ++k) stars += "{1}";
    EXPECT_EQ(reason_of(stars), "pattern exceeds the nesting limit of 250");
}

namespace {

// The matched texts of the non-overlapping iteration, joined by '|'.
std::string joined(const std::string& pattern, std::string_view text) {
    Regex re(pattern);
    std::string out;
    bool first = true;
    for (const auto& [a, b] : all_spans(re, text)) {
        if (!first) out += '|';
        first = false;
        // Offsets are bytes, so slicing the `string_view` gives the exact matched text. An empty
        // result means either no match or a single empty match.
        out.append(text.substr(a, b - a));
    }
    return out;
}

}  // namespace

// Each pattern's matches are listed in order and joined by '|'. The checks include these: \d
// matches the Arabic-Indic digit U+0663; the set operators &&, -- and ~~ intersect, subtract and
// take the symmetric difference, so [a-c~~b-d] leaves only a and d; (?i)k also matches the Kelvin
// sign; (?R) makes a lone \r a line end; (?U) swaps greedy and lazy; and "a|ab" prefers the first
// branch.
TEST(RegexMatch, DialectFeatures) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* expected;
    } cases[] = {
        {"\\d+", "a12b\u06634", "12|\u06634"},
        {"\\w+", "na\u00efve caf\u00e9", "na\u00efve|caf\u00e9"},
        {"\\S+", "a\u3000b c", "a|b|c"},
        {"[a-z&&[^aeiou]]+", "abcde", "bcd"},
        {"[a-z--[aeiou]]+", "abcde", "bcd"},
        {"[a-c~~b-d]+", "abcde", "a|d"},
        {"[]a]+", "a]b", "a]"},
        {"[a-]+", "-a-b", "-a-"},
        {"[[:alpha:]]+", "ab1c", "ab|c"},
        {"[[:^digit:][:digit:]&&[0-4]]+", "1289", "12"},
        {"\\pL+", "ab1\u03b1", "ab|\u03b1"},
        {"\\p{Greek}+", "abc \u03b1\u03b2\u03b3", "\u03b1\u03b2\u03b3"},
        {"\\p{Script=Greek}+", "abc \u03b1\u03b2\u03b3", "\u03b1\u03b2\u03b3"},
        {"\\PL+", "ab12cd", "12"},
        {"\\p{^L}+", "ab12cd", "12"},
        {"(?i)CAF\u00c9", "caf\u00e9 Caf\u00c9", "caf\u00e9|Caf\u00c9"},
        {"(?i)k", "Kk\u212a", "K|k|\u212a"},
        {"(?i)[^k]", "kK\u212ax", "x"},
        {"(?i:a)a", "AaAA", "Aa"},
        {"(?i)a(?-i)a", "AaAA", "Aa"},
        {".", "a\nb", "a|b"},
        {"(?s).", "a\nb", "a|\n|b"},
        {"(?m)^\\w", "ab\ncd", "a|c"},
        {"^\\w", "ab\ncd", "a"},
        {"(?m)^\\w+$", "ab\r\ncd", "cd"},
        {"(?mR)^\\w+$", "ab\r\ncd\rx", "ab|cd|x"},
        {"(?R).+", "ab\rcd", "ab|cd"},
        {"(?U)a+", "aaa", "a|a|a"},
        {"(?U)a+?", "aaa", "aaa"},
        {"(?x) a b # comment\n c", "abc", "abc"},
        {"(?x)a\\ b", "a b", "a b"},
        {"\\x41\\u0042\\U00000043\\x{44}\\u{45}\\U{46}", "ABCDEF", "ABCDEF"},
        {"\\t\\n\\r\\f\\v\\a", "\t\n\r\f\v\a", "\t\n\r\f\v\a"},
        {"\\.\\+\\*\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\#\\&\\-\\~", ".+*?()[]{}|^$#&-~", ".+*?()[]{}|^$#&-~"},
        {"a{2,3}?", "aaaa", "aa|aa"},
        {"a{2,}", "aaaaa", "aaaaa"},
        {"a{2}", "aaaaa", "aa|aa"},
        {"a??b", "ab", "ab"},
        {"a|ab", "ab", "a"},
        {"\\b{start}\\w", "ab cd", "a|c"},
        {"\\w\\b{end}", "ab cd", "b|d"},
        {"\\<\\w+\\>", "ab, cd", "ab|cd"},
        {"\\b{start-half}x", "x ax", "x"},
        {"x\\b{end-half}", "xa x", "x"},
        {"\\b\u00e9\\w*", "caf\u00e9 \u00e9cole", "\u00e9cole"},
        {"\\B\u00e9", "caf\u00e9 \u00e9cole", "\u00e9"},
        {"\\b\\w+\\b", "\u043f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440",
         "\u043f\u0440\u0438\u0432\u0435\u0442|\u043c\u0438\u0440"},
        {"\\b.", "\u00e9a b", "\u00e9| |b"},
        {"\\A\\w+", "ab cd", "ab"},
        {"\\w+\\z", "ab cd", "cd"},
        {"a$", "a\n", ""},
        {"(?m)a$", "a\n", "a"},
        {"(?-u:\\w)+", "a\u00e9b", "a|b"},
        {"(?-u:\\b)a", "\u00e9a", "a"},
        {"\\ba", "\u00e9a", ""},
        {"(?i-u)K", "k\u212a", "k"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(c.pattern, c.text), c.expected) << c.pattern;
}

// With 2,500 a's, "a{2000}" matches once and leaves 500. The lazy "a{1001,}?" stops at exactly
// 1,001 each time, giving two matches that use 2,002 bytes.
TEST(RegexMatch, BigCountsRunOnThePikeVm) {
    std::string text(2500, 'a');
    EXPECT_EQ(joined("a{2000}", text), std::string(2000, 'a'));
    EXPECT_EQ(joined("(?:a{1001}){2}", text), std::string(2002, 'a'));
    EXPECT_EQ(joined("a{1001,}?", text), std::string(1001, 'a') + "|" + std::string(1001, 'a'));
}

// An empty match can occur at every character boundary but never inside a character: "é" is two
// bytes, so the empty pattern matches only at 0 and 2. For "a*" on "baaac", the matches are empty
// at 0, then 1 to 4; the empty match at 4, right after a non-empty one, is skipped; then empty at
// 5.
TEST(RegexMatch, IterationRule) {
    Regex empty("");
    EXPECT_EQ(all_spans(empty, "abc"), (Spans{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(all_spans(empty, "\u00e9"), (Spans{{0, 0}, {2, 2}}));  // never inside a character
    Regex star("a*");
    EXPECT_EQ(all_spans(star, "baaac"), (Spans{{0, 0}, {1, 4}, {5, 5}}));
    EXPECT_EQ(regex_count(star, "baaac"), 3u);
    // The same rule on the Pike VM (a special boundary forces it).
    Regex pike("a*\\b{end-half}|a*");
    EXPECT_EQ(all_spans(pike, "baaac"), (Spans{{0, 0}, {1, 4}, {5, 5}}));
}

// Index 0 of `groups` is the whole match and each capturing group follows. A group that took no
// part is `nullopt`, while an optional group that matched nothing is "". A repeated group keeps
// its last iteration, which is "c" in "a b c".
TEST(RegexMatch, FindAllGroups) {
    Regex re("(a)|(b)");
    auto m = regex_find_all(re, "b");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].groups, (vesk::core::RegexGroups{"b", std::nullopt, "b"}));
    Regex named("(?P<word>\\w+)");
    auto w = regex_find_all(named, "na\u00efve caf\u00e9");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].start, 0u);
    EXPECT_EQ(w[0].end, 6u);  // bytes: ï is two
    EXPECT_EQ(w[1].text, "caf\u00e9");
    EXPECT_EQ(w[1].groups[1], "caf\u00e9");
    Regex optional_group("a(x?)b(y)?");
    auto o = regex_find_first(optional_group, "zab");
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->groups, (vesk::core::RegexGroups{"ab", "", std::nullopt}));
    EXPECT_FALSE(regex_find_first(optional_group, "zzz").has_value());
    Regex last("(?:(\\w)\\s?)+");
    EXPECT_EQ(regex_find_first(last, "a b c")->groups[1], "c");
}

// Split keeps an empty piece before a leading match and after a trailing one, and empty text gives
// one empty piece. In the replacement string, $name takes the longest run of word characters, so
// "$1a" refers to a group "1a" that does not exist and expands to nothing, while "${1}a" delimits
// the name. "$$" is a literal dollar. An unknown or unset group expands to "". A '$' that starts
// no valid reference stays as written. "$01" means group 1. Text with no match is returned
// unchanged.
TEST(RegexMatch, SplitAndReplace) {
    struct SplitCase {
        const char* pattern;
        const char* text;
        std::vector<std::string_view> pieces;
    } splits[] = {
        {"", "abc", {"", "a", "b", "c", ""}},
        {"a*", "baaac", {"", "b", "c", ""}},
        {",", "a,b,,c,", {"a", "b", "", "c", ""}},
        {"x", "", {""}},
        {"x", "abc", {"abc"}},
    };
    for (const auto& c : splits) {
        Regex re(c.pattern);
        EXPECT_EQ(regex_split(re, c.text), c.pieces) << c.pattern;
    }
    struct ReplaceCase {
        const char* pattern;
        const char* text;
        const char* replacement;
        const char* expected;
    } reps[] = {
        {"", "abc", "-", "-a-b-c-"},
        {"a*", "baaac", "-", "-b-c-"},
        {"(\\w+) (\\w+)", "hello world", "$2 $1", "world hello"},
        {"(\\w+) (\\w+)", "hello world", "$2$1", "worldhello"},
        {"(\\w+) (\\w+)", "hello world", "$$1", "$1"},
        {"(\\w+) (\\w+)", "hello world", "${3}x", "x"},
        {"(\\w+) (\\w+)", "hello world", "$", "$"},
        {"(\\w+) (\\w+)", "hello world", "$1a", ""},
        {"(\\w+) (\\w+)", "hello world", "${1}a", "helloa"},
        {"(\\w+) (\\w+)", "hello world", "${1", "${1"},
        {"(\\w+) (\\w+)", "hello world", "$-$1", "$-hello"},
        {"(?P<first>\\w+) (?<second>\\w+)", "hello world", "$second,${first}", "world,hello"},
        {"(\\w+) (\\w+)", "hello world", "$01", "hello"},
        {"(a)|(b)", "ab", "[$2]", "[][b]"},
        {"x", "abc", "$1", "abc"},
    };
    for (const auto& c : reps) {
        Regex re(c.pattern);
        EXPECT_EQ(regex_replace_all(re, c.text, c.replacement), c.expected) << c.pattern << " / " << c.replacement;
    }
}

namespace {

// Whether RE2 and the Pike VM give the same answer, groups included, to every
// search of the text from a character boundary (so the context before the
// start matters too); `searches` counts them.
::testing::AssertionResult engines_agree(const Regex& re, std::string_view text, size_t& searches) {
    // Both slot arrays start filled with 7, so slots an engine leaves untouched must also agree. A
    // search starts only where a byte is not a UTF-8 continuation byte (10xxxxxx), including the
    // end of the text. Both engines search the same prepared haystack.
    const size_t n = re.group_count();
    Haystack h = re.prepare(text);
    for (size_t from = 0; from <= text.size(); ++from) {
        if (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) continue;
        std::vector<size_t> a(2 * n, 7), b(2 * n, 7);
        const bool fa = re.find(h, from, a.data(), n);
        const bool fb = re.find_with_pike(h, from, b.data(), n);
        ++searches;
        // When neither engine finds a match, their slots are not compared.
        if (fa != fb || (fa && a != b)) return ::testing::AssertionFailure() << "on '" << text << "' from " << from;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Both engines run every pattern of this table; they must agree exactly on
// every search from every start position (so the context before the start
// matters too), with all groups.
TEST(RegexEngines, PikeAgreesWithRe2) {
    const char* patterns[] = {
        // clang-format off
        "a*", "a+?", "(a|ab)(c|bcd)(d*)", "(a+)(b+)?", "(?:(a)|b)+", "x*?y", "((a)|(b))*",
        "(\\w+)\\s*(\\d*)", "^(a|b)*?$", "(?m)^\\w+$", "[a-c]+|\\d{2,3}", "(a?)+?b", "\\b\\w+\\b",
        "(?i)hello|world", "\\B\\w", "(?m)(^|x)$", "(?s)(.)(.*)", "(?:a{2,3}){1,2}?", "()", "(|a)+",
        "\\w{2}\\b", "(\\W*)(\\w+)", "[^\\n]+$",
        // clang-format on
        // repetitions whose body can match empty, and what decides which of
        // their threads survive: the loop forms, the division into lists,
        // the factoring of alternatives, a leading \A with text, a trailing \z
        // clang-format off
        "(?:|a)*", "(a?\?)*", "(a*?)*", "(a*)*b", "(\\s?\?)*a", "(?:(?:|b)*)+?", "((?:|b)*)+?", "a(?:(?:|a|a)+|c)",
        "(?:\\b|\\ba)*b", "^a(?:(\\b|[ab])*?)*", "^a(b?)*$", "(?:a|b|)*?b$",
        // clang-format on
        // a class of a letter in both cases stays that class
        "[Kk]|x", "(?:[Ss]|t)+",
        // shapes with scanners of their own
        // clang-format off
        "\\w+", "\\S+", "[a-c]+", "ab", "b", "h\u00e9llo", "\u00f6",
        // clang-format on
    };
    // The texts include the Kelvin sign and the long s, which Unicode case folding groups with k
    // and s. Patterns such as [Kk] must therefore match only the two ASCII letters, which is the
    // point of the table's "both cases" entries.
    const char* texts[] = {
        // clang-format off
        "", "a", "ab", "abcd", "aabbc ab12 345", "hello World\nfoo", "xxyxy", "aaaaaaa", "ba ab\n\nxy",
        "h\u00e9llo w\u00f6rld ab", "\u043f\u0440\u0438 ab_c", "aab ba abb", "k\u212aK x s\u017fSt",
        // clang-format on
    };
    size_t searches = 0;
    for (const char* p : patterns) {
        Regex re(p);
        for (const char* t : texts) ASSERT_TRUE(engines_agree(re, t, searches)) << p;
    }
}

namespace {

// A random pattern over a few letters, made of the constructs whose thread
// priorities a Pike VM gets wrong most easily: alternations with empty
// branches, greedy and lazy repetitions whose body can match empty (nested in
// one another), capturing and non-capturing groups, counted repetitions,
// literal text, anchors and word boundaries.
std::string random_pattern(std::mt19937& rng, int depth) {
    // A draw in [0, n) taken from the shared generator, so the whole pattern follows from the
    // seed.
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    // A leaf is chosen when the depth runs out, or otherwise with a chance of one in five. This
    // bounds the tree at the depth given by the caller.
    if (depth == 0 || pick(5) == 0) {
        // Listing "a", "b" and "" twice doubles their weight. Empty atoms are what make repetition
        // bodies able to match nothing.
        static const char* const atoms[] = {"a", "b",      "a",   "b",   "ab", "",  "",       "[ab]",   "[a ]",
                                            ".", "\u00e9", "\\b", "\\B", "^",  "$", "(?m:^)", "(?m:$)", " "};
        return atoms[pick(std::size(atoms))];
    }
    // Four shapes of equal weight: a concatenation of 2 to 4 parts, an alternation of 2 or 3
    // branches, a capturing or non-capturing group, and a repeated group.
    switch (pick(4)) {
        case 0: {
            std::string s;
            for (size_t k = 0, n = 2 + pick(3); k < n; ++k) s += random_pattern(rng, depth - 1);
            return s;
        }
        case 1: {
            std::string s = "(?:";
            for (size_t k = 0, n = 2 + pick(2); k < n; ++k) s += (k ? "|" : "") + random_pattern(rng, depth - 1);
            return s + ")";
        }
        case 2: return (pick(2) ? "(" : "(?:") + random_pattern(rng, depth - 1) + ")";
        default: {
            static const char* const ops[] = {"*",    "*",     "+",    "+",   "?",   "{2}", "{0,2}",
                                              "{1,}", "{2,3}", "{0,}", "{1}", "{0}", "{3,}"};
            std::string s = (pick(2) ? "(" : "(?:") + random_pattern(rng, depth - 1) + ")" + ops[pick(std::size(ops))];
            // A trailing "?" makes the quantifier lazy, and it is applied to every quantifier in
            // the list, even {0} and {1}.
            return pick(2) ? s + "?" : s;
        }
    }
}

}  // namespace

// The Pike VM against RE2 on random patterns: identical answers with every
// group, from every start position. Some patterns begin with \A and text or
// end with \z, which both engines treat apart from the rest of a pattern.
TEST(RegexEngines, RandomPatternsAgree) {
    // A fixed seed makes the same 4,000 patterns and texts appear in every run, so a failure can
    // be reproduced.
    std::mt19937 rng(26);
    const std::vector<std::string> alphabet = {"a", "b", "a", "b", " ", "\n", "\u00e9"};
    // The empty entries weight the draw: half the patterns get no front anchor, and four in seven
    // get no back one.
    static const char* const fronts[] = {"", "", "", "", "^a", "^ab", "(?:^a)", "^(a)"};
    static const char* const backs[] = {"", "", "", "", "$", "a$", "($)"};
    size_t searches = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string p =
            fronts[rng() % std::size(fronts)] + random_pattern(rng, 4) + backs[rng() % std::size(backs)];
        Regex re(p);
        for (int t = 0; t < 8; ++t) {
            const std::string text = vesk::testing::random_string(rng, alphabet, 8);
            // When the prepared text already sends this pattern to the Pike VM, comparing the
            // engines would pit the VM against itself, so that text is skipped.
            if (re.engine_for(re.prepare(text)) == Regex::Engine::Pike) continue;  // a Unicode \b on non-ASCII text
            ASSERT_TRUE(engines_agree(re, text, searches)) << p;
        }
    }
    // The skipped texts must not take most of the comparisons away; each remaining text adds one
    // search per start position.
    EXPECT_GT(searches, 60000u);
}

// The engine depends on both the pattern and the prepared text. A bare \w+ gets the scanner even
// on non-ASCII text. A \b is given to RE2 only while the text is ASCII and goes to Pike once
// "café" appears. \< goes to Pike even on ASCII text.
TEST(RegexEngines, EngineChoice) {
    Regex run("\\w+");
    EXPECT_EQ(run.engine_for(run.prepare("\u00e9t\u00e9")), Regex::Engine::Scanner);
    Regex plain("\\w+\\d");
    EXPECT_EQ(plain.engine_for(plain.prepare("\u00e9t\u00e9")), Regex::Engine::Re2);
    Regex word("\\b\\w+ing\\b");
    EXPECT_EQ(word.engine_for(word.prepare("singing")), Regex::Engine::Re2);
    EXPECT_EQ(word.engine_for(word.prepare("singing caf\u00e9")), Regex::Engine::Pike);
    Regex special("\\<\\w");
    EXPECT_EQ(special.engine_for(special.prepare("ab")), Regex::Engine::Pike);
}

// The RE2-located candidates confirmed by the Pike VM give what a plain Pike
// run gives, including on text with many false candidates.
TEST(RegexEngines, PrefilteredPikeMatchesPlainPike) {
    // Repeated words offer many "ing" places where the surrounding boundary test fails (inside
    // "singing", or before é in "ringéing"), so many candidates must be rejected.
    std::string text;
    for (int k = 0; k < 300; ++k) text += "xing singing ring\u00e9ing caf\u00e9 ing ";
    for (const char* p : {"\\b\\w+ing\\b", "\\Bing", "\\b{start}\\w", "(?mR)^x|ing$", "ing\\b{end}"}) {
        Regex re(p);
        Haystack h = re.prepare(text);
        size_t pos = 0;
        size_t a[2], b[2];
        for (;;) {
            bool fa = re.find(h, pos, a, 1);
            bool fb = re.find_with_pike(h, pos, b, 1);
            ASSERT_EQ(fa, fb) << p;
            if (!fa) break;
            ASSERT_EQ(a[0], b[0]) << p;
            ASSERT_EQ(a[1], b[1]) << p;
            // After a non-empty match the search resumes at its end. After an empty match it steps
            // one byte and then skips continuation bytes to the next character. A start at
            // text.size() is still searched, so an empty match at the end is compared too.
            pos = a[1] > a[0] ? a[1] : a[1] + 1;
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
            if (pos > text.size()) break;
        }
    }
}

// `matching` lists the indices of every member that matches somewhere, in ascending order. An
// empty set matches nothing. Duplicate patterns are both reported. In "café ax", \bé fails because
// é follows the word character f, and \<x fails because x follows a. An invalid member makes the
// whole set fail to build.
TEST(RegexSetTest, MatchingPatterns) {
    RegexSet abc({"a", "b", "c"});
    EXPECT_EQ(abc.matching("cab"), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(abc.is_match("xxc"));
    EXPECT_FALSE(abc.is_match("xyz"));
    RegexSet none({});
    EXPECT_FALSE(none.is_match("abc"));
    EXPECT_TRUE(none.matching("abc").empty());
    EXPECT_EQ(none.size(), 0u);
    RegexSet twice({"a", "a"});
    EXPECT_EQ(twice.matching("a"), (std::vector<size_t>{0, 1}));
    // Members that need the Pike VM, and a Unicode \b on non-ASCII text.
    RegexSet mixed({"\\b\u00e9", "\\<x", "z"});
    EXPECT_EQ(mixed.matching("caf\u00e9 ax"), (std::vector<size_t>{}));
    EXPECT_EQ(mixed.matching("\u00e9t\u00e9 x z"), (std::vector<size_t>{0, 1, 2}));
    RegexSet word({"\\bing", "^a"});
    EXPECT_EQ(word.matching("a sing"), (std::vector<size_t>{1}));
    EXPECT_EQ(word.matching("a ing\u00e9"), (std::vector<size_t>{0, 1}));
    try {
        RegexSet bad({"a", "(", "[", "b"});
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(e.text().find("unclosed group"), std::string::npos);
    }
}

// Eight threads run `regex_find_all` on one shared `Regex` 20 times each, and every result must
// equal the single-threaded one. `ok` is a vector of int, not bool, because vector<bool> packs
// elements into shared words, so writes to distinct elements from different threads could race.
TEST(RegexConcurrency, OneCompiledObjectManyThreads) {
    std::string text;
    for (int k = 0; k < 200; ++k) text += "word caf\u00e9 12 singing \u043c\u0438\u0440 ";
    for (const char* p : {"(\\w+)\\s(\\d+)?", "\\b\\w+ing\\b"}) {
        Regex re(p);
        auto expected = regex_find_all(re, text);
        std::vector<std::thread> threads;
        std::vector<int> ok(8, 0);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                bool same = true;
                for (int r = 0; r < 20; ++r) {
                    auto got = regex_find_all(re, text);
                    same = same && got.size() == expected.size();
                    for (size_t k = 0; same && k < got.size(); ++k)
                        same = got[k].start == expected[k].start && got[k].groups == expected[k].groups;
                }
                ok[size_t(t)] = same;
            });
        for (auto& th : threads) th.join();
        EXPECT_EQ(ok, std::vector<int>(8, 1)) << p;
    }
}

// Neither input contains the 'b' or 'x' the pattern needs, so each count is 0. A backtracking
// engine would try exponentially many splits of the 20,000 a's before concluding that.
TEST(RegexHostile, RefusedOrBounded) {
    // Huge classes, case closure over everything, counts at the limit.
    EXPECT_NO_THROW(Regex re("(?i)[\\x{0}-\\x{10FFFF}]{1000}"));
    std::string many;
    for (int k = 0; k < 20000; ++k) many += "(?i)[^\\x{0}]";
    EXPECT_NO_THROW(Regex re(many));
    EXPECT_EQ(compile_error("[\\x{0}-\\x{10FFFF}]{4294967294}"),
              "Compiled regex exceeds size limit of 10485760 bytes.");
    // Patterns that make a backtracker explode run in linear time here.
    std::string as(20000, 'a');
    Regex nested("(a*)*b");
    EXPECT_EQ(regex_count(nested, as), 0u);
    Regex word("(\\b\\w*)*x");
    EXPECT_EQ(regex_count(word, as + "\u00e9"), 0u);
}

// Matches handed over in pieces of a few at a time and converted in place in
// one walk: every offset, groups included, is the offset table's.
TEST(RegexMatch, PiecesConvertLikeTheOffsetTable) {
    // Each repeat mixes characters of one, two and four bytes, so byte and character offsets drift
    // apart quickly.
    std::string text;
    for (int k = 0; k < 50; ++k) text += "a\u00e9 \U0001F642b \u043c\u0438\u0440x ";
    const auto table = byte_to_char_table(text);
    // The byte where character c starts, and the bytes of characters [a, b).
    auto byte_of = [&](uint64_t c) {
        // Counts character starts while walking bytes and returns the byte where character c
        // begins. If c equals the character count, it returns text.size(), which lets `chars` take
        // a range ending at the end of the text.
        size_t b = 0;
        for (uint64_t k = 0; b < text.size(); ++b) {
            if ((static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) continue;
            if (k++ == c) break;
        }
        return b;
    };
    auto chars = [&](uint64_t a, uint64_t b) { return text.substr(byte_of(a), byte_of(b) - byte_of(a)); };
    for (const char* p : {"\\S", "\\w+", "", "(b)|(x)", "(\\w)(\\w)?", "\u0438"}) {
        Regex re(p);
        const auto matches = regex_find_all(re, text);
        const size_t n = re.group_count();
        MatchIterator it(re, text, n);
        CharOffsetWalker walk(text);
        SpanPiece<> piece, all;
        // Piece sizes cycle 1, 2, 3, 4, 1 through `limit % 4 + 1`. The one walker converts every
        // piece in turn, so offsets must arrive in increasing order. Clearing each piece keeps its
        // matches from being converted twice.
        for (size_t limit = 1; next_piece(it, limit, piece); limit = limit % 4 + 1) {
            piece.to_chars(walk);
            all.offsets.insert(all.offsets.end(), piece.offsets.begin(), piece.offsets.end());
            piece.clear();
        }
        // `all` was filled by appending raw offsets, so its width has to be set before `item` can
        // index it: two slots for each of the n groups.
        all.width = 2 * n;
        ASSERT_EQ(all.size(), matches.size()) << p;
        for (size_t k = 0; k < matches.size(); ++k) {
            const uint64_t* o = all.item(k);
            EXPECT_EQ(o[0], char_offset(table, matches[k].start)) << p;
            EXPECT_EQ(o[1], char_offset(table, matches[k].end)) << p;
            for (size_t g = 0; g < n; ++g) {
                const auto& want = matches[k].groups[g];
                if (!want) {
                    // A group that took no part has the `kNoOffset` marker in place of an offset.
                    EXPECT_EQ(o[2 * g], kNoOffset) << p;
                } else {
                    EXPECT_EQ(chars(o[2 * g], o[2 * g + 1]), *want) << p << " group " << g;
                }
            }
        }
        // The first piece of one match is the first match.
        MatchIterator first(re, text, n);
        SpanPiece<> one;
        ASSERT_TRUE(next_piece(first, 1, one)) << p;
        EXPECT_EQ(one.offsets[0], matches.front().start) << p;
        EXPECT_EQ(one.offsets[1], matches.front().end) << p;
    }
}

// The largest patterns within the size limit still run on RE2, not on the slower VM.
TEST(RegexEngines, LargePatternsStayOnRe2) {
    // Patterns with hundreds of repeated classes, still within the size limit, must keep RE2 as
    // their engine on short ASCII text.
    for (const char* p : {"\\w{100}\\d", "(?:\\w{100}){8}\\d", "(?i)\\pL{500}\\d"}) {
        Regex re(p);
        EXPECT_EQ(re.engine_for(re.prepare("abc")), Regex::Engine::Re2) << p;
    }
}
