#include "core/text/offsets.hpp"
#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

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

namespace {

// Continuation bytes (10xxxxxx) among the eight bytes of a word, one per byte;
// their sum, by one multiplication.
inline uint64_t continuations(uint64_t w) noexcept {
    const uint64_t c = (w & ~(w << 1) & 0x8080808080808080ULL) >> 7;
    return (c * 0x0101010101010101ULL) >> 56;
}

inline uint64_t load8(const char* p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

}  // namespace

// The characters that start in [from, from + n) of the text. Between
// neighbouring matches the run is a few bytes: counted a word at a time in
// line (reading at most up to the text's end) instead of a call per run.
uint64_t CharOffsetWalker::starts_in(size_t from, size_t n) const noexcept {
    if (n > 64) return unicode::count_chars(text_.data() + from, n);
    const char* p = text_.data() + from;
    uint64_t chars = n;
    for (; n >= 8; p += 8, n -= 8) chars -= continuations(load8(p));
    if (n == 0) return chars;
    if (static_cast<size_t>(p - text_.data()) + 8 <= text_.size())
        return chars - continuations(load8(p) & ((uint64_t{1} << (8 * n)) - 1));
    for (; n > 0; ++p, --n) chars -= (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    return chars;
}

void CharOffsetWalker::move_to(size_t byte) noexcept {
    // The character offset of a byte is the number of characters that start
    // before it, which is also right for an offset inside a character (it maps
    // to the next character).
    if (byte >= pos_) {
        chars_ += starts_in(pos_, byte - pos_);
    } else {
        chars_ -= starts_in(byte, pos_ - byte);
    }
    pos_ = byte;
}

void CharOffsetWalker::convert(uint64_t* offsets, size_t n) noexcept {
    if (ascii_) return;
    for (size_t i = 0; i < n; ++i)
        if (offsets[i] != kNoOffset) offsets[i] = (*this)(offsets[i]);
}

}  // namespace vesk::core
