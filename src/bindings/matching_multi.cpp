// MultiPatternMatcher of submodule `matching`.
#include "bindings/matching_multi.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bindings/spans.hpp"
#include "core/offsets.hpp"

namespace vesk::bind {
using namespace vesk::py;
using core::matching::MultiPatternMatcher;
using core::matching::PatternMatch;

namespace {

// Matches of one haystack in character offsets, ready to become objects. Matches
// do not overlap and come in order, so one forward walk converts them all.
struct CharMatch {
    // The byte offsets are kept so that matches_list can slice the match text later without
    // counting characters again.
    size_t byte_start, byte_end;
    // start and end are character offsets; pattern_index is the pattern's position in the
    // constructor's list.
    uint64_t start, end, pattern_index;
};

// Offsets are converted in the order start, end, next start and so on, which is the single forward
// walk the walker makes over the haystack.
std::vector<CharMatch> char_matches(const MultiPatternMatcher& m, std::string_view haystack) {
    std::vector<PatternMatch> found = m.find_pattern_matches(haystack);
    core::CharOffsetWalker chars(haystack);
    std::vector<CharMatch> out;
    out.reserve(found.size());
    for (const PatternMatch& p : found) {
        // start is converted before end is, so the walker receives each match's offsets in order.
        const uint64_t start = chars(p.start);
        out.push_back(CharMatch{p.start, p.end, start, chars(p.end), p.pattern_index});
    }
    return out;
}

// This builds Python objects and so runs after the nogil part. Each text is sliced by byte
// offsets: in "héllo", bytes 1 to 3 hold "é" and give start 1 and end 2.
Ref matches_list(std::string_view haystack, const std::vector<CharMatch>& matches) {
    return list_of(matches, [&](const CharMatch& c) {
        return wrap(core::PatternMatchSpan{std::string(haystack.substr(c.byte_start, c.byte_end - c.byte_start)),
                                           c.start, c.end, c.pattern_index});
    });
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
          [](std::vector<std::string> patterns, Def<bool> case_insensitive, Def<bool> longest_match,
             Def<bool> word_boundary) {
              return nogil([&] {
                  // The patterns are moved into the matcher, and the automaton is built with the
                  // GIL released.
                  return MultiPatternMatcher(std::move(patterns), *case_insensitive, *longest_match, *word_boundary);
              });
          });

VESK_METHOD(multi_count, "count($self, haystack)", "The number of non-overlapping matches in haystack.",
            [](const MultiPatternMatcher& self, Text haystack) {
                // Only the count crosses back over the nogil boundary, widened to uint64_t.
                return nogil([&] { return uint64_t{self.count(haystack)}; });
            });

VESK_METHOD(multi_find_all, "find_all($self, haystack)",
            "Every non-overlapping match as a PatternMatchSpan (text, start, end,\n"
            "pattern_index), in order of start; offsets are character positions.",
            [](const MultiPatternMatcher& self, Text haystack) {
                // Matching and offset conversion run without the GIL; the list of objects is made
                // afterwards, with it held.
                auto matches = nogil([&] { return char_matches(self, haystack); });
                return matches_list(haystack, matches);
            });

VESK_METHOD(multi_is_match, "is_match($self, haystack)", "True when find_all would find at least one match.",
            [](const MultiPatternMatcher& self, Text haystack) {
                return nogil([&] { return self.is_match(haystack); });
            });

VESK_METHOD(multi_replace_all, "replace_all($self, haystack, replacements)",
            "The haystack with each match replaced by the replacement at its pattern index.\n\n"
            "replacements needs one string per pattern.",
            [](const MultiPatternMatcher& self, Text haystack, std::vector<Text> replacements) {
                return nogil([&] {
                    // The views point into `replacements`, which stays alive until replace_all
                    // returns.
                    std::vector<std::string_view> views(replacements.begin(), replacements.end());
                    return self.replace_all(haystack, views);
                });
            });

VESK_METHOD(multi_pattern_count, "pattern_count($self)", "The number of patterns, duplicates included.",
            [](const MultiPatternMatcher& self) { return uint64_t{self.pattern_count()}; });

VESK_METHOD(multi_getnewargs, "__getnewargs__($self)",
            "Constructor arguments for unpickling: the patterns as given and the three flags.",
            [](const MultiPatternMatcher& self) {
                // Pickling rebuilds the matcher through the constructor, so the tuple must keep
                // the constructor's argument order: patterns, case_insensitive, longest_match,
                // word_boundary.
                return std::make_tuple(self.patterns(), self.case_insensitive(), self.longest_match(),
                                       self.word_boundary());
            });

VESK_METHOD(multi_find_all_batch, "find_all_batch($self, haystacks)",
            "find_all for each haystack in order: a list of lists.",
            [](const MultiPatternMatcher& self, std::vector<Text> haystacks) {
                auto all = nogil([&] {
                    std::vector<std::vector<CharMatch>> out;
                    out.reserve(haystacks.size());
                    // Every haystack is matched inside one nogil block before any Python object is
                    // created.
                    for (const Text& h : haystacks) out.push_back(char_matches(self, h));
                    return out;
                });
                // `i` pairs each match vector with its haystack by position, which is correct only
                // while list_of visits `all` from first to last.
                size_t i = 0;
                return list_of(all, [&](const std::vector<CharMatch>& m) { return matches_list(haystacks[i++], m); });
            });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::matching::MultiPatternMatcher, b) {
    using namespace vesk::bind;
    // The order of the method chain sets the order in which members are added to the class.
    b.ctor<multi_new>()
        .method<multi_count>()
        .method<multi_find_all>()
        .method<multi_is_match>()
        .method<multi_replace_all>()
        .method<multi_pattern_count>()
        .method<multi_getnewargs>()
        .method<multi_find_all_batch>();
}
