// The per-character counts behind a line record's features, with a vector
// kernel for runs of ASCII bytes. Internal to the layout folder; the tests
// hold the kernel to the character walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::core::layout::detail {

// Every feature of a line is a count or a bit that each character adds to:
//   - a word starts at a non-white-space character after white space (or at
//     the line's start); the white-space run before it is a gap when it holds
//     two or more characters, the indentation included;
//   - a line is title-shaped when every word begins with an upper letter and
//     no other character of any word is an upper letter: the words that begin
//     with an upper letter are all the words, and they hold all the upper
//     letters (a word that begins with a digit or a mark is not title-shaped).
struct LineCounts {
    uint64_t chars = 0;
    uint64_t words = 0;
    uint64_t gaps = 0;         // words after a white-space run of two or more characters
    uint64_t upper = 0;        // upper letters
    uint64_t lower = 0;        // other letters
    uint64_t upper_first = 0;  // words that begin with an upper letter
    uint16_t contains = 0;     // the punct:: bits a character sets wherever it stands
    bool operator==(const LineCounts&) const = default;
};

// The counts of the characters of text[start, end), character by character.
LineCounts count_line_chars(std::string_view text, size_t start, size_t end) noexcept;

// The same with vector instructions (AVX2): runs of ASCII bytes 32 at a time,
// other characters one by one. False, `out` untouched, when the processor has
// no AVX2. Reads bytes after `end` that lie inside `text`.
bool count_line_vector(std::string_view text, size_t start, size_t end, LineCounts& out) noexcept;

// count_line_vector where the processor has it, else count_line_chars.
inline LineCounts count_line(std::string_view text, size_t start, size_t end) noexcept {
    LineCounts n;
    if (count_line_vector(text, start, end, n)) return n;
    return count_line_chars(text, start, end);
}

}  // namespace vesk::core::layout::detail
