// MultiPatternMatcher of submodule `matching`.
#include "bindings/matching/multi.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/values.hpp"
#include "core/matching/matching.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
using core::matching::MultiPatternMatcher;

namespace {

// Every match of one haystack, made piece by piece.
Ref match_list(const MultiPatternMatcher& m, const Haystack& haystack) {
    // MatchPieces walks the matcher over the haystack text. Each call to next fills at most
    // kPieceItems matches into piece, and span_list keeps calling until the matches run out, then
    // builds the Python list.
    core::matching::MatchPieces pieces(m, haystack.text);
    // The first template argument is the Python span type that is built; uint64_t is the per-match
    // value type carried in each piece.
    return span_list<core::PatternMatchSpan, uint64_t>(
        haystack, [&](core::SpanPiece<uint64_t>& piece) { return pieces.next(piece, kPieceItems); });
}

}  // namespace

VESK_CTOR(multi_new, "MultiPatternMatcher(patterns, case_insensitive=False, longest_match=False, word_boundary=False)",
          "Multi-pattern matcher using Aho-Corasick automaton.\n\n"
          "patterns: the literal strings to find; a pattern's position in the list is its\n"
          "    pattern index (duplicates and the empty string keep their own).\n"
          "case_insensitive: match with full Unicode case folding (ASCII folding inside the\n"
          "    automaton when the text is ASCII).\n"
          "longest_match: at a position where several patterns match, report the longest\n"
          "    instead of the earliest listed.\n"
          "word_boundary: report only matches that do not cut into a word.",
          [](std::vector<std::string> patterns, Options<core::matching::MultiPatternOptions> options) {
              // The patterns are moved into the matcher, and the automaton is built inside nogil.
              // *options yields the parsed flag struct.
              return nogil([&] { return MultiPatternMatcher(std::move(patterns), *options); });
          });

VESK_METHOD(multi_count, "count($self, haystack)", "The number of non-overlapping matches in haystack.",
            [](const MultiPatternMatcher& self, Text haystack) {
                // Example: patterns ["ab", "b"] on "abb" count 2, "ab" at 0 and "b" at 2, since
                // the "b" at 1 overlaps. The braces make the conversion to uint64_t fail to
                // compile if it would narrow.
                return nogil([&] { return uint64_t{self.count(haystack)}; });
            });

// This takes a Haystack rather than Text, the form match_list and span_list need in order to build
// spans with character offsets.
VESK_METHOD(multi_find_all, "find_all($self, haystack)",
            "Every non-overlapping match, in order of start.\n\n"
            "Each is a PatternMatchSpan (text, start, end, pattern_index); offsets are character\n"
            "positions.",
            [](const MultiPatternMatcher& self, Haystack haystack) { return match_list(self, haystack); });

VESK_METHOD(multi_is_match, "is_match($self, haystack)", "True when find_all would find at least one match.",
            [](const MultiPatternMatcher& self, Text haystack) {
                // Runs without the GIL, like count; only a yes or no is returned.
                return nogil([&] { return self.is_match(haystack); });
            });

VESK_METHOD(multi_replace_all, "replace_all($self, haystack, replacements)",
            "The haystack with each match replaced by the replacement at its pattern index.\n\n"
            "replacements needs one string per pattern.",
            [](const MultiPatternMatcher& self, Text haystack, std::vector<std::string_view> replacements) {
                // The replacement is chosen by pattern index: patterns ["cat", "dog"] with
                // replacements ["x", "y"] turn "cat dog" into "x y".
                return nogil([&] { return self.replace_all(haystack, replacements); });
            });

// Duplicates count: ["a", "a"] gives 2.
VESK_METHOD(multi_pattern_count, "pattern_count($self)", "The number of patterns, duplicates included.",
            [](const MultiPatternMatcher& self) { return uint64_t{self.pattern_count()}; });

VESK_METHOD(multi_find_all_batch, "find_all_batch($self, haystacks)",
            "find_all for each haystack in order: a list of lists.",
            [](const MultiPatternMatcher& self, std::vector<Haystack> haystacks) {
                // One inner list per haystack, in input order, each built by the same match_list
                // as find_all.
                return list_of(haystacks, [&](const Haystack& h) { return match_list(self, h); });
            });

VESK_METHOD(multi_getnewargs, "__getnewargs__($self)",
            "Constructor arguments for unpickling: the patterns as given and the three flags.",
            [](const MultiPatternMatcher& self) {
                // The tuple follows the constructor's parameter order, so unpickling passes the
                // patterns and flags back positionally and rebuilds an equivalent matcher.
                return std::make_tuple(self.patterns(), self.case_insensitive(), self.longest_match(),
                                       self.word_boundary());
            });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::matching::MultiPatternMatcher, b) {
    using namespace vesk::bind;
    // Only these methods are exposed; the matcher has no __len__ or __contains__.
    b.ctor<multi_new>()
        .method<multi_count>()
        .method<multi_find_all>()
        .method<multi_is_match>()
        .method<multi_replace_all>()
        .method<multi_pattern_count>()
        .method<multi_getnewargs>()
        .method<multi_find_all_batch>();
}
