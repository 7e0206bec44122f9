// The small value records handed to Python as results: matches, tokens,
// scored documents, postings, fuzzy-search results. Offsets are character
// offsets into the producer's input. Each has a fixed repr and, except
// SegmentHit and RegexMatchSpan, a process-independent hash (SipHash-1-3 with
// zero keys over the fields in order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/text/text.hpp"

namespace vesk::core {

struct MatchSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    bool operator==(const MatchSpan&) const = default;
};

struct TokenSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    bool operator==(const TokenSpan&) const = default;
};

struct ScoredDoc {
    uint32_t doc_id = 0;
    double score = 0;
    bool operator==(const ScoredDoc&) const = default;  // IEEE: NaN never equal, 0.0 == -0.0
};

struct SegmentHit {
    std::string text;
    uint64_t start = 0, end = 0;
    double score = 0;
    bool operator==(const SegmentHit&) const = default;
};

struct PostingEntry {
    uint32_t doc_id = 0, term_freq = 0;
    bool operator==(const PostingEntry&) const = default;
};

// The groups of one match, group 0 first; an absent entry took no part. Most
// patterns have no capture group, so group 0 is stored inline: a match list
// then costs no allocation per match beyond long texts.
using RegexGroups = absl::InlinedVector<std::optional<std::string>, 1>;

struct RegexMatchSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    RegexGroups groups;
    bool operator==(const RegexMatchSpan&) const = default;
};

struct FstSearchResult {
    std::string key;
    uint32_t distance = 0;
    bool operator==(const FstSearchResult&) const = default;
};

struct PatternMatchSpan {
    std::string text;
    uint64_t start = 0, end = 0, pattern_index = 0;
    bool operator==(const PatternMatchSpan&) const = default;
};

// Reprs: the class name without its "Py" prefix and the fields in order,
// strings quoted and escaped, scores in the shortest positional form.
std::string repr(const MatchSpan& s);
std::string repr(const TokenSpan& s);
std::string repr(const ScoredDoc& s);
std::string repr(const SegmentHit& s);
std::string repr(const PostingEntry& s);
std::string repr(const RegexMatchSpan& s);
std::string repr(const FstSearchResult& s);
std::string repr(const PatternMatchSpan& s);

// Stable hashes: strings as their bytes then 0xFF, integers little-endian in
// their own width, the score as its IEEE bit pattern with -0.0 taken as 0.0
// (equal scores must hash equally).
uint64_t stable_hash(const MatchSpan& s);
uint64_t stable_hash(const TokenSpan& s);
uint64_t stable_hash(const ScoredDoc& s);
uint64_t stable_hash(const PostingEntry& s);
uint64_t stable_hash(const FstSearchResult& s);
uint64_t stable_hash(const PatternMatchSpan& s);

// One regular-expression match (byte offsets into the haystack; any record
// with text, groups, start and end) as a span in character offsets. Runs
// without the interpreter lock; pass the match as an rvalue to move its
// strings instead of copying them.
template <class Match>
RegexMatchSpan regex_match_to_span(Match&& m, const std::optional<OffsetTable>& table) {
    RegexGroups groups;
    if constexpr (std::is_lvalue_reference_v<Match>) {
        groups.assign(m.groups.begin(), m.groups.end());
    } else {
        groups.assign(std::make_move_iterator(m.groups.begin()), std::make_move_iterator(m.groups.end()));
    }
    return RegexMatchSpan{std::forward<Match>(m).text, char_offset(table, m.start), char_offset(table, m.end),
                          std::move(groups)};
}

}  // namespace vesk::core
