// Punkt tokens: words of a line, their types and flags, and the annotation
// of a whole text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/punkt/tokens.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::punkt {

namespace {

bool is_decimal_digit(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_digit(c) : unicode::general_category(c) == unicode::GC::Nd;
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

Token make_token(std::string_view word) {
    Token t;
    t.text = word;
    t.type = token_type(word);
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

namespace {

// The line starting at `pos` (content without LF and one CR before it), or
// nothing at the end of the text: a last piece without LF is a line only when
// it is non-empty.
bool line_at(std::string_view text, size_t pos, WordScanner::Line& line) noexcept {
    if (pos >= text.size()) return false;
    const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (!nl) {
        line = {pos, text.substr(pos), text.size()};
        return true;
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(nl) - text.data());
    size_t content_end = end;
    if (content_end > pos && text[content_end - 1] == '\r') --content_end;
    line = {pos, text.substr(pos, content_end - pos), end + 1};
    return true;
}

// The end of the word that starts at i: the first White_Space character
// after i, or the end of the line.
size_t word_end(std::string_view c, size_t i) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(c.data());
    const size_t n = c.size();
    bool wide = false;  // not needed: a word's characters are not classified here
    for (;;) {
        i = static_cast<size_t>(scan::find_space(p + i, p + n, kAsciiWhiteSpaceBits, wide) - p);
        // An ASCII stop is white space; a lead byte beyond ASCII only may be.
        if (i == n || p[i] < 0x80 || white_space_len(c, i) != 0) return i;
        i += unicode::utf8_len_from_lead(p[i]);
    }
}

}  // namespace

WordScanner::WordScanner(std::string_view text) noexcept : text_(text) {
    has_line_ = line_at(text_, 0, line_);
    if (has_line_) has_next_ = line_at(text_, line_.next, next_);
}

bool WordScanner::next(ScannedWord& w) noexcept {
    while (has_line_) {
        const std::string_view c = line_.content;
        const size_t n = c.size();
        size_t i = skip_white_space(c, pos_);
        if (i < n) {
            const size_t start = i;
            i = word_end(c, i);
            const size_t end = std::min(i, n);
            unsigned spaces = 0;
            while (i < n) {
                if (c[i] == ' ') {
                    ++spaces;
                    ++i;
                    continue;
                }
                const size_t ws = white_space_len(c, i);
                if (ws == 0) break;
                i += ws;
            }
            w.text = c.substr(start, end - start);
            w.byte_start = line_.start + start;
            w.line_start = !words_in_line_;
            w.paragraph_start = w.line_start && paragraph_;
            words_in_line_ = true;
            pos_ = i;
            w.line_end = i >= n && has_next_;
            w.gap = w.line_end ? (is_blank(next_.content) ? 2 : 0) : static_cast<uint8_t>(std::min(spaces, 255u));
            return true;
        }
        // A line without words starts a paragraph; one with words ends it.
        paragraph_ = !words_in_line_;
        words_in_line_ = false;
        pos_ = 0;
        has_line_ = has_next_;
        line_ = next_;
        if (has_line_) has_next_ = line_at(text_, line_.next, next_);
    }
    return false;
}

namespace {

// The byte length of the White_Space character that ends at byte i (i > 0),
// or 0 when the character there is not White_Space.
size_t white_space_len_before(std::string_view s, size_t i) noexcept {
    const auto b = static_cast<unsigned char>(s[i - 1]);
    if (b < 0x80) return is_ascii_white_space(b) ? 1 : 0;
    size_t j = i;
    const char32_t c = prev_char(s, j);
    if (!is_space_lead_byte(static_cast<unsigned char>(s[j]))) return 0;
    return unicode::has_property(c, unicode::Prop::White_Space) ? i - j : 0;
}

constexpr scan::ByteSet kFinalBytes{'.', '!', '?', ';'};

}  // namespace

bool SentenceEndScanner::next(ScannedWord& w, ScannedWord& after, bool& has_after) noexcept {
    const std::string_view t = text_;
    const size_t n = t.size();
    const auto* base = reinterpret_cast<const uint8_t*>(t.data());
    size_t end = 0;  // just past the word's last byte
    for (;;) {
        const size_t at = static_cast<size_t>(scan::find_in_set(base + pos_, base + n, kFinalBytes) - base);
        if (at == n) {
            pos_ = n;
            return false;
        }
        pos_ = at + 1;
        if (at + 1 == n || white_space_len(t, at + 1) != 0) {
            end = at + 1;
            break;
        }
    }
    // The word runs back to the white space before it.
    size_t start = end - 1;
    while (start > 0) {
        const auto b = static_cast<unsigned char>(t[start - 1]);
        if (b < 0x80) {
            if (is_ascii_white_space(b)) break;
            --start;
            continue;
        }
        size_t j = start;
        const char32_t c = prev_char(t, j);
        if (is_space_lead_byte(static_cast<unsigned char>(t[j])) &&
            unicode::has_property(c, unicode::Prop::White_Space))
            break;
        start = j;
    }
    // The white space before it tells its place: the first word of its line
    // when a line feed or the text's start comes before any other word; of
    // a paragraph when the line before holds no word either (or there is none).
    size_t p = start;
    unsigned feeds_before = 0;
    while (p > 0 && feeds_before < 2) {
        const size_t len = white_space_len_before(t, p);
        if (len == 0) break;
        feeds_before += t[p - 1] == '\n';
        p -= len;
    }
    w.text = t.substr(start, end - start);
    w.byte_start = start;
    w.line_start = p == 0 || feeds_before != 0;
    w.paragraph_start = w.line_start && (p == 0 || feeds_before >= 2);
    // The white space after it up to the next word: the spaces counted up to
    // its line's end, and the line feeds.
    size_t i = end;
    unsigned spaces = 0, feeds = 0;
    size_t first_feed = n;
    while (i < n) {
        const char c = t[i];
        if (c == '\n') {
            if (feeds++ == 0) first_feed = i;
            ++i;
            continue;
        }
        const size_t len = white_space_len(t, i);
        if (len == 0) break;
        spaces += feeds == 0 && c == ' ';
        i += len;
    }
    has_after = i < n;
    // Its line ends before another line (the text does not end at its feed).
    w.line_end = feeds != 0 && first_feed + 1 < n;
    if (w.line_end) w.gap = feeds >= 2 || !has_after ? 2 : 0;  // the next line blank, or not
    else w.gap = static_cast<uint8_t>(std::min(spaces, 255u));
    if (has_after) {
        after.text = t.substr(i, word_end(t, i) - i);
        after.byte_start = i;
        after.line_start = feeds != 0;
        // The line before the next word's holds the word ending here unless
        // a blank line lies between them.
        after.paragraph_start = feeds >= 2;
        after.line_end = false;
        after.gap = 0;
    }
    return true;
}

Token annotate_word(const ScannedWord& w) {
    Token t = make_token(w.text);
    t.byte_start = w.byte_start;
    t.paragraph_start = w.paragraph_start;
    t.line_start = w.line_start;
    t.ellipsis = w.text.ends_with("..") || w.text.ends_with("\xE2\x80\xA6");
    t.line_end = w.line_end;
    t.gap = w.gap;
    return t;
}

std::vector<WordMatch> line_words(std::string_view line) {
    std::vector<WordMatch> words;
    WordScanner scan(line);
    for (ScannedWord w; scan.next(w);) words.push_back(WordMatch{w.text, w.byte_start, w.gap});
    return words;
}

std::vector<Token> annotate_tokens(std::string_view text) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 6 + 1);
    WordScanner scan(text);
    for (ScannedWord w; scan.next(w);) tokens.push_back(annotate_word(w));
    return tokens;
}

}  // namespace vesk::core::punkt
