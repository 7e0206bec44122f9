// The annotated tokens the sentence model is applied to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::punkt {

inline constexpr std::string_view kNumberType = "##number##";

// One annotated token. `text` views the annotated text (or the word given to
// make_token), which must outlive the token.
struct Token {
    std::string_view text;
    std::string type;                  // "##number##" or the full lower-case mapping of text
    std::optional<size_t> byte_start;  // set by annotate_tokens
    bool paragraph_start = false;
    bool line_start = false;
    bool sentbreak = false;           // decided later by the tokenizer or the trainer
    bool abbr = false;                // set by the trainer only
    bool ellipsis = false;            // ends with ".." or U+2026
    bool period_final = false;        // ends with "."
    bool semicolon_final = false;     // ends with ";"
    bool sentence_end_punct = false;  // ends with ".", "!" or "?"
    bool line_end = false;            // last token of a line that is not the text's last
    bool first_upper = false;         // Uppercase property of the first character
    bool first_lower = false;         // Lowercase property of the first character
    uint8_t gap = 1;                  // spaces after the token; 0 or 2 at a line end

    // The type without one final "." (a type of one byte is kept whole): the
    // key of abbreviations, statistics and collocations.
    std::string_view type_no_period() const noexcept {
        std::string_view t = type;
        return t.size() > 1 && t.back() == '.' ? t.substr(0, t.size() - 1) : t;
    }
};

// The normalised type of a word: "##number##" for ASCII digit strings and for
// letterless texts of number shape, otherwise the full lower-case mapping
// (Final_Sigma included).
std::string token_type(std::string_view word);

// Whole-text match of the number shape: optional '-', optional '.' or ',',
// one decimal digit (Nd), then any run of Nd digits, ',', '.' and '-'.
bool is_number_shape(std::string_view word) noexcept;

// A token of one word: its type, ending flags and first-character case; no
// place in a line or paragraph, byte_start absent, gap 1.
Token make_token(std::string_view word);

// One word of a line: a maximal run of characters without the White_Space
// property; `gap` counts the U+0020 spaces up to the next word or the line's
// end, saturating at 255.
struct WordMatch {
    std::string_view text;
    size_t start = 0;  // byte offset in the line
    uint8_t gap = 0;
};

std::vector<WordMatch> line_words(std::string_view line);

// A word of a text with what annotation gives it besides what is made from its
// characters: its offset, its place in its line and paragraph, and the
// spacing after it (the fields of the same names in Token).
struct ScannedWord {
    std::string_view text;
    size_t byte_start = 0;
    bool paragraph_start = false;
    bool line_start = false;
    bool line_end = false;
    uint8_t gap = 0;
};

// The words of a text one at a time, in text order, placed as annotate_tokens
// places its tokens, without making their types: sentence splitting needs
// the full token only around sentence-final punctuation. Lines end at LF (one
// CR before it is dropped); a line without words starts a new paragraph.
class WordScanner {
  public:
    explicit WordScanner(std::string_view text) noexcept;

    // The next word, or false after the last one.
    bool next(ScannedWord& w) noexcept;

    struct Line {
        size_t start = 0;
        std::string_view content;  // without LF and one CR before it
        size_t next = 0;           // the offset just past the terminator
    };

  private:
    std::string_view text_;
    Line line_, next_;
    bool has_line_ = false;
    bool has_next_ = false;
    size_t pos_ = 0;              // in line_.content
    bool words_in_line_ = false;  // a word of line_ was given out
    bool paragraph_ = true;       // the next line's first word starts a paragraph
};

// The words of a text that may end a sentence, one at a time in text order:
// those whose last byte is '.', '!', '?' or ';', found by a byte scan for
// those bytes, so the words between them are never visited. Each is placed
// as WordScanner places it, from the white space on either side of it, and
// comes with the word after it (if any): that one's text, offset and place
// in its line and paragraph, which is all a sentence-break decision reads
// of it (its line_end and gap are left false and 0).
class SentenceEndScanner {
  public:
    explicit SentenceEndScanner(std::string_view text) noexcept : text_(text) {}

    // The next such word and the word after it (`has_after` false for the
    // text's last word), or false after the last one.
    bool next(ScannedWord& w, ScannedWord& after, bool& has_after) noexcept;

  private:
    std::string_view text_;
    size_t pos_ = 0;  // where the scan for the next final byte resumes
};

// The token of a scanned word: make_token, then its offset, ellipsis flag,
// place in its line and paragraph, and gap.
Token annotate_word(const ScannedWord& w);

// Every token of a text with byte offsets, line and paragraph positions and
// spacing.
std::vector<Token> annotate_tokens(std::string_view text);

}  // namespace vesk::core::punkt
