/*
 * Cuts a text into chunks and turns each chunk into at most one token. A TokenStream fixes its
 * chunk source when it is built: whitespace runs (with or without the caller's ASCII-lowered
 * copy), runs of the default pattern, or a regex's matches. each() sends that source into an
 * each_of loop, where next_run or the match iterator gives [start, end) and normalize strips
 * punctuation, lowercases, cuts to the prefix and filters by the sets. The stream keeps pos_ and
 * scratch_ between calls, so a view whose text lies in scratch_ lasts only until the next call.
 * The list functions drain a stream through next.
 */
#include "core/base/string_map.hpp"
#include "core/regex/regex.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/offsets.hpp"
#include "core/text/utf8.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::tokenize {

namespace {

// ------------------------------------------------------------ chunk scans

// The ASCII separators of a scan as a bit mask over bytes 0 to 0x20.
constexpr uint64_t bits(std::initializer_list<uint8_t> bytes) {
    uint64_t m = 0;
    // Each byte must be below 64 for the shift to be defined; the scans pass only bytes up to
    // 0x20. For example {'\t', ' '} sets bits 9 and 32.
    for (uint8_t b : bytes) m |= uint64_t{1} << b;
    return m;
}

// The whitespace of the word scan (is_word_space_char).
struct WordSpaces {
    static constexpr uint64_t ascii = bits({'\t', '\n', '\f', '\r', ' '});
    static bool wide(char32_t c) noexcept { return is_word_space_char(c); }
};

// The separators of the default expression "[^\s\p{Z}]+": White_Space and
// the Z categories (TAB to CR, SPACE, U+0085, NBSP, ...).
struct PatternSpaces {
    static constexpr uint64_t ascii = kAsciiWhiteSpaceBits;
    static bool wide(char32_t c) noexcept {
        return unicode::has_property(c, unicode::Prop::White_Space) || detail::gc_in(c, detail::kWhitespaceMask);
    }
};

// The next maximal run of non-separators at or after `pos`: [start, end),
// and whether it is all ASCII. ASCII bytes are decided by the mask alone; a
// longer character is decoded and asked about when its lead byte can start
// a space at all.
template <class Sep>
[[gnu::always_inline]] inline bool next_run(std::string_view s, size_t& pos, size_t& start, size_t& end, bool& ascii) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = pos;
    for (;;) {
        while (i < n && p[i] <= 0x20 && ((Sep::ascii >> p[i]) & 1)) ++i;
        if (i == n) {
            pos = n;
            return false;
        }
        // An ASCII byte that is not a separator starts the run. A byte of 0x80 or more starts a
        // longer character; it is decoded with next_char, which moves j past it, so that Sep::wide
        // can decide.
        if (p[i] < 0x80) break;
        size_t j = i;
        if (!Sep::wide(next_char(s, j))) break;
        i = j;
    }
    start = i;
    bool wide = false;
    for (;;) {
        // After this call the loop treats i as the end of the text, an ASCII byte that ends the
        // run, or a byte of 0x80 or more that still has to be decoded.
        i = static_cast<size_t>(scan::find_space(p + i, p + n, Sep::ascii, wide) - p);
        if (i == n || p[i] < 0x80) break;
        size_t j = i;
        if (Sep::wide(next_char(s, j))) break;
        // A character of more than one byte that is not a separator makes the run non-ASCII, and
        // `ascii` is reported as its negation.
        wide = true;
        i = j;
    }
    // pos_ is left at the separator, so the next call starts its skip there.
    pos = end = i;
    ascii = !wide;
    return true;
}

// ------------------------------------------------------------ normalisation

// The first `n` code points of s.
std::string_view first_code_points(std::string_view s, uint64_t n, bool ascii) noexcept {
    if (s.size() <= n) return s;  // never more code points than bytes
    // With an all-ASCII text each byte is one code point, so a byte cut is exact: a prefix of 3 on
    // "hello" gives "hel".
    if (ascii) return s.substr(0, n);
    size_t i = 0;
    // Steps over whole characters: a prefix of 1 on "éa" stops at byte 2, because é takes two
    // bytes.
    for (uint64_t k = 0; k < n && i < s.size(); ++k) i = next_char_boundary(s, i);
    return s.substr(0, i);
}

// Where the normalised text of a chunk lies.
enum class Lies : uint8_t { Chunk, Lowered, Scratch };

// The normalised text of a chunk: a slice of the chunk, a slice of
// `lowered` (the chunk with its ASCII letters lowered, when Lowered), or the
// lowercased text in `scratch`. False when the chunk gives no token.
template <bool Lowered>
[[gnu::always_inline]] inline bool normalize(const WordTokenizer& t, std::string_view chunk, bool ascii,
                                             const char* lowered, std::string& scratch, std::string_view& out,
                                             Lies& lies) {
    size_t a = 0, b = chunk.size();
    if (!t.keep_punctuation) {
        if (ascii) {
            while (a < b && detail::ascii_in(static_cast<unsigned char>(chunk[a]), CharClass::Punctuation)) ++a;
            while (b > a && detail::ascii_in(static_cast<unsigned char>(chunk[b - 1]), CharClass::Punctuation)) --b;
        } else {
            // next_char moves i past one character, and a follows only while that character is
            // punctuation, so a ends on the first character that is not punctuation; prev_char
            // steps b back from the end in the same way.
            for (size_t i = a; a < b && is_punctuation_char(next_char(chunk, i));) a = i;
            for (size_t i = b; b > a && is_punctuation_char(prev_char(chunk, i));) b = i;
        }
    }
    // A chunk made only of punctuation, such as "--", gives no token.
    if (a == b) return false;
    std::string_view s = chunk.substr(a, b - a);
    lies = Lies::Chunk;
    if (t.lowercase) {
        if (Lowered && ascii) {
            // The lowered copy keeps the text's byte offsets, and `lowered` points at the chunk's
            // first byte, so adding a gives the stripped slice already lowered.
            s = std::string_view(lowered + a, s.size());
            lies = Lies::Lowered;
        } else if (ascii) {
            // Copies into scratch only when an uppercase ASCII letter exists, so "abc" stays a
            // slice of the chunk (Lies::Chunk).
            size_t k = 0;
            while (k < s.size() && !(s[k] >= 'A' && s[k] <= 'Z')) ++k;
            if (k < s.size()) {
                scratch.resize(s.size());
                ascii_lowercase(s, scratch.data());
                s = scratch;
                lies = Lies::Scratch;
            }
        } else {
            // Full lowercasing can change the byte length, so the result is built in scratch; when
            // nothing changed, s stays a slice of the chunk.
            scratch.clear();
            to_lower_full(s, scratch);
            if (scratch != s) {
                s = scratch;
                lies = Lies::Scratch;
            }
        }
    }
    // The prefix is cut after lowercasing, and the stopword and index tests see the cut text.
    if (t.prefix > 0) s = first_code_points(s, t.prefix, ascii);
    if (!t.stopwords.empty() && t.stopwords.contains(s)) return false;
    if (!t.index.empty() && !t.index.contains(s)) return false;
    out = s;
    return true;
}

StringSet to_set(std::vector<std::string> list) {
    StringSet set;
    set.reserve(list.size());
    // Each string is moved in, so building the set makes no copy of the list's text.
    for (auto& s : list) set.insert(std::move(s));
    return set;
}

}  // namespace

WordTokenizer::WordTokenizer(WordTokenizerOptions options)
    : stopwords(to_set(std::move(options.stopwords))),
      index(to_set(std::move(options.index))),
      prefix(options.prefix),
      lowercase(options.lowercase),
      keep_punctuation(options.keep_punctuation) {}

std::optional<std::string> normalize_token(const WordTokenizer& t, std::string_view chunk) {
    // The text may lie in this local scratch, so it is copied into the returned string before
    // scratch goes away.
    std::string scratch;
    std::string_view text;
    Lies lies = Lies::Chunk;
    // With Lowered false the null `lowered` pointer is never read.
    if (!normalize<false>(t, chunk, unicode::is_ascii(chunk.data(), chunk.size()), nullptr, scratch, text, lies))
        return std::nullopt;
    return std::string(text);
}

// ------------------------------------------------------------ TokenStream

TokenStream::TokenStream(std::string_view text, const WordTokenizer& t)
    : t_(&t), text_(text), source_(Source::Whitespace) {}

TokenStream::TokenStream(std::string_view text, const WordTokenizer& t, std::vector<char>& lowered)
    : t_(&t), text_(text), source_(Source::Whitespace) {
    // Without lowercasing, no copy is made, `lowered` is left untouched and the source stays
    // Whitespace.
    if (!t.lowercase) return;
    // Lowering ASCII letters moves no byte, so each chunk's lowered text lies
    // at the chunk's own offsets in the copy.
    lowered.resize(text.size());
    ascii_lowercase(text, lowered.data());
    lowered_ = lowered.data();
    source_ = Source::LoweredWhitespace;
}

TokenStream::TokenStream(std::string_view text, const WordTokenizer& t, const regex::Regex* re)
    : t_(&t), text_(text), source_(re ? Source::Regex : Source::DefaultPattern) {
    if (re) {
        matches_.emplace(*re, text, 1);
        // Decided once, so a match in an all-ASCII text needs no scan of its own.
        text_ascii_ = unicode::is_ascii(text.data(), text.size());
    }
}

// One loop per kind of chunk source, so that the scan and the normalisation
// of a chunk inline into it.
template <bool Lowered, class Chunks, class Emit>
size_t TokenStream::each_of(size_t limit, Chunks&& chunks, Emit&& emit) {
    size_t k = 0, start = 0, end = 0;
    bool ascii = false;
    TokenView v;
    Lies lies = Lies::Chunk;
    // k counts only emitted tokens: a chunk that normalize rejects does not count toward `limit`,
    // and the scan goes on.
    while (k < limit && chunks(start, end, ascii)) {
        // The chunk's first byte in the lowered copy, at the same offset as in the text.
        const char* lowered = Lowered ? lowered_ + start : nullptr;
        if (!normalize<Lowered>(*t_, text_.substr(start, end - start), ascii, lowered, scratch_, v.text, lies))
            continue;
        // slice and lowered come from where normalize left the text; text in scratch has both
        // flags false.
        v.slice = lies == Lies::Chunk;
        v.lowered = lies == Lies::Lowered;
        v.start = start;
        v.end = end;
        v.ascii = ascii;
        emit(static_cast<const TokenView&>(v));
        ++k;
    }
    return k;
}

template <class Emit>
size_t TokenStream::each(size_t limit, Emit&& emit) {
    // Whitespace and LoweredWhitespace share one scan and differ only in the Lowered flag, which
    // lets normalize use lowered_.
    switch (source_) {
        case Source::Whitespace:
            return each_of<false>(
                limit, [this](size_t& s, size_t& e, bool& a) { return next_run<WordSpaces>(text_, pos_, s, e, a); },
                emit);
        case Source::LoweredWhitespace:
            return each_of<true>(
                limit, [this](size_t& s, size_t& e, bool& a) { return next_run<WordSpaces>(text_, pos_, s, e, a); },
                emit);
        case Source::DefaultPattern:
            return each_of<false>(
                limit, [this](size_t& s, size_t& e, bool& a) { return next_run<PatternSpaces>(text_, pos_, s, e, a); },
                emit);
        case Source::Regex:
            return each_of<false>(
                limit,
                [this](size_t& s, size_t& e, bool& a) {
                    size_t span[2];
                    if (!matches_->next(span)) return false;
                    s = span[0];
                    e = span[1];
                    // A match in an all-ASCII text is ASCII without scanning it.
                    a = text_ascii_ || unicode::is_ascii(text_.data() + s, e - s);
                    return true;
                },
                emit);
    }
    // Reached only for a Source outside the four cases.
    return 0;
}

bool TokenStream::next(TokenView& out) {
    // A limit of 1 makes each() report 1 exactly when a token was found.
    return each(1, [&](const TokenView& v) { out = v; }) == 1;
}

bool TokenStream::next(SpanPiece<TokenText>& piece, size_t limit, std::string& copied) {
    return each(limit, [&](const TokenView& v) {
               piece.push(v.start, v.end);
               TokenText t;
               t.len = v.text.size();
               t.ascii = v.ascii;
               // whole: the raw chunk spans the whole source text.
               t.whole = v.start == 0 && v.end == text_.size();
               if (v.slice) {
                   t.at = v.text.data();
                   // Chunk only when the slice is exactly the raw chunk; a stripped or cut slice
                   // is Slice. A slice of the lowered copy has slice false, so its text goes to
                   // `copied`.
                   const bool chunk = t.at == text_.data() + v.start && t.len == v.end - v.start;
                   t.kind = chunk ? TokenText::Chunk : TokenText::Slice;
               } else {
                   // The offset is taken before the append, so it marks where this text starts.
                   t.off = copied.size();
                   t.kind = TokenText::Copied;
                   copied.append(v.text);
               }
               piece.tags.push_back(t);
           }) > 0;
}

// ------------------------------------------------------------ lists

namespace {

template <class F>
void for_each_token(TokenStream stream, F&& f) {
    TokenView v;
    while (stream.next(v)) f(v);
}

std::vector<WordToken> token_list(TokenStream stream) {
    std::vector<WordToken> out;
    for_each_token(std::move(stream),
                   [&](const TokenView& v) { out.push_back(WordToken{std::string(v.text), v.start, v.end}); });
    return out;
}

}  // namespace

std::vector<WordToken> tokenize_with_offsets(std::string_view text, const WordTokenizer& t) {
    return token_list(TokenStream(text, t));
}

std::vector<std::string> tokenize_to_words(std::string_view text, const WordTokenizer& t) {
    std::vector<std::string> out;
    for_each_token(TokenStream(text, t), [&](const TokenView& v) { out.emplace_back(v.text); });
    return out;
}

std::vector<WordToken> tokenize_regex_with_offsets(std::string_view text, const WordTokenizer& t,
                                                   const regex::Regex* re) {
    return token_list(TokenStream(text, t, re));
}

}  // namespace vesk::core::tokenize
