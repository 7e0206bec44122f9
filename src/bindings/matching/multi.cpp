// MultiPatternMatcher of submodule `matching`.
#include "bindings/matching/multi.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/util/values.hpp"
#include "core/text/text.hpp"

namespace vesk::bind {
using namespace vesk::py;
using core::matching::MultiPatternMatcher;
using core::matching::PatternMatch;

namespace {

// Matches of one haystack with their character offsets, computed without the GIL;
// the objects are made afterwards. Matches do not overlap and come in order, so
// their offsets never decrease.
struct Found {
    std::vector<PatternMatch> matches;
    std::vector<std::pair<uint64_t, uint64_t>> chars;
};

constexpr size_t kPiece = 1 << 14;

void to_chars(Found& f, core::CharOffsetWalker& chars) {
    f.chars.clear();
    for (const PatternMatch& p : f.matches) {
        const uint64_t start = chars(p.start);
        f.chars.emplace_back(start, chars(p.end));
    }
}

Found find_with_chars(const MultiPatternMatcher& m, const Text& haystack) {
    Found f{m.find_pattern_matches(haystack), {}};
    core::CharOffsetWalker chars(haystack, haystack.ascii());
    f.chars.reserve(f.matches.size());
    to_chars(f, chars);
    return f;
}

void append_matches(const Ref& list, std::string_view haystack, const Found& f) {
    for (size_t i = 0; i < f.matches.size(); ++i) {
        const PatternMatch& p = f.matches[i];
        Ref item = wrap(core::PatternMatchSpan{std::string(haystack.substr(p.start, p.end - p.start)),
                                               f.chars[i].first, f.chars[i].second, p.pattern});
        if (PyList_Append(list.get(), item.get()) < 0) throw ErrSet{};
    }
}

Ref matches_list(std::string_view haystack, const Found& f) {
    Ref list = Ref::steal(PyList_New(0));
    append_matches(list, haystack, f);
    return list;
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
                  return MultiPatternMatcher(std::move(patterns), *case_insensitive, *longest_match, *word_boundary);
              });
          });

VESK_METHOD(multi_count, "count($self, haystack)", "The number of non-overlapping matches in haystack.",
            [](const MultiPatternMatcher& self, Text haystack) {
                return nogil([&] { return uint64_t{self.count(haystack)}; });
            });

VESK_METHOD(multi_find_all, "find_all($self, haystack)",
            "Every non-overlapping match as a PatternMatchSpan (text, start, end,\n"
            "pattern_index), in order of start; offsets are character positions.",
            [](const MultiPatternMatcher& self, Text haystack) {
                // Piece by piece: each piece is searched and converted without the
                // GIL, then becomes objects, so the working set stays in cache.
                core::matching::MatchPieces pieces(self, haystack);
                core::CharOffsetWalker chars(haystack, haystack.ascii());
                Found found;
                Ref list = Ref::steal(PyList_New(0));
                while (nogil([&] {
                    if (!pieces.next(found.matches, kPiece)) return false;
                    to_chars(found, chars);
                    return true;
                })) {
                    append_matches(list, haystack, found);
                }
                return list;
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
                    std::vector<std::string_view> views(replacements.begin(), replacements.end());
                    return self.replace_all(haystack, views);
                });
            });

VESK_METHOD(multi_pattern_count, "pattern_count($self)", "The number of patterns, duplicates included.",
            [](const MultiPatternMatcher& self) { return uint64_t{self.pattern_count()}; });

VESK_METHOD(multi_getnewargs, "__getnewargs__($self)",
            "Constructor arguments for unpickling: the patterns as given and the three flags.",
            [](const MultiPatternMatcher& self) {
                return std::make_tuple(self.patterns(), self.case_insensitive(), self.longest_match(),
                                       self.word_boundary());
            });

VESK_METHOD(multi_find_all_batch, "find_all_batch($self, haystacks)",
            "find_all for each haystack in order: a list of lists.",
            [](const MultiPatternMatcher& self, std::vector<Text> haystacks) {
                auto all = nogil([&] {
                    std::vector<Found> out;
                    out.reserve(haystacks.size());
                    for (const Text& h : haystacks) out.push_back(find_with_chars(self, h));
                    return out;
                });
                size_t i = 0;
                return list_of(all, [&](const Found& f) { return matches_list(haystacks[i++], f); });
            });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::matching::MultiPatternMatcher, b) {
    using namespace vesk::bind;
    b.ctor<multi_new>()
        .method<multi_count>()
        .method<multi_find_all>()
        .method<multi_is_match>()
        .method<multi_replace_all>()
        .method<multi_pattern_count>()
        .method<multi_getnewargs>()
        .method<multi_find_all_batch>();
}
