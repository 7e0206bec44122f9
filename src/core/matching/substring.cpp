#include "core/matching/matching.hpp"

#include <cstring>
#include <limits>

#include "core/text/text.hpp"
#include "core/unicode/unicode.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::core::matching {

namespace {

namespace uc = vesk::core::unicode;

// Lowercase of ASCII text: only A-Z change.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? 32 : 0));
    return out;
}

void push_lower(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>((cp >= 'A' && cp <= 'Z') ? cp + 32 : cp));
        return;
    }
    const uc::Mapped low = uc::full_lower(cp);
    for (uint8_t k = 0; k < low.len; ++k) uc::encode(low.cp[k], out);
}

std::string lower_full(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* p = s.data();
    for (size_t i = 0; i < s.size();) push_lower(uc::decode_next(p, s.size(), i), out);
    return out;
}

// The general path: the haystack's lowercase form with, for every byte of it, the
// offset of the haystack character that produced it, plus one final entry holding
// the haystack's length. Offsets are held in the narrowest type that fits.
template <class Offset>
std::vector<SubstringHit> search_lowered(std::string_view hay, std::string_view needle) {
    std::string low;
    std::vector<Offset> map;
    low.reserve(hay.size() + hay.size() / 8);
    map.reserve(hay.size() + hay.size() / 8 + 1);
    const char* p = hay.data();
    for (size_t i = 0; i < hay.size();) {
        const size_t at = i;
        push_lower(uc::decode_next(p, hay.size(), i), low);
        map.resize(low.size(), static_cast<Offset>(at));
    }
    map.push_back(static_cast<Offset>(hay.size()));

    const std::string low_needle = lower_full(needle);
    std::vector<SubstringHit> hits = find_all_overlapping(low, low_needle);
    size_t kept = 0;
    for (const SubstringHit& h : hits) {
        // Inside one character's lowercase form: the byte before belongs to the
        // same haystack character.
        if (h.start > 0 && map[h.start - 1] == map[h.start]) continue;
        if (h.end > 0 && map[h.end - 1] == map[h.end]) continue;
        const size_t s = map[h.start], e = map[h.end];
        hits[kept++] = SubstringHit{hay.substr(s, e - s), s, e};
    }
    hits.resize(kept);
    return hits;
}

}  // namespace

std::vector<SubstringHit> find_all_overlapping(std::string_view haystack, std::string_view needle) {
    std::vector<SubstringHit> hits;
    if (needle.empty() || needle.size() > haystack.size()) return hits;
    SubstringFinder finder(needle);
    for (size_t from = 0;;) {
        const size_t s = finder.find(haystack, from);
        if (s == SubstringFinder::npos) break;
        hits.push_back(SubstringHit{needle, s, s + needle.size()});
        from = s + 1;
    }
    return hits;
}

size_t count_non_overlapping(std::string_view haystack, std::string_view needle) {
    if (needle.empty() || haystack.empty()) return 0;
    SubstringFinder finder(needle);
    size_t count = 0;
    for (size_t from = 0;;) {
        const size_t s = finder.find(haystack, from);
        if (s == SubstringFinder::npos) break;
        ++count;
        from = s + needle.size();
    }
    return count;
}

std::vector<SubstringHit> find_all_case_insensitive(std::string_view haystack, std::string_view needle) {
    if (haystack.empty() || needle.empty()) return {};
    if (uc::is_ascii(haystack.data(), haystack.size()) && uc::is_ascii(needle.data(), needle.size())) {
        const std::string low_hay = ascii_lower(haystack), low_needle = ascii_lower(needle);
        std::vector<SubstringHit> hits = find_all_overlapping(low_hay, low_needle);
        for (SubstringHit& h : hits) h.text = haystack.substr(h.start, h.end - h.start);
        return hits;
    }
    // The map holds haystack offsets: 32 bits suffice below 4 GiB.
    if (haystack.size() <= std::numeric_limits<uint32_t>::max()) return search_lowered<uint32_t>(haystack, needle);
    return search_lowered<uint64_t>(haystack, needle);
}

}  // namespace vesk::core::matching
