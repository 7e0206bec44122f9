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

// Converts byte offsets into one text without a table when the offsets arrive
// in non-decreasing order (token starts, match starts, segment bounds): one
// forward walk over the text, no allocation. Results are exactly those of
// char_offset(byte_to_char_table(text), byte), for any order of calls; an
// offset smaller than the previous one restarts the walk from the beginning,
// which stays correct but costs time.
class CharOffsetWalker {
  public:
    explicit CharOffsetWalker(std::string_view text) noexcept;
    // When the caller already knows whether the text is all ASCII (a Python
    // str knows it), no scan is needed.
    CharOffsetWalker(std::string_view text, bool ascii) noexcept : text_(text), ascii_(ascii) {}

    uint64_t operator()(uint64_t byte) noexcept {
        if (ascii_) return byte;
        if (byte > text_.size()) byte = text_.size();
        if (byte < pos_) pos_ = 0, chars_ = 0;
        advance_to(byte);
        return chars_;
    }

  private:
    void advance_to(size_t byte) noexcept;

    std::string_view text_;
    size_t pos_ = 0;      // the bytes before pos_ are counted
    uint64_t chars_ = 0;  // characters that start before pos_
    bool ascii_;
};

}  // namespace vesk::core
