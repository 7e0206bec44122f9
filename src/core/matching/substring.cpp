/*
 * Runs literal substring searches on top of SubstringFinder. The overlapping and non-overlapping
 * scans reuse one finder for the whole loop, so its running cost of false candidates stays linear.
 * The case-insensitive search lowers both strings, searches the lowered text and carries the hits
 * back to haystack offsets.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/matching/matching.hpp"
#include "core/text/case.hpp"
#include "core/text/find.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::matching {

std::vector<SubstringHit> find_all_overlapping(std::string_view haystack, const SubstringNeedle& needle) {
    std::vector<SubstringHit> hits;
    // An empty needle, or one longer than the haystack, gives no hits.
    if (needle.size() == 0 || needle.size() > haystack.size()) return hits;
    SubstringFinder finder(needle);
    for (size_t from = 0;;) {
        const size_t s = finder.find(haystack, from);
        if (s == SubstringFinder::npos) break;
        hits.push_back(SubstringHit{needle.bytes(), s, s + needle.size()});
        // Resuming one byte past the start keeps overlapping hits: "aa" in "aaa" gives starts 0
        // and 1.
        from = s + 1;
    }
    return hits;
}

size_t count_non_overlapping(std::string_view haystack, const SubstringNeedle& needle) {
    if (needle.size() == 0 || haystack.empty()) return 0;
    SubstringFinder finder(needle);
    size_t count = 0;
    for (size_t from = 0;;) {
        const size_t s = finder.find(haystack, from);
        if (s == SubstringFinder::npos) break;
        ++count;
        // Resuming past the whole hit counts without overlap: "aa" in "aaaa" counts 2, at starts 0
        // and 2.
        from = s + needle.size();
    }
    return count;
}

std::vector<SubstringHit> find_all_case_insensitive(std::string_view haystack, std::string_view needle) {
    if (haystack.empty() || needle.empty()) return {};
    if (unicode::is_ascii(haystack.data(), haystack.size()) && unicode::is_ascii(needle.data(), needle.size())) {
        // Lowering A-Z keeps every byte in place, so offsets in the lowered copy are haystack
        // offsets.
        const std::string low_hay = ascii_lowercase(haystack), low_needle = ascii_lowercase(needle);
        std::vector<SubstringHit> hits = find_all_overlapping(low_hay, low_needle);
        // The hits view the local lowered needle, which ends on return, so each text is rebound to
        // the haystack's own bytes.
        for (SubstringHit& h : hits) h.text = haystack.substr(h.start, h.end - h.start);
        return hits;
    }
    // Both sides lowered character by character; hits that start or end inside
    // the lowercase form of one haystack character are dropped.
    const std::string low_needle = transform_chars<push_lowered_char>(needle);
    return with_offset_type(haystack.size(), [&]<class Offset>() {
        const MappedText<Offset> low = transform_chars_mapped<Offset, push_lowered_char>(haystack);
        std::vector<SubstringHit> hits = find_all_overlapping(low.text, low_needle);
        size_t kept = 0;
        for (const SubstringHit& h : hits) {
            if (low.inside_char(h.start) || low.inside_char(h.end)) continue;
            const size_t s = low.map[h.start], e = low.map[h.end];
            // Surviving hits are compacted in place and stay in order of start.
            hits[kept++] = SubstringHit{haystack.substr(s, e - s), s, e};
        }
        hits.resize(kept);
        return hits;
    });
}

}  // namespace vesk::core::matching
