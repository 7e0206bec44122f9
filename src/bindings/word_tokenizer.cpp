// Submodule `tokenizer`: the word tokenizer (class Tokenizer) and four module
// functions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/registry.hpp"
#include "bindings/util/values.hpp"
#include "bindings/util/word_tokenizer_class.hpp"
#include "core/base/string_map.hpp"
#include "core/fst/fst.hpp"
#include "core/regex/regex.hpp"
#include "core/text/offsets.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/values/values.hpp"

namespace vesk::bind {
using namespace vesk::py;
using core::tokenize::TokenStream;
using core::tokenize::WordTokenizer;

namespace {

using Piece = core::SpanPiece<core::tokenize::TokenText>;

// Fixed at compile time: Spans makes each token a TokenSpan holding its text and two offsets,
// while Words makes it only the token's str.
enum class Result : uint8_t { Spans, Words };

// The object of one token: a PyTokenSpan, whose text refers to the source
// string when it is the whole raw chunk; or the token's str.
template <Result R>
struct TokenObjects {
    // The TokenSpan type object is looked up once, when TokenObjects is built, and not for each
    // token; the Words form never uses it and leaves it null.
    PyTypeObject* type = R == Result::Spans ? type_object_after_import<Lean<core::TokenSpan>>() : nullptr;

    // `copied`: the texts of Copied tokens.
    Ref operator()(const std::string& copied, PyObject* source, const Piece& p, size_t i) const {
        // The tag says where the token's text lies and how to turn it into a str; `o` points at
        // the token's two offsets, which a span stores.
        const core::tokenize::TokenText& t = p.tags[i];
        const uint64_t* o = p.item(i);
        // For a Chunk token in Spans mode the span's text is a slice of the source string, so no
        // new str is built from `copied`.
        if (t.kind == core::tokenize::TokenText::Chunk) {
            if constexpr (R == Result::Spans)
                return new_span_object<core::TokenSpan>(type, StrField::slice_of(source), o[0], o[1]);
            // A text that is one token is its own token text (an exact str).
            if (t.whole) return Ref::borrow(source);
        }
        // Copied tokens, and Chunk tokens in Words mode that are not the whole text, reach here;
        // the ascii flag picks which of the two str builders is used.
        const std::string_view s = t.in(copied);
        Ref text = t.ascii ? str_ascii(s) : str_non_ascii(s);
        // Words stops at the str; Spans wraps that same str as the span's text, with the token's
        // two offsets.
        if constexpr (R == Result::Words) return text;
        else return new_span_object<core::TokenSpan>(type, StrField::of(std::move(text)), o[0], o[1]);
    }
};

// Spans report character offsets, so the builder is asked for Chars; Words never reads offsets,
// hence Unread.
template <Result R>
constexpr Offsets kOffsets = R == Result::Spans ? Offsets::Chars : Offsets::Unread;

// The tokens of one text, a piece at a time; `streams(text)` makes its TokenStream.
template <Result R, class Streams>
Ref token_list(const Haystack& h, Streams&& streams) {
    // One stream per call, drained a piece at a time by the fill callback below, so the whole
    // token list of the text is never held at once.
    TokenStream stream = streams(h.text.s);
    std::string copied;
    const TokenObjects<R> objects;
    return build_list<core::tokenize::TokenText>(
        h,
        [&](Piece& p) {
            // `copied` only serves the piece being filled, so clearing it first keeps it from
            // growing with every piece of a long text.
            copied.clear();
            // Asks for at most kPieceItems tokens; whatever next returns goes back to build_list
            // as the fill's result.
            return stream.next(p, kPieceItems, copied);
        },
        [&](PyObject* source, const Piece& p, size_t i) { return objects(copied, source, p, i); }, Gil::Release,
        kOffsets<R>);
}

// What a group of a batch keeps between pieces: the stream of the text being
// read, and the texts of Copied tokens of the group's piece.
struct BatchState {
    // A group moves from text to text, and emplace replaces the stream in place; `current` is the
    // index of the text the stream reads.
    std::optional<TokenStream> stream;
    // SIZE_MAX matches no text index, so the group's first call always makes a stream.
    size_t current = SIZE_MAX;
    std::string copied;
};

// The tokens of many texts; a piece holds the tokens of many short texts.
template <Result R, class Streams>
Ref token_lists(const std::vector<Haystack>& texts, Streams&& streams) {
    const TokenObjects<R> objects;
    return build_lists<core::tokenize::TokenText, BatchState>(
        texts,
        [&](BatchState& s, size_t k, Piece& p, size_t limit) {
            // Cleared only at the start of a piece: one piece may hold tokens of several short
            // texts, and the tags of the earlier ones still index into `copied`.
            if (p.empty()) s.copied.clear();
            // When the group moves to text k, a fresh stream replaces the old one; later calls for
            // the same k go on reading where the stream stopped.
            if (k != s.current) {
                s.stream.emplace(streams(texts[k].text.s));
                s.current = k;
            }
            // Adds up to `limit` tokens of text k to the piece, appending any copied texts after
            // those already there.
            s.stream->next(p, limit, s.copied);
        },
        [&](const BatchState& s, PyObject* source, const Piece& p, size_t i) {
            // The objects read the group's `copied`, so it must still hold the texts of the piece
            // being converted.
            return objects(s.copied, source, p, i);
        },
        kOffsets<R>);
}

// Whitespace chunks, or the matches of an expression (the default one when null).
auto whitespace(const WordTokenizer& t) {
    // The tokenizer is captured by reference, so it must outlive every stream made from it; in
    // each caller here it lives until the list is built.
    return [&t](std::string_view text) { return TokenStream(text, t); };
}
auto matches(const WordTokenizer& t, const core::regex::Regex* re) {
    // A null `re` selects the default expression; otherwise the caller's unique_ptr owns the
    // Regex, and it lives until the method returns.
    return [&t, re](std::string_view text) { return TokenStream(text, t, re); };
}

// A caller's pattern, compiled anew for the call; none for the default
// expression. A bad pattern raises ValueError with the engine's text alone.
std::unique_ptr<const core::regex::Regex> compile(const std::optional<Text>& pattern) {
    // No pattern gives nullptr, which matches() hands on to the stream as the default expression.
    if (!pattern) return nullptr;
    // Compiled on every call, so a batch call compiles once and shares the Regex across all its
    // texts.
    return std::make_unique<const core::regex::Regex>(pattern->s);
}

// An empty set gives None, not an empty list; otherwise its entries in the set's iteration order,
// which varies because the hashing is seeded per process.
std::optional<std::vector<std::string>> entries(const core::StringSet& set) {
    if (set.empty()) return std::nullopt;
    return std::vector<std::string>(set.begin(), set.end());
}

}  // namespace

VESK_CTOR(tokenizer_ctor, "Tokenizer(lowercase=False, keep_punctuation=False, prefix=0, stopwords=None, index=None)",
          "Configurable word tokenizer with Unicode whitespace, punctuation stripping,\n"
          "prefix truncation, stopword filtering, and span tracking.\n\n"
          "lowercase: lowercase each token (full Unicode mapping).\n"
          "keep_punctuation: keep punctuation at the ends of a chunk instead of stripping it.\n"
          "prefix: when above 0, cut longer tokens to their first `prefix` characters.\n"
          "stopwords: tokens to drop, compared with the normalised token as given.\n"
          "index: when not empty, keep only tokens that are entries of it.",
          [](Options<core::tokenize::WordTokenizerOptions> options) {
              // Options reads the keyword arguments into WordTokenizerOptions, which the tokenizer
              // takes by move.
              return WordTokenizer(std::move(options.value));
          });

// This method and the three after it all split on whitespace; they differ only in Result and in
// building one list or one list per text.
VESK_METHOD(tokenizer_tokenize, "tokenize($self, text)",
            "Tokenize text using whitespace scanning.\n\n"
            "Returns a list of TokenSpan values: the normalised text, and the character\n"
            "offsets of the raw chunk it came from.",
            [](const WordTokenizer& self, Haystack text) { return token_list<Result::Spans>(text, whitespace(self)); });

VESK_METHOD(tokenizer_tokenize_words, "tokenize_words($self, text)",
            "Tokenize and return only the token strings (no spans).",
            [](const WordTokenizer& self, Haystack text) { return token_list<Result::Words>(text, whitespace(self)); });

// token_lists fills each piece with tokens of many texts and returns one list per input text, in
// input order.
VESK_METHOD(tokenizer_tokenize_batch, "tokenize_batch($self, texts)", "Tokenize multiple texts in one call.",
            [](const WordTokenizer& self, std::vector<Haystack> texts) {
                return token_lists<Result::Spans>(texts, whitespace(self));
            });

VESK_METHOD(tokenizer_tokenize_words_batch, "tokenize_words_batch($self, texts)",
            "Tokenize multiple texts and return token strings only.",
            [](const WordTokenizer& self, std::vector<Haystack> texts) {
                return token_lists<Result::Words>(texts, whitespace(self));
            });

// The regex methods take the object exclusively, as their signatures' `WordTokenizer&` says.
VESK_METHOD(tokenizer_tokenize_regex, "tokenize_regex($self, text, pattern=None)",
            "Tokenize using regex pattern matching.\n\n"
            "pattern: an optional regular expression; each match is one chunk. When None,\n"
            "the default non-whitespace pattern is used.",
            [](WordTokenizer& self, Haystack text, std::optional<Text> pattern) {
                // `re` must outlive the list building, because the stream keeps only a pointer to
                // it.
                const auto re = compile(pattern);
                return token_list<Result::Spans>(text, matches(self, re.get()));
            });

VESK_METHOD(tokenizer_tokenize_regex_words, "tokenize_regex_words($self, text, pattern=None)",
            "Tokenize using regex and return only the token strings.",
            [](WordTokenizer& self, Haystack text, std::optional<Text> pattern) {
                const auto re = compile(pattern);
                return token_list<Result::Words>(text, matches(self, re.get()));
            });

VESK_METHOD(tokenizer_tokenize_regex_batch, "tokenize_regex_batch($self, texts, pattern=None)",
            "Tokenize multiple texts with an optional regex pattern.",
            [](WordTokenizer& self, std::vector<Haystack> texts, std::optional<Text> pattern) {
                const auto re = compile(pattern);
                return token_lists<Result::Spans>(texts, matches(self, re.get()));
            });

VESK_METHOD(tokenizer_tokenize_regex_words_batch, "tokenize_regex_words_batch($self, texts, pattern=None)",
            "Tokenize multiple texts with an optional regex pattern and return words only.",
            [](WordTokenizer& self, std::vector<Haystack> texts, std::optional<Text> pattern) {
                const auto re = compile(pattern);
                return token_lists<Result::Words>(texts, matches(self, re.get()));
            });

// The tuple follows the constructor's argument order, so unpickling passes the flags, prefix,
// stopwords and index straight back to Tokenizer(...), with empty sets as None.
VESK_METHOD(tokenizer_getnewargs, "__getnewargs__($self)",
            "Constructor arguments for pickling and copying.\n\n"
            "The two flags, the prefix, and the stopword and index entries (None when empty; in no\n"
            "fixed order).",
            [](const WordTokenizer& t) {
                return std::make_tuple(t.lowercase, t.keep_punctuation, t.prefix, entries(t.stopwords),
                                       entries(t.index));
            });

VESK_FN(tokenize_fn, "tokenize(text, lowercase=False, prefix=0)",
        "Convenience function: tokenize text with default settings.",
        [](Haystack text, Options<core::tokenize::WordTokenizerOptions> options) {
            // A fresh tokenizer is built from the keyword options on every call and lives only
            // until its list is built.
            const WordTokenizer t(std::move(options.value));
            return token_list<Result::Spans>(text, whitespace(t));
        });

VESK_FN(tokenize_batch_fn, "tokenize_batch(texts, lowercase=False, prefix=0)",
        "Convenience function: tokenize many texts with default settings.",
        [](std::vector<Haystack> texts, Options<core::tokenize::WordTokenizerOptions> options) {
            const WordTokenizer t(std::move(options.value));
            return token_lists<Result::Spans>(texts, whitespace(t));
        });

VESK_FN(tokenize_words_fn, "tokenize_words(text, lowercase=False, prefix=0)",
        "Convenience function: tokenize and return just the word strings.",
        [](Haystack text, Options<core::tokenize::WordTokenizerOptions> options) {
            const WordTokenizer t(std::move(options.value));
            return token_list<Result::Words>(text, whitespace(t));
        });

VESK_FN(tokenize_words_batch_fn, "tokenize_words_batch(texts, lowercase=False, prefix=0)",
        "Convenience function: tokenize many texts and return only words.",
        [](std::vector<Haystack> texts, Options<core::tokenize::WordTokenizerOptions> options) {
            const WordTokenizer t(std::move(options.value));
            return token_lists<Result::Words>(texts, whitespace(t));
        });

// The class (built in VESK_CLASS_BUILD below) and the four module functions are added to the
// submodule.
void register_tokenizer(py::Submodule& m) {
    m.cls<WordTokenizer>()
        .fn<tokenize_fn>()
        .fn<tokenize_batch_fn>()
        .fn<tokenize_words_fn>()
        .fn<tokenize_words_batch_fn>();
}

}  // namespace vesk::bind

// The constructor and nine methods: __getnewargs__, the four whitespace methods and the four regex
// methods.
VESK_CLASS_BUILD(vesk::core::tokenize::WordTokenizer, b) {
    using namespace vesk::bind;
    b.ctor<tokenizer_ctor>()
        .method<tokenizer_getnewargs>()
        .method<tokenizer_tokenize>()
        .method<tokenizer_tokenize_words>()
        .method<tokenizer_tokenize_batch>()
        .method<tokenizer_tokenize_words_batch>()
        .method<tokenizer_tokenize_regex>()
        .method<tokenizer_tokenize_regex_words>()
        .method<tokenizer_tokenize_regex_batch>()
        .method<tokenizer_tokenize_regex_words_batch>();
}
