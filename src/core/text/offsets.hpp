// Byte offsets (what the core computes) to character offsets (what Python
// sees). Entry b of a table is the index of the first character that starts at
// or after byte b, so an offset inside a multi-byte character maps to the next
// character and entry len is the character count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vesk::core {

using OffsetTable = std::vector<uint64_t>;

// Absent when byte and character offsets coincide (empty or all-ASCII text);
// otherwise len + 1 entries.
std::optional<OffsetTable> byte_to_char_table(std::string_view text);

// Always built, also for ASCII or empty text (then entry b is b).
OffsetTable byte_to_char_table_full(std::string_view text);

// Clamps the byte offset to the text length; an absent table passes the byte
// offset through unchanged.
inline uint64_t char_offset(const OffsetTable& table, uint64_t byte) noexcept {
    uint64_t last = table.size() - 1;
    return table[byte < last ? byte : last];
}

inline uint64_t char_offset(const std::optional<OffsetTable>& table, uint64_t byte) noexcept {
    return table ? char_offset(*table, byte) : byte;
}

// Converts byte offsets into one text without a table: one walk over the
// text that moves from each offset to the next, so offsets that arrive in
// non-decreasing order (token starts, match starts, segment bounds) cost one
// pass in all, and a step back (the end of an overlapping match, then the
// next start; a capture group inside its match) costs only the bytes stepped
// over. No allocation. Results are exactly those of
// char_offset(byte_to_char_table(text), byte), for any order of calls.
class CharOffsetWalker {
  public:
    explicit CharOffsetWalker(std::string_view text) noexcept;
    // When the caller already knows whether the text is all ASCII (a Python
    // str knows it), no scan is needed.
    CharOffsetWalker(std::string_view text, bool ascii) noexcept : text_(text), ascii_(ascii) {}

    uint64_t operator()(uint64_t byte) noexcept {
        if (ascii_) return byte;
        if (byte > text_.size()) byte = text_.size();
        move_to(byte);
        return chars_;
    }

    // Converts a run of byte offsets in place, in order; kNoOffset (a capture
    // group that took no part) stays as it is.
    void convert(uint64_t* offsets, size_t n) noexcept;

  private:
    void move_to(size_t byte) noexcept;
    uint64_t starts_in(size_t from, size_t n) const noexcept;

    std::string_view text_;
    size_t pos_ = 0;      // the bytes before pos_ are counted
    uint64_t chars_ = 0;  // characters that start before pos_
    bool ascii_;
};

// An offset that names no position: a capture group that took no part.
inline constexpr uint64_t kNoOffset = UINT64_MAX;

// No per-item tag: the items of a SpanPiece are their offsets alone.
struct NoTag {};

// A run of search results on their way to Python, the one shape every
// searcher hands over: `width` offsets per item (a match's start and end,
// then the start and end of each capture group, kNoOffset for a group that
// took no part) and, unless Tag is NoTag, one tag per item (a pattern index,
// a token text, a confidence). Searchers fill byte offsets; to_chars turns
// them into character offsets in place, continuing the walk of the previous
// piece of the same text, so a long result list is made piece by piece in
// one pass over the text.
template <class Tag = NoTag>
struct SpanPiece {
    size_t width = 2;
    std::vector<uint64_t> offsets;
    std::vector<Tag> tags;

    size_t size() const noexcept { return offsets.size() / width; }
    bool empty() const noexcept { return offsets.empty(); }
    void clear() noexcept {
        offsets.clear();
        tags.clear();
    }
    const uint64_t* item(size_t i) const noexcept { return offsets.data() + i * width; }
    void push(uint64_t start, uint64_t end) {
        offsets.push_back(start);
        offsets.push_back(end);
    }
    // Appends the spans of records with byte `start` and `end` (hits, tokens,
    // segments), tagged by tag_of(record) when the piece has tags.
    template <class Range>
    void append_spans(const Range& items) {
        for (const auto& x : items) push(x.start, x.end);
    }
    template <class Range, class TagOf>
    void append_spans(const Range& items, TagOf&& tag_of) {
        for (const auto& x : items) {
            push(x.start, x.end);
            tags.push_back(tag_of(x));
        }
    }
    void to_chars(CharOffsetWalker& chars) noexcept { chars.convert(offsets.data(), offsets.size()); }
};

}  // namespace vesk::core
