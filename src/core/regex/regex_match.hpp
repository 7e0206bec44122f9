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

#include "core/offsets.hpp"
#include "core/regex/regex.hpp"
#include "core/spans.hpp"

namespace vesk::core::regex {

struct RegexMatch {
    std::string text;                                // group 0
    RegexGroups groups;  // group 0 first; absent when the group took no part
    size_t start = 0;
    size_t end = 0;
};

// The non-overlapping iteration, one match at a time: an empty match that ends
// where the previous match ended is skipped and the search resumes at the next
// character boundary. spans receives 2*ngroups byte offsets (kNoPos for a
// group that took no part).
class MatchIterator {
  public:
    MatchIterator(const Regex& re, std::string_view text, size_t ngroups)
        : re_(&re), text_(text), h_(re.prepare(text)), ngroups_(ngroups) {}

    bool next(size_t* spans) {
        if (done_ || !re_->find(h_, pos_, spans, ngroups_)) return finish();
        if (spans[0] == spans[1] && spans[1] == last_end_) {
            if (last_end_ >= text_.size()) return finish();
            size_t next = last_end_ + unicode::utf8_len_from_lead(static_cast<unsigned char>(text_[last_end_]));
            if (!re_->find(h_, next, spans, ngroups_)) return finish();
        }
        last_end_ = pos_ = spans[1];
        return true;
    }
    size_t group_count() const { return ngroups_; }

  private:
    bool finish() { return done_ = true, false; }

    const Regex* re_;
    std::string_view text_;
    Haystack h_;
    size_t ngroups_;
    size_t pos_ = 0;
    size_t last_end_ = kNoPos;
    bool done_ = false;
};

// Calls f(spans) for every match of the non-overlapping iteration, in order.
template <class F>
void for_each_match(const Regex& re, std::string_view text, size_t ngroups, F&& f) {
    MatchIterator it(re, text, ngroups);
    std::vector<size_t> spans(2 * ngroups);
    while (it.next(spans.data())) f(static_cast<const size_t*>(spans.data()));
}

// A piece of the iteration: byte offsets of every group and the character
// offsets of each match, so that long match lists are built in pieces that
// stay in cache instead of one intermediate list as large as the result.
struct MatchPiece {
    size_t ngroups = 1;
    std::vector<size_t> spans;   // 2 * ngroups byte offsets per match
    std::vector<uint64_t> chars;  // character start and end per match
    size_t size() const { return chars.size() / 2; }
};

// Appends up to `max` matches to a cleared piece; false when none was left.
bool next_piece(MatchIterator& it, CharOffsetWalker& chars, size_t max, MatchPiece& piece);
// The span of match i of a piece.
RegexMatchSpan piece_span(std::string_view text, const MatchPiece& piece, size_t i);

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
