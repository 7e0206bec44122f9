#include "core/text/text.hpp"

#include <cstring>

#include "core/unicode/unicode.hpp"

namespace vesk::core {

namespace {

// Entry b counts the characters that start strictly before byte b: that is the
// index of the first character starting at or after b. A character starts at
// every byte that is not a continuation byte (10xxxxxx).
void fill_table(std::string_view text, uint64_t* out) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    uint64_t count = 0;
    out[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        count += !is_continuation_byte(s[i]);
        out[i + 1] = count;
    }
}

}  // namespace

std::optional<OffsetTable> byte_to_char_table(std::string_view text) {
    if (text.empty() || unicode::is_ascii(text.data(), text.size())) return std::nullopt;
    return byte_to_char_table_full(text);
}

OffsetTable byte_to_char_table_full(std::string_view text) {
    OffsetTable table(text.size() + 1);
    fill_table(text, table.data());
    return table;
}

CharOffsetWalker::CharOffsetWalker(std::string_view text) noexcept
    : text_(text), ascii_(text.empty() || unicode::is_ascii(text.data(), text.size())) {}

void CharOffsetWalker::advance_to(size_t byte) noexcept {
    // The character offset of a byte is the number of characters that start
    // before it, which is also right for an offset inside a character (it maps
    // to the next character).
    chars_ += unicode::count_chars(text_.data() + pos_, byte - pos_);
    pos_ = byte;
}

}  // namespace vesk::core
