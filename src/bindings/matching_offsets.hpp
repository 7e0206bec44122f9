// Byte offsets to character offsets for the match lists of submodule `matching`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/matching/byte_scan.hpp"

namespace vesk::bind {

// Converts byte offsets into one text that arrive in non-decreasing order. The
// character offset of byte b is the number of characters that start before b
// (continuation bytes start none), so each call counts only the bytes since the
// previous one, with vector compares. Gives what char_offset with the text's
// byte_to_char_table gives, without the table's eight bytes per text byte.
class CharCounter {
  public:
    explicit CharCounter(std::string_view text) noexcept : text_(text) {}

    uint64_t operator()(size_t byte) noexcept {
        if (byte > text_.size()) byte = text_.size();
        if (byte < pos_) pos_ = 0, chars_ = 0;
        const size_t gap = byte - pos_;
        if (gap < 64) {  // the usual gap between matches: not worth a call
            const auto* s = reinterpret_cast<const unsigned char*>(text_.data() + pos_);
            for (size_t i = 0; i < gap; ++i) chars_ += (s[i] & 0xC0) != 0x80;
        } else {
            chars_ += core::matching::scan::count_char_starts(text_.data() + pos_, gap);
        }
        pos_ = byte;
        return chars_;
    }

  private:
    std::string_view text_;
    size_t pos_ = 0;
    uint64_t chars_ = 0;
};

}  // namespace vesk::bind
