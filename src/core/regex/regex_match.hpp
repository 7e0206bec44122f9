// Match collection over a compiled expression: the non-overlapping iteration
// and what is built on it (find all, first, count, split, replace).
// Offsets are UTF-8 byte offsets into the haystack.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/regex.hpp"
#include "core/spans.hpp"

namespace vesk::core::regex {

struct RegexMatch {
    std::string text;                                // group 0
    std::vector<std::optional<std::string>> groups;  // group 0 first; absent when the group took no part
    size_t start = 0;
    size_t end = 0;
};

// Calls f(spans) for every match of the non-overlapping iteration, in order.
// spans holds 2*ngroups byte offsets (kNoPos for a group that took no part).
// An empty match that ends where the previous match ended is skipped and the
// search resumes at the next character boundary.
template <class F>
void for_each_match(const Regex& re, std::string_view text, size_t ngroups, F&& f) {
    Haystack h = re.prepare(text);
    std::vector<size_t> spans(2 * ngroups);
    size_t pos = 0;
    size_t last_end = kNoPos;
    for (;;) {
        if (!re.find(h, pos, spans.data(), ngroups)) return;
        if (spans[0] == spans[1] && spans[1] == last_end) {
            if (last_end >= text.size()) return;
            size_t next = last_end + unicode::utf8_len_from_lead(static_cast<unsigned char>(text[last_end]));
            if (!re.find(h, next, spans.data(), ngroups)) return;
        }
        f(static_cast<const size_t*>(spans.data()));
        last_end = spans[1];
        pos = spans[1];
    }
}

RegexMatch regex_match_from_captures(std::string_view text, const size_t* spans, size_t ngroups);
std::vector<RegexMatch> regex_find_all(const Regex& re, std::string_view text);
std::optional<RegexMatch> regex_find_first(const Regex& re, std::string_view text);
// The same, as spans in character offsets. A deque: results can run into
// millions, and growing one contiguous block would move them all repeatedly.
std::deque<RegexMatchSpan> regex_find_all_spans(const Regex& re, std::string_view text);
std::optional<RegexMatchSpan> regex_find_first_span(const Regex& re, std::string_view text);
bool regex_is_match(const Regex& re, std::string_view text);
uint64_t regex_count(const Regex& re, std::string_view text);
// The pieces between matches; always one more than there are matches.
std::vector<std::string_view> regex_split(const Regex& re, std::string_view text);

// A replacement template with its `$` references resolved against one pattern.
class Replacement {
  public:
    Replacement(const Regex& re, std::string_view replacement);
    bool needs_groups() const { return needs_groups_; }
    void expand(std::string_view text, const size_t* spans, std::string& out) const;

  private:
    struct Piece {
        std::string literal;
        long group = -1;  // -1: literal piece; -2: a reference to no group
    };
    std::vector<Piece> pieces_;
    bool needs_groups_ = false;
};

std::string regex_replace_all(const Regex& re, std::string_view text, std::string_view replacement);

}  // namespace vesk::core::regex
