// The substring functions of submodule `matching`.
#include "bindings/matching/substring.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "bindings/util/values.hpp"
#include "core/matching/matching.hpp"
#include "core/text/text.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace mt = core::matching;

namespace {

// Hits converted to character offsets, still without Python objects. Starts never
// decrease; each end is its start plus the characters of the hit's text.
struct CharHit {
    std::string_view text;
    uint64_t start, end;
};

std::vector<CharHit> to_chars(const Text& haystack, const std::vector<mt::SubstringHit>& hits) {
    std::vector<CharHit> out;
    out.reserve(hits.size());
    // Overlapping hits: starts never decrease, but an end may lie beyond the next
    // start, so the end is the start plus the characters of the hit's text.
    core::CharOffsetWalker starts(haystack, haystack.ascii());
    for (const auto& h : hits) {
        const uint64_t s = starts(h.start);
        const uint64_t len = haystack.ascii() ? h.text.size() : core::unicode::count_chars(h.text.data(), h.text.size());
        out.push_back(CharHit{h.text, s, s + len});
    }
    return out;
}

Ref spans_list(const std::vector<CharHit>& hits) {
    return list_of(hits, [](const CharHit& h) { return wrap(core::MatchSpan{std::string(h.text), h.start, h.end}); });
}

}  // namespace

VESK_FN(substring_find_all_fn, "substring_find_all(haystack, needle)",
        "Find all occurrences of needle in haystack (SIMD-accelerated, overlapping).\n\n"
        "Returns a list of MatchSpan values with text, start and end; the offsets are\n"
        "character positions suitable for Python string slicing.",
        [](Text haystack, Text needle) {
            auto hits = nogil([&] { return to_chars(haystack, mt::find_all_overlapping(haystack, needle)); });
            return spans_list(hits);
        });

VESK_FN(substring_find_all_batch_fn, "substring_find_all_batch(haystacks, needle)",
        "Find all occurrences of needle across many haystacks.",
        [](std::vector<Text> haystacks, Text needle) {
            auto all = nogil([&] {
                const core::SubstringNeedle prepared(needle);
                std::vector<std::vector<CharHit>> out;
                out.reserve(haystacks.size());
                for (const Text& h : haystacks) out.push_back(to_chars(h, mt::find_all_overlapping(h, prepared)));
                return out;
            });
            return list_of(all, [](const std::vector<CharHit>& hits) { return spans_list(hits); });
        });

VESK_FN(substring_find_first_fn, "substring_find_first(haystack, needle)",
        "Find the first occurrence of needle in haystack (SIMD-accelerated).\n\n"
        "Returns one MatchSpan, or None if not found.",
        [](Text haystack, Text needle) -> std::optional<core::MatchSpan> {
            if (haystack.empty() || needle.empty()) return std::nullopt;
            const size_t s = vesk::core::SubstringFinder(needle).find(haystack);
            if (s == vesk::core::SubstringFinder::npos) return std::nullopt;
            const uint64_t start = core::CharOffsetWalker(haystack, haystack.ascii())(s);
            return core::MatchSpan{needle.str(), start, start + needle.chars};
        });

VESK_FN(substring_count_fn, "substring_count(haystack, needle)",
        "Count non-overlapping occurrences of needle in haystack.",
        [](Text haystack, Text needle) { return uint64_t{mt::count_non_overlapping(haystack, needle)}; });

VESK_FN(substring_count_batch_fn, "substring_count_batch(haystacks, needle)",
        "Count non-overlapping occurrences across many haystacks.",
        [](std::vector<Text> haystacks, Text needle) {
            return nogil([&] {
                const core::SubstringNeedle prepared(needle);
                std::vector<uint64_t> counts;
                counts.reserve(haystacks.size());
                for (const Text& h : haystacks) counts.push_back(mt::count_non_overlapping(h, prepared));
                return counts;
            });
        });

VESK_FN(substring_find_all_case_insensitive_fn, "substring_find_all_case_insensitive(haystack, needle)",
        "Find all case-insensitive occurrences of needle in haystack (overlapping).\n\n"
        "Returns a list of MatchSpan values with text, start and end, the text being the\n"
        "haystack's own; the offsets are character positions suitable for Python string\n"
        "slicing.",
        [](Text haystack, Text needle) {
            auto hits = nogil([&] { return to_chars(haystack, mt::find_all_case_insensitive(haystack, needle)); });
            return spans_list(hits);
        });

void register_substring(py::Submodule& m) {
    m.fn<substring_find_all_fn>();
    m.fn<substring_find_all_batch_fn>();
    m.fn<substring_find_first_fn>();
    m.fn<substring_count_fn>();
    m.fn<substring_count_batch_fn>();
    m.fn<substring_find_all_case_insensitive_fn>();
}

}  // namespace vesk::bind
