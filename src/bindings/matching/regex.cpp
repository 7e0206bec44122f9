// RegexMatcher and RegexSetMatcher: compiled regular expressions for Python.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/matching/regex.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/values.hpp"
#include "core/base/errors.hpp"
#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace rx = core::regex;

namespace {

// Constructs an immutable T from args and shares it. A core::Error raised during construction is
// turned into a Python error whose message is prefix followed by the core text, for example
// "invalid regex: " plus the compile message.
template <class T, class... A>
std::shared_ptr<const T> compile_or_raise(const char* prefix, const A&... args) {
    try {
        // The const shared object lets every holder of the state use one compiled regex without
        // copying it.
        return std::make_shared<const T>(args...);
    } catch (const core::Error& e) {
        core::throw_value(prefix + e.text());
    }
}

// Every match of one haystack, made piece by piece.
Ref match_list(const rx::Regex& re, const Haystack& haystack) {
    // The iterator lives outside the callback, so each later call resumes where the previous piece
    // stopped. It is created only on the first call.
    std::optional<rx::MatchIterator> it;
    return span_list<core::RegexMatchSpan>(haystack, [&](core::SpanPiece<>& piece) {
        // Passing group_count lets each match record its capture groups.
        if (!it) it.emplace(re, haystack.text, re.group_count());
        // Fills at most kPieceItems matches per call; span_list stops asking once a piece comes
        // back short or empty.
        return rx::next_piece(*it, kPieceItems, piece);
    });
}

}  // namespace

// ------------------------------------------------------------ RegexMatcher
VESK_CTOR(regex_matcher_new, "RegexMatcher(pattern)",
          "Compiled regular expression matcher. Supports pickle for multiprocessing.\n\n"
          "Args:\n    pattern: A regular expression pattern string.\n\n"
          "Raises:\n    ValueError: If the pattern is invalid.",
          [](std::string pattern) {
              // Compiles inside nogil while pattern is still intact. The move on the next line
              // must come after this, or the compiler would see an emptied string.
              auto re = nogil([&] { return compile_or_raise<rx::Regex>("invalid regex: ", pattern); });
              // The source text is kept for pattern() and for pickling, which recompiles it.
              return RegexMatcherState{std::move(pattern), std::move(re)};
          });

// Runs with the GIL held, unlike count and split.
VESK_METHOD(regex_is_match, "is_match($self, haystack)", "Check if the pattern matches anywhere in the haystack.",
            [](const RegexMatcherState& self, Text haystack) { return rx::regex_is_match(*self.re, haystack); });

VESK_METHOD(regex_count, "count($self, haystack)", "Count non-overlapping matches.",
            [](const RegexMatcherState& self, Text haystack) {
                return nogil([&] { return rx::regex_count(*self.re, haystack); });
            });

VESK_METHOD(regex_find_all, "find_all($self, haystack)",
            "Find all non-overlapping matches.\n\n"
            "Returns:\n    A list of `RegexMatchSpan` values with `text`, `start`, `end` and `groups`.",
            [](const RegexMatcherState& self, Haystack haystack) { return match_list(*self.re, haystack); });

VESK_METHOD(regex_find_first, "find_first($self, haystack)",
            "Find the first match.\n\nReturns:\n    One `RegexMatchSpan`, or None.",
            [](const RegexMatcherState& self, Haystack haystack) {
                // span_first makes a single piece; when no match fills it, the result is None.
                return span_first<core::RegexMatchSpan>(haystack, [&](core::SpanPiece<>& piece) {
                    // A fresh iterator from the haystack start, asked for one item, so the scan
                    // stops at the first match.
                    rx::MatchIterator it(*self.re, haystack.text, self.re->group_count());
                    rx::next_piece(it, 1, piece);
                });
            });

VESK_METHOD(regex_find_all_batch, "find_all_batch($self, haystacks)",
            "Find all non-overlapping matches across many haystacks.",
            [](const RegexMatcherState& self, std::vector<Haystack> haystacks) {
                // One inner list per haystack, in order, each built by the same match_list as
                // find_all.
                return list_of(haystacks, [&](const Haystack& h) { return match_list(*self.re, h); });
            });

VESK_METHOD(regex_split, "split($self, haystack)", "Split the haystack by the pattern.",
            [](const RegexMatcherState& self, Text haystack) {
                // The whole split runs inside nogil, and only the finished result is converted
                // back.
                return nogil([&] { return rx::regex_split(*self.re, haystack); });
            });

VESK_METHOD(regex_replace_all, "replace_all($self, haystack, replacement)",
            "Replace all matches with the replacement string.",
            [](const RegexMatcherState& self, Text haystack, Text replacement) {
                // Both texts are captured by reference for the replacement done inside nogil.
                return nogil([&] { return rx::regex_replace_all(*self.re, haystack, replacement); });
            });

// Returns the stored source string unchanged.
VESK_METHOD(regex_pattern, "pattern($self)", "Return the pattern string.",
            [](const RegexMatcherState& self) { return self.pattern; });

// Only the pattern is needed: unpickling recompiles it through the constructor.
VESK_METHOD(regex_getnewargs, "__getnewargs__($self)", "",
            [](const RegexMatcherState& self) { return std::make_tuple(self.pattern); });

// ------------------------------------------------------------ RegexSetMatcher
VESK_CTOR(regex_set_new, "RegexSetMatcher(patterns)",
          "Match multiple regex patterns in a single pass. Supports pickle.\n\n"
          "Does not return match positions \xe2\x80\x94 only which pattern indices matched.\n\n"
          "Args:\n    patterns: List of regex pattern strings.",
          [](std::vector<std::string> patterns) {
              // The same order rule as RegexMatcher: compile first, then move the patterns into
              // the state.
              auto set = nogil([&] { return compile_or_raise<rx::RegexSet>("invalid regex set: ", patterns); });
              return RegexSetMatcherState{std::move(patterns), std::move(set)};
          });

// Runs with the GIL held and reports only whether any pattern matches.
VESK_METHOD(regex_set_is_match, "is_match($self, haystack)", "Check if any pattern matches.",
            [](const RegexSetMatcherState& self, Text haystack) { return self.set->is_match(haystack); });

VESK_METHOD(regex_set_matching, "matching_patterns($self, haystack)",
            "Return indices of all patterns that match the haystack.",
            [](const RegexSetMatcherState& self, Text haystack) {
                // Example: patterns ["a", "b", "z"] on "ab" give [0, 1]; the indices follow list
                // positions.
                return nogil([&] { return self.set->matching(haystack); });
            });

// The size of the stored list, duplicates included.
VESK_METHOD(regex_set_count, "pattern_count($self)", "Return the number of patterns.",
            [](const RegexSetMatcherState& self) { return self.patterns.size(); });

// The list as given, so unpickling recompiles the same set with the same indices.
VESK_METHOD(regex_set_getnewargs, "__getnewargs__($self)", "",
            [](const RegexSetMatcherState& self) { return std::make_tuple(self.patterns); });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::RegexMatcherState, b) {
    using namespace vesk::bind;
    // Registers the constructor and the regex methods on RegexMatcherState; the compiled regex
    // itself is reached only through these methods.
    b.ctor<regex_matcher_new>()
        .method<regex_is_match>()
        .method<regex_count>()
        .method<regex_find_all>()
        .method<regex_find_first>()
        .method<regex_split>()
        .method<regex_replace_all>()
        .method<regex_find_all_batch>()
        .method<regex_pattern>()
        .method<regex_getnewargs>();
}

VESK_CLASS_BUILD(vesk::bind::RegexSetMatcherState, b) {
    using namespace vesk::bind;
    // The set class exposes only membership, index and count queries, plus pickling support.
    b.ctor<regex_set_new>()
        .method<regex_set_is_match>()
        .method<regex_set_matching>()
        .method<regex_set_count>()
        .method<regex_set_getnewargs>();
}
