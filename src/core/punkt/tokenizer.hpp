// The sentence tokenizer: a shared parameter set and a balance, and the
// sentences, spans and paragraphs it makes of a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/punkt/parameters.hpp"
#include "core/punkt/tokens.hpp"

namespace vesk::core::punkt {

// A sentence tokenizer: a shared, immutable parameter set and the stored
// precision/recall balance, from 0.0 (break readily: recall) to 1.0 (break
// only on strong evidence: precision), or NaN. Every function below only reads
// it, so any number of threads may use one tokenizer at once.
struct SentenceTokenizer {
    SharedParameters params;
    double balance = 0.5;

    // A tokenizer over `params` with balance 0.5.
    explicit SentenceTokenizer(SharedParameters params) : params(std::move(params)) {}

    // A tokenizer over the embedded default model (embedded_model(): decoded
    // once per process, shared).
    static SentenceTokenizer default_embedded();
};

// Balances are clamped, never refused: below 0 gives 0, above 1 gives 1, NaN
// stays NaN.
inline double clamp_balance(double b) noexcept { return b < 0.0 ? 0.0 : b > 1.0 ? 1.0 : b; }

// Strings laid end to end in one buffer: string i is chars[ends[i-1], ends[i])
// (from 0 for the first). A long text's sentences cost two allocations, not
// one each.
struct StringList {
    std::string chars;
    std::vector<size_t> ends;

    size_t size() const noexcept { return ends.size(); }
    bool empty() const noexcept { return ends.empty(); }
    std::string_view operator[](size_t i) const noexcept {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(chars).substr(begin, ends[i] - begin);
    }
    void push_back(std::string_view s) {
        chars += s;
        ends.push_back(chars.size());
    }
    bool operator==(const StringList&) const = default;
};

// Paragraphs as lists of sentences: paragraph j holds the sentences
// [ends[j-1], ends[j]) (from 0 for the first) of `sentences`.
struct ParagraphList {
    StringList sentences;
    std::vector<size_t> ends;

    size_t size() const noexcept { return ends.size(); }
    size_t first_sentence(size_t j) const noexcept { return j == 0 ? 0 : ends[j - 1]; }
    bool operator==(const ParagraphList&) const = default;
};

// A byte range [start, end) of a text.
struct ByteSpan {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const ByteSpan&) const = default;
};

// Decides every token in text order: a token with `ellipsis` never breaks
// without a decision; each other one gets decide_break with the next token as
// annotated (none for the last).
void mark_breaks(const Parameters& params, std::vector<Token>& tokens, double balance);

// The sentences of decided tokens: the texts of each sentence joined by one
// space, so no sentence is empty and any whitespace inside one, line feeds
// included, becomes one space.
StringList sentences(const std::vector<Token>& tokens);

// The sentences of a text at `balance` (tokenize uses the stored one). An
// empty or all-whitespace text has none.
StringList tokenize_with_balance(const SentenceTokenizer& tokenizer, std::string_view text, double balance);
StringList tokenize(const SentenceTokenizer& tokenizer, std::string_view text);

// tokenize(...).size(), without building the sentences.
size_t count_sentences(const SentenceTokenizer& tokenizer, std::string_view text);

// The byte spans of the sentences in text order: the first starts at byte 0
// (leading whitespace included), every later one at its first token; a span
// closed by a break ends right after the break token, and an unfinished last
// sentence runs to the end of the text (trailing whitespace included). The
// whitespace between two sentences lies outside both. No tokens, no spans.
std::vector<ByteSpan> sentence_spans(const SentenceTokenizer& tokenizer, std::string_view text, double balance);

// Sentences grouped into paragraphs: a paragraph ends at a sentence break
// followed by a blank line, or before a token that starts a paragraph. A blank
// line after a token that does not break separates nothing.
ParagraphList paragraphs(const SentenceTokenizer& tokenizer, std::string_view text, double balance);

// The paragraphs, each one string of its sentences joined by one space.
StringList paragraphs_flat(const SentenceTokenizer& tokenizer, std::string_view text, double balance);

}  // namespace vesk::core::punkt
