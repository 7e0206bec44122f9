// The small value records handed to Python as results: matches, tokens,
// scored documents, postings, fuzzy-search results. Offsets are character
// offsets into the producer's input.
//
// Each record lists its fields once (VESK_FIELDS); the binding layer derives
// the Python class from that list, and the format rules every class shares
// are here: the repr ("Name(field=value, ...)") and the process-independent
// hash (SipHash-1-3 with zero keys over the fields in order).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "absl/container/inlined_vector.h"
#include "core/base/fields.hpp"
#include "core/base/siphash.hpp"

namespace vesk::core {

struct MatchSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    bool operator==(const MatchSpan&) const = default;
};
VESK_FIELDS(MatchSpan, text, start, end)

struct TokenSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    bool operator==(const TokenSpan&) const = default;
};
VESK_FIELDS(TokenSpan, text, start, end)

struct ScoredDoc {
    uint32_t doc_id = 0;
    double score = 0;
    bool operator==(const ScoredDoc&) const = default;  // IEEE: NaN never equal, 0.0 == -0.0
};
VESK_FIELDS(ScoredDoc, doc_id, score)

struct SegmentHit {
    std::string text;
    uint64_t start = 0, end = 0;
    double score = 0;
    bool operator==(const SegmentHit&) const = default;
};
VESK_FIELDS(SegmentHit, text, start, end, score)

struct PostingEntry {
    uint32_t doc_id = 0, term_freq = 0;
    bool operator==(const PostingEntry&) const = default;
};
VESK_FIELDS(PostingEntry, doc_id, term_freq)

// The groups of one match, group 0 first; an absent entry took no part. Most
// patterns have no capture group, so group 0 is stored inline.
using RegexGroups = absl::InlinedVector<std::optional<std::string>, 1>;

struct RegexMatchSpan {
    std::string text;
    uint64_t start = 0, end = 0;
    RegexGroups groups;
    bool operator==(const RegexMatchSpan&) const = default;
};
VESK_FIELDS(RegexMatchSpan, text, start, end, groups)

struct FstSearchResult {
    std::string key;
    uint32_t distance = 0;
    bool operator==(const FstSearchResult&) const = default;
};
VESK_FIELDS(FstSearchResult, key, distance)

struct PatternMatchSpan {
    std::string text;
    uint64_t start = 0, end = 0, pattern_index = 0;
    bool operator==(const PatternMatchSpan&) const = default;
};
VESK_FIELDS(PatternMatchSpan, text, start, end, pattern_index)

// Groups as the repr and equality read them: absent entries took no part.
using GroupsView = std::span<const std::optional<std::string_view>>;

// "Name(field=value, ...)", one field at a time: strings quoted and escaped,
// integers in decimal, scores in the shortest positional form, groups as a
// bracketed list with None for an absent group.
class ReprBuilder {
  public:
    explicit ReprBuilder(std::string_view name);
    ReprBuilder& field(std::string_view name, std::string_view text);
    ReprBuilder& field(std::string_view name, uint64_t v);
    ReprBuilder& field(std::string_view name, uint32_t v) { return field(name, uint64_t{v}); }
    ReprBuilder& field(std::string_view name, double v);
    ReprBuilder& field(std::string_view name, GroupsView groups);
    std::string done();

  private:
    void sep(std::string_view name);
    std::string out_;
    bool first_ = true;
};

// The hash message, field by field: a string as its bytes then 0xFF, an
// integer little-endian in its own width, a score as its IEEE bit pattern
// with -0.0 taken as 0.0 (equal scores must hash equally).
class HashMessage {
  public:
    HashMessage& add(std::string_view text);
    HashMessage& add(uint64_t v) { return le(v, 8); }
    HashMessage& add(uint32_t v) { return le(v, 4); }
    HashMessage& add(double v);
    uint64_t digest() const noexcept { return siphash13(buf_); }

  private:
    HashMessage& le(uint64_t v, int n);
    std::string buf_;
};

}  // namespace vesk::core
