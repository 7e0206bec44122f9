/*
 * Builds the public match operations on a compiled Regex. Each one either runs a single find or
 * walks for_each_match with a slot count, and it reads the spans array as one start and end pair
 * per group, with kNoPos for a group that took no part. The spans become owned matches, counts,
 * split views or rewritten text. Counting, splitting and replacement that refers to no group ask
 * for group 0 only. Replacement parses its template once into literal and group pieces that expand
 * for every match.
 */
#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"
#include "core/text/words.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::regex {

// spans[2g] and spans[2g+1] are the bounds of group g; group 0 is the whole match, so its text is
// reused rather than sliced again.
RegexMatch regex_match_from_captures(std::string_view text, const size_t* spans, size_t ngroups) {
    RegexMatch m;
    m.start = spans[0];
    m.end = spans[1];
    m.text.assign(text.substr(m.start, m.end - m.start));
    m.groups.reserve(ngroups);
    m.groups.emplace_back(m.text);
    for (size_t g = 1; g < ngroups; ++g) {
        if (spans[2 * g] == kNoPos) {
            m.groups.emplace_back(std::nullopt);
        } else {
            m.groups.emplace_back(std::string(text.substr(spans[2 * g], spans[2 * g + 1] - spans[2 * g])));
        }
    }
    return m;
}

// Asks for every group so each match carries all captures.
std::vector<RegexMatch> regex_find_all(const Regex& re, std::string_view text) {
    std::vector<RegexMatch> out;
    size_t n = re.group_count();
    for_each_match(re, text, n, [&](const size_t* s) { out.push_back(regex_match_from_captures(text, s, n)); });
    return out;
}

std::optional<RegexMatch> regex_find_first(const Regex& re, std::string_view text) {
    size_t n = re.group_count();
    std::vector<size_t> spans(2 * n);
    Haystack h = re.prepare(text);
    if (!re.find(h, 0, spans.data(), n)) return std::nullopt;
    return regex_match_from_captures(text, spans.data(), n);
}

static_assert(kNoPos == kNoOffset, "a group that took no part keeps its mark in a SpanPiece");

// Appends up to max matches as rows of 2n offsets each and sets width to match. It returns false
// only when no match was appended, which means the iterator is exhausted. Groups that took no part
// keep kNoPos, which the static_assert above makes equal to kNoOffset.
bool next_piece(MatchIterator& it, size_t max, SpanPiece<>& piece) {
    const size_t n = it.group_count();
    piece.width = 2 * n;
    piece.offsets.reserve(piece.offsets.size() + 2 * n * max);
    std::vector<size_t> spans(2 * n);
    size_t k = 0;
    for (; k < max && it.next(spans.data()); ++k) piece.offsets.insert(piece.offsets.end(), spans.begin(), spans.end());
    return k > 0;
}

bool regex_is_match(const Regex& re, std::string_view text) { return re.is_match(re.prepare(text)); }

uint64_t regex_count(const Regex& re, std::string_view text) {
    uint64_t n = 0;
    for_each_match(re, text, 1, [&](const size_t*) { ++n; });
    return n;
}

// The text before the first match and after the last is always pushed, so k matches give k+1
// pieces, and matches that touch or sit at either end give empty pieces: "a,b" split on "," gives
// "a" and "b". The pieces are views into text.
std::vector<std::string_view> regex_split(const Regex& re, std::string_view text) {
    std::vector<std::string_view> out;
    size_t kept = 0;
    for_each_match(re, text, 1, [&](const size_t* s) {
        out.push_back(text.substr(kept, s[0] - kept));
        kept = s[1];
    });
    out.push_back(text.substr(kept));
    return out;
}

// Template syntax: "$$" is a dollar, "${name}" takes everything up to the next "}", and "$name"
// takes the longest run of ASCII word characters. A name of digits is a group number, and any
// other name is looked up as a group name. A reference to a group that does not exist becomes a
// piece with group -2, which expands to nothing.
Replacement::Replacement(const Regex& re, std::string_view r) {
    std::string lit;
    auto flush = [&] {
        if (!lit.empty()) pieces_.push_back({std::move(lit), -1});
        lit.clear();
    };
    size_t i = 0;
    while (i < r.size()) {
        char c = r[i];
        // A dollar that ends the template is literal.
        if (c != '$' || i + 1 >= r.size()) {
            lit.push_back(c);
            ++i;
            continue;
        }
        std::string_view name;
        if (r[i + 1] == '$') {
            lit.push_back('$');
            i += 2;
            continue;
        }
        if (r[i + 1] == '{') {
            size_t close = r.find('}', i + 2);
            // With no closing brace the dollar stays literal and the brace and the rest are read
            // again as ordinary text.
            if (close == std::string_view::npos) {
                lit.push_back('$');
                ++i;
                continue;
            }
            name = r.substr(i + 2, close - i - 2);
            i = close + 1;
        } else {
            size_t j = i + 1;
            while (j < r.size() && is_ascii_word_char(uint8_t(r[j]))) ++j;
            if (j == i + 1) {
                lit.push_back('$');
                ++i;
                continue;
            }
            name = r.substr(i + 1, j - i - 1);
            i = j;
        }
        long group = -2;
        bool numeric = !name.empty();
        for (char d : name) numeric = numeric && d >= '0' && d <= '9';
        if (numeric) {
            uint64_t v = 0;
            // Stops as soon as the value reaches the group count, because any larger number is
            // unknown anyway and the loop cannot overflow on long digit strings: with 3 groups,
            // "${12}" reads 1, then 12, breaks, and stays -2.
            for (char d : name) {
                v = v * 10 + uint64_t(d - '0');
                if (v >= re.group_count()) break;
            }
            if (v < re.group_count()) group = long(v);
        } else {
            long g = re.group_index(name);
            if (g >= 0) group = g;
        }
        // The pending literal goes first so pieces keep template order.
        flush();
        // Only a resolved group sets the flag; regex_replace_all then asks for every group instead
        // of group 0 alone.
        if (group >= 0) needs_groups_ = true;
        pieces_.push_back({std::string(), group});
    }
    flush();
}

// Literal pieces (-1) are copied, a group piece appends its span or nothing when the group took no
// part, and unknown references (-2) are skipped. spans must hold pairs up to the highest group
// referenced.
void Replacement::expand(std::string_view text, const size_t* spans, std::string& out) const {
    for (const Piece& p : pieces_) {
        if (p.group == -1) {
            out += p.literal;
        } else if (p.group >= 0) {
            size_t a = spans[2 * p.group], b = spans[2 * p.group + 1];
            if (a != kNoPos) out.append(text.substr(a, b - a));
        }
    }
}

// Copies the unmatched text between matches and the expansion of each match, then the tail after
// the last match.
std::string regex_replace_all(const Regex& re, std::string_view text, std::string_view replacement) {
    Replacement rep(re, replacement);
    size_t n = rep.needs_groups() ? re.group_count() : 1;
    std::string out;
    size_t kept = 0;
    for_each_match(re, text, n, [&](const size_t* s) {
        out.append(text.substr(kept, s[0] - kept));
        rep.expand(text, s, out);
        kept = s[1];
    });
    out.append(text.substr(kept));
    return out;
}

}  // namespace vesk::core::regex
