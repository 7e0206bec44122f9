// The substring functions of submodule `matching`.
#include "bindings/matching/substring.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/values.hpp"
#include "core/matching/matching.hpp"
#include "core/text/find.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace mt = core::matching;

namespace {

// The hits of one haystack as a list: one piece, since the search hands over
// every hit at once.
template <class Search>
Ref hit_list(const Haystack& haystack, Search&& search) {
    // The callback runs the search only on its first call, adding every hit to one piece and
    // returning true; the `done` flag makes each later call add nothing and return false.
    return span_list<core::MatchSpan>(haystack, [&, done = false](core::SpanPiece<>& piece) mutable {
        if (done) return false;
        done = true;
        piece.append_spans(search(haystack.text));
        return true;
    });
}

}  // namespace

VESK_FN(substring_find_all_fn, "substring_find_all(haystack, needle)",
        "Find all occurrences of needle in haystack (SIMD-accelerated, overlapping).\n\n"
        "Returns a list of MatchSpan values with text, start and end; the offsets are\n"
        "character positions suitable for Python string slicing.",
        [](Haystack haystack, Text needle) {
            // The raw needle goes to the search on each call, and hits may overlap: needle "aa" in
            // "aaaa" gives hits starting at bytes 0, 1 and 2.
            return hit_list(haystack, [&](std::string_view h) { return mt::find_all_overlapping(h, needle); });
        });

VESK_FN(substring_find_all_batch_fn, "substring_find_all_batch(haystacks, needle)",
        "Find all occurrences of needle across many haystacks.", [](std::vector<Haystack> haystacks, Text needle) {
            // The needle is prepared once, before the loop, and the same prepared form serves
            // every haystack instead of being redone for each one.
            const core::SubstringNeedle prepared(needle);
            return list_of(haystacks, [&](const Haystack& one) {
                // Each haystack gets its own hit list, so the result is a list of lists in the
                // order the haystacks were given.
                return hit_list(one, [&](std::string_view h) { return mt::find_all_overlapping(h, prepared); });
            });
        });

VESK_FN(substring_find_first_fn, "substring_find_first(haystack, needle)",
        "Find the first occurrence of needle in haystack (SIMD-accelerated).\n\n"
        "Returns one MatchSpan, or None if not found.",
        [](Haystack haystack, Text needle) {
            return span_first<core::MatchSpan>(
                haystack,
                [&](core::SpanPiece<>& piece) {
                    // An empty haystack or an empty needle pushes nothing, so the call gives the
                    // no-match result rather than a hit at offset 0.
                    if (haystack.text.empty() || needle.empty()) return;
                    // The finder reports a byte position; the span ends needle.size() past it, and
                    // npos means no occurrence, which leaves the piece empty.
                    const size_t s = core::SubstringFinder(needle).find(haystack.text);
                    if (s != core::SubstringFinder::npos) piece.push(s, s + needle.size());
                },
                Gil::Hold);
        });

VESK_FN(substring_count_fn, "substring_count(haystack, needle)",
        "Count non-overlapping occurrences of needle in haystack.",
        [](Text haystack, Text needle) { return uint64_t{mt::count_non_overlapping(haystack, needle)}; });

VESK_FN(substring_count_batch_fn, "substring_count_batch(haystacks, needle)",
        "Count non-overlapping occurrences across many haystacks.", [](std::vector<Text> haystacks, Text needle) {
            // The whole loop runs in one nogil call, which returns plain integers, so no Python
            // object is made until it is over.
            return nogil([&] {
                const core::SubstringNeedle prepared(needle);
                std::vector<uint64_t> counts;
                counts.reserve(haystacks.size());
                for (const Text& h : haystacks) {
                    counts.push_back(mt::count_non_overlapping(h, prepared));
                    // fork_point is called once per haystack, after that haystack's count is
                    // stored.
                    core::pool::fork_point();
                }
                return counts;
            });
        });

VESK_FN(substring_find_all_case_insensitive_fn, "substring_find_all_case_insensitive(haystack, needle)",
        "Find all case-insensitive occurrences of needle in haystack (overlapping).\n\n"
        "Returns a list of MatchSpan values with text, start and end, the text being the\n"
        "haystack's own; the offsets are character positions suitable for Python string\n"
        "slicing.",
        [](Haystack haystack, Text needle) {
            // The needle goes to the case-insensitive search unprepared on each call, and the
            // spans are built from the haystack, so the text of a hit is the haystack's own
            // spelling.
            return hit_list(haystack, [&](std::string_view h) { return mt::find_all_case_insensitive(h, needle); });
        });

// The registration order here is the order named in the header's comment, which also counts six
// functions; keep both in step when adding one.
void register_substring(py::Submodule& m) {
    m.fn<substring_find_all_fn>();
    m.fn<substring_find_all_batch_fn>();
    m.fn<substring_find_first_fn>();
    m.fn<substring_count_fn>();
    m.fn<substring_count_batch_fn>();
    m.fn<substring_find_all_case_insensitive_fn>();
}

}  // namespace vesk::bind
