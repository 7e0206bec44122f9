/*
 * Implements set algebra over code-point sets kept as sorted, disjoint, non-adjacent inclusive
 * ranges. Canonicalize sorts and merges. Union merges two canonical sets by their low ends and
 * canonicalizes the result. Complement walks the gaps up to kMaxCodePoint, and intersection is a
 * two-pointer sweep; subtraction and symmetric difference are built from those. Case closure uses
 * a sorted table of foldable code points built once, and the Perl class sets are resolved from
 * Unicode property tables on first use, with a failed lookup stopping at a check.
 */
#include "core/base/errors.hpp"
#include "core/regex/detail/charset.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace vesk::core::regex {

// Ranges that overlap or merely touch are merged, so {5,9} and {10,12} become {5,12}. Index w is
// the last kept range and r reads ahead of it; sets of zero or one range are already canonical.
void canonicalize(CharSet& s) {
    if (s.size() < 2) return;
    std::sort(s.begin(), s.end(), [](const Range& x, const Range& y) { return x.lo < y.lo; });
    size_t w = 0;
    for (size_t r = 1; r < s.size(); ++r) {
        // The adjacency test runs only when s[r].lo is greater than s[w].hi, so lo is at least 1
        // and lo - 1 cannot wrap.
        if (s[r].lo <= s[w].hi || s[r].lo - 1 == s[w].hi) {
            s[w].hi = std::max(s[w].hi, s[r].hi);
        } else {
            s[++w] = s[r];
        }
    }
    s.resize(w + 1);
}

// Both inputs must be canonical. std::merge keeps the ranges ordered by low end, so canonicalize's
// sort sees sorted input and only the overlap merging does real work.
void union_into(CharSet& a, const CharSet& b) {
    if (b.empty()) return;
    if (a.empty()) {
        a = b;
        return;
    }
    CharSet out;
    out.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
               [](const Range& x, const Range& y) { return x.lo < y.lo; });
    canonicalize(out);
    a.swap(out);
}

// Expects a canonical set: each range emits the gap before it. For {'a','z'} this gives {0,'a'-1}
// and {'z'+1,kMaxCodePoint}. When the last range ends at kMaxCodePoint, next passes it and no tail
// is added; the empty set yields the full range.
CharSet complement(const CharSet& a) {
    CharSet out;
    char32_t next = 0;
    for (const Range& r : a) {
        if (r.lo > next) out.push_back({next, r.lo - 1});
        next = r.hi + 1;
    }
    if (next <= unicode::kMaxCodePoint) out.push_back({next, unicode::kMaxCodePoint});
    return out;
}

// Whichever range ends first cannot meet any later range of the other set, so only its index
// advances. For a={[0,10]} and b={[2,3],[5,20]} the sweep emits [2,3], advances j, emits [5,10],
// advances i and stops.
CharSet intersect(const CharSet& a, const CharSet& b) {
    CharSet out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t lo = std::max(a[i].lo, b[j].lo);
        char32_t hi = std::min(a[i].hi, b[j].hi);
        if (lo <= hi) out.push_back({lo, hi});
        if (a[i].hi < b[j].hi) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

CharSet subtract(const CharSet& a, const CharSet& b) { return intersect(a, complement(b)); }

CharSet sym_diff(const CharSet& a, const CharSet& b) {
    CharSet u = a;
    union_into(u, b);
    return subtract(u, intersect(a, b));
}

// upper_bound finds the first range starting above cp; only the range just before it can hold cp,
// and it does when its end reaches cp. Needs a sorted set.
bool contains(const CharSet& s, char32_t cp) noexcept {
    auto it = std::upper_bound(s.begin(), s.end(), cp, [](char32_t c, const Range& r) { return c < r.lo; });
    return it != s.begin() && std::prev(it)->hi >= cp;
}

// In a sorted set the last range has the largest end, so one test decides.
bool has_non_ascii(const CharSet& s) noexcept { return !s.empty() && s.back().hi >= 0x80; }

namespace {

// Every code point whose simple-case orbit has more than one member, sorted.
// Built once by a full scan; the closure then costs a binary search per range
// plus the foldable members inside it, whatever the range's width.
const std::vector<char32_t>& foldable() {
    // A function-local static, so the full scan over every code point runs once; surrogates are
    // skipped because they are not scalar values.
    static const std::vector<char32_t> table = [] {
        std::vector<char32_t> t;
        char32_t orbit[4];
        for (char32_t cp = 0; cp <= unicode::kMaxCodePoint; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            if (unicode::simple_case_orbit(cp, orbit) > 1) t.push_back(cp);
        }
        return t;
    }();
    return table;
}

CharSet resolve_or_fault(const char* name) {
    auto s = unicode::resolve_property(name);
    VESK_CHECK(s.has_value(), "regex: Unicode property table is missing");
    return *s;
}

}  // namespace

// For each range, lower_bound jumps to the first foldable code point at or above its start and
// only foldable points inside the range are visited, so a wide range without case costs one
// search. Every orbit member is added as a one-point range, and the extras are canonicalized
// before the union because union_into needs canonical input.
void close_over_case(CharSet& s) {
    const auto& f = foldable();
    CharSet extra;
    char32_t orbit[4];
    for (const Range& r : s) {
        auto it = std::lower_bound(f.begin(), f.end(), r.lo);
        for (; it != f.end() && *it <= r.hi; ++it) {
            int n = unicode::simple_case_orbit(*it, orbit);
            for (int k = 0; k < n; ++k) extra.push_back({orbit[k], orbit[k]});
        }
    }
    if (extra.empty()) return;
    canonicalize(extra);
    union_into(s, extra);
}

// Built once on first use as the union of the listed properties; a missing table fails the check
// in resolve_or_fault.
const CharSet& word_set() {
    static const CharSet set = [] {
        CharSet s = resolve_or_fault("Alphabetic");
        for (const char* n : {"M", "Nd", "Pc", "Join_Control"}) union_into(s, resolve_or_fault(n));
        return s;
    }();
    return set;
}

const CharSet& digit_set() {
    static const CharSet set = resolve_or_fault("Nd");
    return set;
}

const CharSet& space_set() {
    static const CharSet set = resolve_or_fault("White_Space");
    return set;
}

// ASCII takes the table-free path; anything else is a binary search in word_set.
bool is_regex_word_char(char32_t cp) noexcept {
    if (cp < 0x80) return is_ascii_word_char(cp);
    return contains(word_set(), cp);
}

}  // namespace vesk::core::regex
