// Literal matching: substring search over UTF-8 text and many patterns in one
// pass (Aho-Corasick) with case folding and word boundaries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/matching/detail/aho_corasick.hpp"
#include "core/text/case.hpp"
#include "core/text/find.hpp"
#include "core/text/offsets.hpp"

namespace vesk::core::matching {

// One occurrence. Offsets are UTF-8 byte offsets into the haystack, end
// exclusive. `text` views the needle's bytes (case-sensitive searches) or the
// haystack's own bytes between start and end (case-insensitive search); it lives
// as long as the strings searched.
struct SubstringHit {
    std::string_view text;
    size_t start = 0;
    size_t end = 0;
};

// Every occurrence, overlapping ones included, by increasing start; the text of
// each hit is the needle. A batch prepares its needle once and passes it to
// every haystack.
std::vector<SubstringHit> find_all_overlapping(std::string_view haystack, const SubstringNeedle& needle);
inline std::vector<SubstringHit> find_all_overlapping(std::string_view haystack, std::string_view needle) {
    return find_all_overlapping(haystack, SubstringNeedle(needle));
}

// The number of non-overlapping occurrences, counted from the left.
size_t count_non_overlapping(std::string_view haystack, const SubstringNeedle& needle);
inline size_t count_non_overlapping(std::string_view haystack, std::string_view needle) {
    return count_non_overlapping(haystack, SubstringNeedle(needle));
}

// Every case-insensitive occurrence, overlapping ones included, by increasing
// start, with haystack offsets and the haystack's own text. Both strings are
// compared in lowercase: A-Z only when both are ASCII, otherwise each character's
// full lowercase mapping taken alone. A hit that starts or ends inside the
// lowercase form of one haystack character is dropped.
std::vector<SubstringHit> find_all_case_insensitive(std::string_view haystack, std::string_view needle);

}  // namespace vesk::core::matching

// Many literal patterns found in one pass, with optional case folding and word
// boundaries, on top of the Aho-Corasick automaton.
//
// Results are non-overlapping and in order of start; at one start the
// earliest-listed pattern wins, or with `longest_match` the longest one. With
// `case_insensitive` the patterns are folded (ASCII-only patterns by A-Z, others by
// full case folding) and the automaton folds ASCII itself; a non-ASCII haystack is
// folded character by character and positions are carried back to it. Offsets and
// texts always refer to the caller's haystack.

namespace vesk::core::matching {

// One match: UTF-8 byte offsets into the haystack (end exclusive) and the pattern
// index; the matched text is haystack[start, end). The automaton's own record, so
// the direct path hands its results over without a copy.
using PatternMatch = AcMatch;

// Word boundaries test characters with core::is_word_char (text.hpp).

// A haystack folded character by character with push_folded_char, with the
// haystack offset of the character behind every folded byte.
template <class Offset>
using FoldedHaystack = MappedText<Offset>;

struct MultiPatternOptions {
    bool case_insensitive = false;
    bool longest_match = false;
    bool word_boundary = false;
};
VESK_FIELDS(MultiPatternOptions, case_insensitive, longest_match, word_boundary)

class MultiPatternMatcher {
  public:
    MultiPatternMatcher(std::vector<std::string> patterns, const MultiPatternOptions& options);
    MultiPatternMatcher(MultiPatternMatcher&&) noexcept;
    MultiPatternMatcher& operator=(MultiPatternMatcher&&) noexcept;
    ~MultiPatternMatcher();

    const std::vector<std::string>& patterns() const noexcept { return patterns_; }
    size_t pattern_count() const noexcept { return patterns_.size(); }
    bool case_insensitive() const noexcept { return case_insensitive_; }
    bool longest_match() const noexcept { return longest_match_; }
    bool word_boundary() const noexcept { return word_boundary_; }

    // Every match in order of start.
    std::vector<PatternMatch> find_pattern_matches(std::string_view haystack) const;
    size_t count(std::string_view haystack) const;
    bool is_match(std::string_view haystack) const;
    // Each match replaced by replacements[pattern index]; needs one replacement
    // per pattern (ValueError otherwise, before any search).
    std::string replace_all(std::string_view haystack, std::span<const std::string_view> replacements) const;

    // The overlapping path whatever the flags: every occurrence, filtered and
    // chosen by the selection rules, taking occurrences from the automaton
    // `window` at a time. Without word boundaries it gives what the direct path
    // gives, for any window.
    std::vector<PatternMatch> find_by_overlapping(std::string_view haystack, size_t window = kWindow) const;

    // Whether the overlapping automaton has been built yet.
    bool overlapping_built() const noexcept;

  private:
    static constexpr size_t kWindow = size_t{1} << 16;
    // The path of a search: the one the flags and the haystack choose, or the
    // overlapping one whatever they are.
    enum class Path : uint8_t { ByFlags, Overlapping };
    friend class MatchPieces;
    bool direct_applies(std::string_view haystack) const noexcept;
    const AhoCorasick& overlapping() const;
    template <class Offset>
    std::vector<PatternMatch> search_folded(std::string_view haystack, Path path, size_t window) const;
    template <class Offset>
    std::vector<PatternMatch> select(std::string_view haystack, const FoldedHaystack<Offset>* folded,
                                     size_t window) const;
    std::vector<PatternMatch> search(std::string_view haystack, Path path, size_t window) const;

    std::vector<std::string> patterns_;
    std::vector<std::string> search_patterns_;
    size_t longest_search_pattern_ = 0;  // bytes
    bool case_insensitive_;
    bool longest_match_;
    bool word_boundary_;
    AhoCorasick leftmost_;
    // Built on first use, at most once, then shared by every search.
    struct Lazy {
        std::once_flag once;
        std::optional<AhoCorasick> automaton;
        std::atomic<bool> ready{false};
    };
    std::unique_ptr<Lazy> overlapping_;
};

// The matches of one haystack handed out piece by piece, in order, so that a
// caller can turn each piece into objects while the rest is still unsearched and
// no list of every match is ever held. On the direct path the search resumes where
// the previous piece ended; on the other paths the first piece computes every match
// (they must be sorted) and later pieces hand them out.
class MatchPieces {
  public:
    MatchPieces(const MultiPatternMatcher& matcher, std::string_view haystack) noexcept;

    // Appends the next matches to `out`, at most `limit` (> 0) of them: byte
    // start and end, tagged with the pattern index. False when none are left.
    bool next(SpanPiece<uint64_t>& out, size_t limit);

  private:
    const MultiPatternMatcher* matcher_;
    std::string_view haystack_;
    bool direct_;
    size_t from_ = 0;  // direct path: where the search resumes
    bool searched_ = false;
    std::vector<PatternMatch> found_;  // direct path: the current piece; other paths: every match
    size_t handed_ = 0;
};

}  // namespace vesk::core::matching
