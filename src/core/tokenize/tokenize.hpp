// The word tokenizer (the sentence tokenizer is punkt's). A text is cut into
// chunks (runs of non-whitespace, or the matches of a regular expression) and
// each chunk becomes at most one token through normalize_token: punctuation
// stripped from both ends, lowercased, cut to a prefix, filtered by stopwords
// and an allow-list.
//
// Everything here is pure and reentrant: a WordTokenizer is only read, and
// any number of threads may tokenize with one at the same time. The scans read
// the text in place; the only allocations are the results (and a scratch
// string per call for lowercased text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/base/string_map.hpp"
#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"

namespace vesk::core::tokenize {

// The settings of a word tokenizer, by name. An empty list is the same as
// none.
struct WordTokenizerOptions {
    bool lowercase = false;
    bool keep_punctuation = false;  // false: strip punctuation from both ends of a chunk
    uint64_t prefix = 0;            // 0: off; otherwise a longer token keeps its first `prefix` code points
    std::vector<std::string> stopwords{};
    std::vector<std::string> index{};
};
VESK_FIELDS(WordTokenizerOptions, lowercase, keep_punctuation, prefix, stopwords, index)

// A word tokenizer's settings, ready to use: nothing changes one while it is
// used. Set entries are matched byte for byte against the fully normalised
// token; the sets' hashing is seeded per process, so listing them gives no
// stable order.
struct WordTokenizer {
    StringSet stopwords;  // a token equal to an entry is dropped; empty: no stopwords
    StringSet index;      // when not empty, a token that is not an entry is dropped
    uint64_t prefix = 0;
    bool lowercase = false;
    bool keep_punctuation = false;

    // Both sets empty, prefix 0, both flags off.
    WordTokenizer() = default;
    // The options' flags and prefix; each list fills its set (duplicates
    // collapse).
    explicit WordTokenizer(WordTokenizerOptions options);
};

// One token: its normalised text, and the UTF-8 byte offsets of the raw chunk
// it came from (before stripping, lowercasing or cutting).
struct WordToken {
    std::string text;
    uint64_t start = 0, end = 0;
    bool operator==(const WordToken&) const = default;
};

// The token a chunk of UTF-8 text gives, or nothing.
std::optional<std::string> normalize_token(const WordTokenizer& t, std::string_view chunk);

// The tokens of the maximal runs of non-whitespace characters of a text, in
// order. Whitespace here is is_word_space_char: TAB, LF, FF, CR, SPACE,
// U+180E, U+200B, U+FEFF and the Z categories (not VT, not U+0085).
std::vector<WordToken> tokenize_with_offsets(std::string_view text, const WordTokenizer& t);

// The texts of tokenize_with_offsets.
std::vector<std::string> tokenize_to_words(std::string_view text, const WordTokenizer& t);

// The default expression of tokenize_regex_with_offsets.
inline constexpr std::string_view kDefaultTokenPattern = "[^\\s\\p{Z}]+";

// The tokens of the matches of `re` (its non-overlapping iteration; empty
// matches give no token), or, when `re` is null, of the default expression:
// runs of characters that are neither White_Space nor of a Z category. Its
// separators differ from tokenize_with_offsets': VT and U+0085 separate,
// U+180E, U+200B and U+FEFF do not.
std::vector<WordToken> tokenize_regex_with_offsets(std::string_view text, const WordTokenizer& t,
                                                   const regex::Regex* re);

// One token as the stream hands it over: views valid until the stream moves on.
struct TokenView {
    std::string_view text;  // the normalised text
    uint64_t start = 0, end = 0;
    bool slice = false;    // `text` is a slice of the source text, not copied text
    bool lowered = false;  // `text` is a slice of the caller's lowercased copy of the source text
    bool ascii = false;    // the raw chunk, and so the text, is all ASCII
};

// Where the normalised text of a streamed token lies.
struct TokenText {
    enum Kind : uint8_t {
        Chunk,   // the whole raw chunk
        Slice,   // a part of the raw chunk (punctuation stripped, or a prefix)
        Copied,  // lowercased text in the caller's copied text
    };
    union {
        const char* at = nullptr;  // Chunk, Slice: the text's first byte in the source text
        size_t off;                // Copied: where the text starts in the copied text
    };
    size_t len = 0;
    Kind kind = Chunk;
    bool ascii = false;  // the raw chunk, and so the text, is all ASCII (false says nothing)
    bool whole = false;  // the raw chunk is the whole source text

    std::string_view in(std::string_view copied) const noexcept {
        return kind == Copied ? copied.substr(off, len) : std::string_view(at, len);
    }
};

// The tokens of one text, one at a time or a piece at a time, without a
// result list: for callers that count or index tokens, or turn them into
// objects in batches (the Python lists). Tokens equal those of the functions
// above, in the same order.
class TokenStream {
  public:
    // Whitespace chunks.
    TokenStream(std::string_view text, const WordTokenizer& t);
    // Whitespace chunks, for a caller that keeps the texts of many tokens:
    // when `t` lowercases, the stream first writes the text with its ASCII
    // letters lowered to `lowered` (resized to the text's length), and the
    // text of an all-ASCII chunk is then a slice of that copy
    // (TokenView::lowered), valid while `lowered` is left as it is.
    TokenStream(std::string_view text, const WordTokenizer& t, std::vector<char>& lowered);
    // The matches of `re`, or of the default expression when it is null.
    TokenStream(std::string_view text, const WordTokenizer& t, const regex::Regex* re);

    // The next token; false at the end.
    bool next(TokenView& out);

    // Appends up to `limit` tokens to a piece: the raw chunk's start and end,
    // tagged with where the token's text lies; texts that are not slices of
    // the source are appended to `copied`. False when no token was left.
    bool next(SpanPiece<TokenText>& piece, size_t limit, std::string& copied);

  private:
    enum class Source : uint8_t { Whitespace, LoweredWhitespace, DefaultPattern, Regex };
    // Calls emit(const TokenView&) for each of up to `limit` next tokens;
    // returns how many there were.
    template <class Emit>
    size_t each(size_t limit, Emit&& emit);
    template <bool Lowered, class Chunks, class Emit>
    size_t each_of(size_t limit, Chunks&& chunks, Emit&& emit);

    const WordTokenizer* t_;
    std::string_view text_;
    Source source_;
    size_t pos_ = 0;
    bool text_ascii_ = false;        // Regex source: the text is all ASCII
    const char* lowered_ = nullptr;  // the caller's copy of the text with ASCII letters lowered, or null
    std::optional<regex::MatchIterator> matches_;
    std::string scratch_;  // lowercased text of the current token
};

}  // namespace vesk::core::tokenize
