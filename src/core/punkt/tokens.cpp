// Punkt tokens: words of a line, their types and flags, and the annotation
// of a whole text.
#include <algorithm>
#include <cstring>

#include "core/punkt/punkt.hpp"
#include "core/text/text.hpp"

namespace vesk::core::punkt {

namespace {

constexpr bool is_ascii_white_space(unsigned char b) noexcept { return b == ' ' || (b >= '\t' && b <= '\r'); }

// Byte length of the White_Space character at s[i], or 0 when the character
// there is not White_Space.
size_t white_space_len(std::string_view s, size_t i) noexcept {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
    size_t j = i;
    const char32_t c = next_char(s, j);
    return unicode::has_property(c, unicode::Prop::White_Space) ? j - i : 0;
}

size_t skip_white_space(std::string_view s, size_t i) noexcept {
    while (i < s.size()) {
        const size_t w = white_space_len(s, i);
        if (w == 0) break;
        i += w;
    }
    return i;
}

bool is_blank(std::string_view line) noexcept { return skip_white_space(line, 0) == line.size(); }

// Calls emit(text, start, gap) for every word of the line, left to right.
template <class F>
void for_each_word(std::string_view line, F&& emit) {
    const size_t n = line.size();
    size_t i = skip_white_space(line, 0);
    while (i < n) {
        const size_t start = i;
        while (i < n) {
            const auto b = static_cast<unsigned char>(line[i]);
            if (b < 0x80) {
                if (is_ascii_white_space(b)) break;
                ++i;
            } else {
                if (white_space_len(line, i) != 0) break;
                i += unicode::utf8_len_from_lead(b);
            }
        }
        const size_t end = i;
        unsigned spaces = 0;
        while (i < n) {
            const size_t w = white_space_len(line, i);
            if (w == 0) break;
            spaces += line[i] == ' ';
            i += w;
        }
        emit(line.substr(start, end - start), start, static_cast<uint8_t>(std::min(spaces, 255u)));
    }
}

constexpr bool is_ascii_digit(unsigned char b) noexcept { return b >= '0' && b <= '9'; }

bool is_decimal_digit(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_digit(static_cast<unsigned char>(c))
                    : unicode::general_category(c) == unicode::GC::Nd;
}

}  // namespace

bool is_number_shape(std::string_view w) noexcept {
    const size_t n = w.size();
    size_t i = 0;
    if (i < n && w[i] == '-') ++i;
    if (i < n && (w[i] == '.' || w[i] == ',')) ++i;
    if (i >= n || !is_decimal_digit(next_char(w, i))) return false;
    while (i < n) {
        const char c = w[i];
        if (c == ',' || c == '.' || c == '-') {
            ++i;
        } else if (!is_decimal_digit(next_char(w, i))) {
            return false;
        }
    }
    return true;
}

std::string token_type(std::string_view word) {
    bool all_digits = !word.empty();
    bool ascii = true;
    bool letter = false;
    for (char ch : word) {
        const auto b = static_cast<unsigned char>(ch);
        all_digits &= is_ascii_digit(b);
        ascii &= b < 0x80;
        letter |= is_ascii_alpha(b);
    }
    if (all_digits) return std::string(kNumberType);
    for (size_t i = 0; i < word.size() && !letter;) {
        if (static_cast<unsigned char>(word[i]) < 0x80) {
            ++i;
            continue;
        }
        letter = unicode::has_property(next_char(word, i), unicode::Prop::Alphabetic);
    }
    if (!letter && is_number_shape(word)) return std::string(kNumberType);
    if (ascii) return ascii_lowercase(word);
    std::string out;
    to_lower_full(word, out);
    return out;
}

Token make_token(std::string_view word, bool paragraph_start, bool line_start) {
    Token t;
    t.text = word;
    t.type = token_type(word);
    t.paragraph_start = paragraph_start;
    t.line_start = line_start;
    if (!word.empty()) {
        const char last = word.back();
        t.period_final = last == '.';
        t.semicolon_final = last == ';';
        t.sentence_end_punct = last == '.' || last == '!' || last == '?';
        size_t i = 0;
        const char32_t first = next_char(word, i);
        t.first_upper = is_uppercase_char(first);
        t.first_lower = is_lowercase_char(first);
    }
    return t;
}

std::vector<WordMatch> line_words(std::string_view line) {
    std::vector<WordMatch> words;
    for_each_word(line, [&](std::string_view text, size_t start, uint8_t gap) {
        words.push_back(WordMatch{text, start, gap});
    });
    return words;
}

namespace {

// One line of a text: its content (without LF and one CR before it) and the
// offset just past its terminator.
struct Line {
    size_t start = 0;
    std::string_view content;
    size_t next = 0;
};

// The line starting at `pos`, or nothing at the end of the text (a last piece
// without LF is a line only when it is non-empty).
std::optional<Line> line_at(std::string_view text, size_t pos) noexcept {
    if (pos >= text.size()) return std::nullopt;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (!nl) return Line{pos, text.substr(pos), text.size()};
    const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - text.data());
    size_t content_end = end;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    return Line{pos, text.substr(pos, content_end - pos), end + 1};
}

bool ends_with(std::string_view s, std::string_view suffix) noexcept {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<Token> annotate_tokens(std::string_view text) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 6 + 1);
    bool paragraph = true;
    std::optional<Line> line = line_at(text, 0);
    while (line) {
        const std::optional<Line> next = line_at(text, line->next);
        const size_t first = tokens.size();
        for_each_word(line->content, [&](std::string_view word, size_t start, uint8_t gap) {
            const bool line_start = tokens.size() == first;
            Token& t = tokens.emplace_back(make_token(word, line_start && paragraph, line_start));
            t.byte_start = line->start + start;
            t.ellipsis = ends_with(word, "..") || ends_with(word, "\xE2\x80\xA6");
            t.gap = gap;
        });
        if (tokens.size() == first) {
            paragraph = true;
        } else {
            paragraph = false;
            if (next) {
                Token& last = tokens.back();
                last.line_end = true;
                last.gap = is_blank(next->content) ? 2 : 0;
            }
        }
        line = next;
    }
    return tokens;
}

}  // namespace vesk::core::punkt
