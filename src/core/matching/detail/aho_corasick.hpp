// An Aho-Corasick automaton over byte patterns.
//
// Match kinds:
//   - LeftmostFirst:   non-overlapping matches from left to right; at the leftmost
//                      start the earliest-listed pattern wins.
//   - LeftmostLongest: the same, but at the leftmost start the longest pattern wins
//                      (equal patterns: the earliest-listed one).
//   - Standard:        every occurrence of every pattern (overlapping search).
//
// Patterns keep their own indices: duplicates and the empty pattern are allowed.
// With `ascii_case_insensitive`, A-Z and a-z are the same byte on both sides; no
// other byte is folded. With `utf8` (the default), haystacks are UTF-8 text and an
// empty pattern matches only at character boundaries, so a match never splits a
// character.
//
// After an empty match at p, the next non-overlapping match starts after p; after
// a non-empty match ending at e, an empty match at e is allowed.
//
// The automaton is immutable once built; every search is const and may run on
// many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::matching {

enum class MatchKind : uint8_t { Standard, LeftmostFirst, LeftmostLongest };

struct AcMatch {
    size_t start = 0;  // byte offsets into the haystack, end exclusive
    size_t end = 0;
    uint32_t pattern = 0;

    friend bool operator==(const AcMatch&, const AcMatch&) = default;
};

struct AcOptions {
    MatchKind kind = MatchKind::LeftmostFirst;
    bool ascii_case_insensitive = false;
    bool utf8 = true;
    // Construction refuses automata with more states than this.
    size_t max_states = (size_t{1} << 31) - 2;
    // Transitions of the shallowest states are stored as full rows (one entry per
    // byte class) while they fit in this many bytes; deeper states keep only their
    // own edges and a failure link.
    size_t dense_bytes = size_t{4} << 20;
};

class AhoCorasick {
  public:
    static constexpr size_t kMaxPatterns = (size_t{1} << 31) - 2;

    // Patterns beyond a construction limit (their count, the states, the
    // automaton's size) are Error(Value) with a description of the limit.
    AhoCorasick(std::span<const std::string_view> patterns, const AcOptions& options);
    AhoCorasick(std::span<const std::string> patterns, const AcOptions& options);
    AhoCorasick(AhoCorasick&&) noexcept;
    AhoCorasick& operator=(AhoCorasick&&) noexcept;
    ~AhoCorasick();

    MatchKind kind() const noexcept;
    size_t pattern_count() const noexcept;
    size_t state_count() const noexcept;

    // First-match test: true when any pattern occurs (for every kind).
    bool is_match(std::string_view haystack) const;

    // Leftmost kinds only: the leftmost match starting at or after `from`.
    std::optional<AcMatch> find(std::string_view haystack, size_t from = 0) const;
    // Leftmost kinds only: the match that find(haystack) reports when it starts
    // at 0, else nothing. Walks down from the root without failure links, so it
    // reads no further than the longest pattern that the haystack begins with
    // (plus one byte): a keyword test at the start of a line.
    std::optional<AcMatch> find_at_start(std::string_view haystack) const;
    // Leftmost kinds only: the number of non-overlapping matches.
    size_t count(std::string_view haystack) const;
    // Leftmost kinds only: every non-overlapping match, appended in order.
    void find_all(std::string_view haystack, std::vector<AcMatch>& out) const;
    // Leftmost kinds only: at most `limit` of the non-overlapping matches that a
    // search resumed at `from` finds, appended in order. Returns where to resume
    // for the rest (past the end of the haystack once all are found).
    size_t find_some(std::string_view haystack, size_t from, size_t limit, std::vector<AcMatch>& out) const;
    // Leftmost kinds only: the haystack with each match replaced by
    // replacements[pattern]; needs one replacement per pattern.
    std::string replace_all(std::string_view haystack, std::span<const std::string_view> replacements) const;

    // Standard kind only: every occurrence, appended in order of end offset.
    void find_overlapping(std::string_view haystack, std::vector<AcMatch>& out) const;

    // Where a resumable overlapping search stands: every occurrence that ends at
    // or before `pos` has been handed out. Start with a default-made cursor.
    struct OverlapCursor {
        size_t pos = 0;
        uint32_t state = 0;
        bool started = false;
    };
    // Standard kind only: continues the search, appending occurrences in order of
    // end offset until at least `limit` more were appended or the haystack ends.
    // Returns false once the end has been reached.
    bool find_overlapping_some(std::string_view haystack, OverlapCursor& cursor, size_t limit,
                               std::vector<AcMatch>& out) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::core::matching
