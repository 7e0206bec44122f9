// Regular expressions of the dialect: compiled expressions and sets, and the
// match iteration with what is built on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/detail/ir.hpp"
#include "core/regex/detail/pike.hpp"
#include "core/text/find.hpp"
#include "core/text/offsets.hpp"
#include "core/text/utf8.hpp"
#include "core/values/values.hpp"

// A compiled regular expression of the dialect, and a compiled set of them.
//
// Execution is RE2's wherever RE2 can express the pattern exactly; our Pike VM
// runs the rest. A pattern whose only RE2-foreign parts are Unicode \b / \B
// still runs on RE2 for ASCII haystacks (RE2's ASCII \b is exact there). For
// the Pike VM, RE2 running the pattern with the foreign assertions removed (a
// superset) finds where a match can start, and the Pike VM confirms it there.
//
// Compiled objects are immutable; every search is const and may run in many
// threads at once. Searches never fail.

namespace re2 {
class RE2;
}

namespace vesk::core::regex {

// A haystack with what the engine choice needs to know about it, computed once.
struct Haystack {
    std::string_view text;
    bool ascii = false;
};

// What an expression is compiled for: searches of its own, or as a member of
// a RegexSet, which always needs its RE2 form (the set is built from it).
enum class RegexUse : uint8_t { Search, SetMember };

class Regex {
  public:
    // Throws Error(Value) with the bare error text (parse-error frame or the
    // size-limit message).
    explicit Regex(std::string_view pattern, RegexUse use = RegexUse::Search);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Number of groups, group 0 included.
    size_t group_count() const { return ir_.group_count; }
    // The number of the group with this name, or -1.
    long group_index(std::string_view name) const;

    Haystack prepare(std::string_view text) const;

    // Leftmost-first match starting at or after byte `from`, with the context
    // before `from` visible to ^ and \b. Fills 2*ngroups offsets (kNoPos for a
    // group that took no part); ngroups >= 1.
    bool find(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;
    // Whether the pattern matches anywhere; stops at the first match known.
    bool is_match(const Haystack& h) const;

    // Which engine serves a haystack (for tests of the engines' agreement).
    enum class Engine { Scanner, Re2, Pike };
    Engine engine_for(const Haystack& h) const;
    // Forces the Pike VM (for the differential tests of the two engines).
    bool find_with_pike(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;

  private:
    friend class RegexSet;
    Ir ir_;
    std::unique_ptr<re2::RE2> exact_;      // the pattern itself in RE2 syntax
    bool exact_needs_ascii_ = false;       // exact_ is exact only on ASCII haystacks
    std::unique_ptr<re2::RE2> prefilter_;  // superset pattern locating candidate starts
    std::unique_ptr<PikeProgram> pike_;
    std::string exact_text_;

    // Shapes common enough to deserve a scanner of their own (same results,
    // without the per-search overhead of a general engine): a plain literal,
    // and a greedy run of one class such as \w+ or \S+.
    enum class Shape : uint8_t { General, Literal, ClassRun } shape_ = Shape::General;
    std::string literal_;
    SubstringNeedle literal_needle_;  // views literal_ (a Regex never moves)
    const CharSet* run_set_ = nullptr;
    std::array<bool, 128> run_ascii_{};
    void detect_shape();
    bool shape_find(std::string_view text, size_t from, size_t* spans, size_t ngroups) const;

    bool pike_find(const Haystack& h, size_t from, size_t* spans, size_t nslots) const;
    bool re2_find(const re2::RE2& re, const Haystack& h, size_t from, size_t* spans, size_t ngroups) const;
};

class RegexSet {
  public:
    // Throws Error(Value) with the bare error text of the first failing pattern.
    explicit RegexSet(const std::vector<std::string>& patterns);
    ~RegexSet();

    size_t size() const { return members_.size(); }
    bool is_match(std::string_view text) const;
    // Indices of the patterns with a match anywhere, ascending.
    std::vector<size_t> matching(std::string_view text) const;

  private:
    struct Re2Set;
    std::vector<std::unique_ptr<Regex>> members_;
    std::unique_ptr<Re2Set> set_;
    bool set_needs_ascii_ = false;
};

}  // namespace vesk::core::regex

// Match collection over a compiled expression: the non-overlapping iteration
// and what is built on it (find all, first, count, split, replace).
// Offsets are UTF-8 byte offsets into the haystack.

namespace vesk::core::regex {

struct RegexMatch {
    std::string text;    // group 0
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
            if (!re_->find(h_, next_char_boundary(text_, last_end_), spans, ngroups_)) return finish();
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

// Appends up to `max` matches of the iteration to `piece`, which takes
// 2 * group count byte offsets per match (kNoOffset for a group that took no
// part): long match lists are made piece by piece, each piece small enough to
// stay in cache. False when no match was left.
bool next_piece(MatchIterator& it, size_t max, SpanPiece<>& piece);

RegexMatch regex_match_from_captures(std::string_view text, const size_t* spans, size_t ngroups);
std::vector<RegexMatch> regex_find_all(const Regex& re, std::string_view text);
std::optional<RegexMatch> regex_find_first(const Regex& re, std::string_view text);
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
