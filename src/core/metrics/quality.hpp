// Raw text-quality statistics: character classes with line and paragraph
// counts and the character entropy of a text, token statistics of a word
// list, both for a text with an optional lexicon, and the Shannon entropy of
// frequency counts. No score is computed here.
//
// Every entropy is -sum(p * log2(p)) in bits, p = count / total in double
// precision, its terms added in a fixed order: characters by increasing code
// point, tokens in the order of their first occurrence, counts in list order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/metrics/word_lookup.hpp"

namespace vesk::core::metrics {

// The native state of PyCharClassCounts.
struct CharClassCounts {
    uint64_t total_chars = 0;
    uint64_t whitespace = 0;
    uint64_t alpha = 0;
    uint64_t digit = 0;
    uint64_t alphanumeric = 0;  // alpha + digit
    uint64_t upper = 0;
    uint64_t lower = 0;
    uint64_t punct = 0;
    uint64_t symbol = 0;
    uint64_t non_ascii = 0;        // characters from U+0080 on
    uint64_t newline = 0;          // line breaks (LF, U+2028, U+2029) and CRs
    uint64_t line_count = 0;       // 1 + line breaks; 0 for ""
    uint64_t paragraph_count = 0;  // 1 + runs of 2+ line breaks (CRs inside a run allowed); 0 for ""
    double char_entropy = 0;
};
VESK_FIELDS(CharClassCounts, total_chars, whitespace, alpha, digit, alphanumeric, upper, lower, punct, symbol,
            non_ascii, newline, line_count, paragraph_count, char_entropy)

// The native state of PyWordStats.
struct WordStats {
    uint64_t num_words = 0;
    uint64_t unique_words = 0;      // distinct tokens, by exact string equality
    uint64_t total_word_chars = 0;  // code points of all tokens
    uint64_t max_freq = 0;          // occurrences of the most frequent token
    double token_entropy = 0;
    uint64_t alphabetic_tokens = 0;  // letter words (token properties)
    uint64_t in_lexicon = 0;         // letter words the lexicon holds
    uint64_t format_tokens = 0;      // neither letter, numeric, alphanumeric, hyphenated words nor abbreviations
};
VESK_FIELDS(WordStats, num_words, unique_words, total_word_chars, max_freq, token_entropy, alphabetic_tokens,
            in_lexicon, format_tokens)

// The native state of PyQualityRaw.
struct QualityRaw {
    WordStats words;
    CharClassCounts chars;
};
VESK_FIELDS(QualityRaw, words, chars)

CharClassCounts count_char_classes(std::string_view text);

// The statistics of a token list as given (no normalising); in_lexicon 0.
WordStats compute_word_stats(const std::vector<std::string_view>& tokens);

// The character counts of the text and the statistics of its tokens (the
// default word tokenizer). With a lexicon, a letter word counts in
// in_lexicon when the lexicon holds it, or, when it has an uppercase
// character, its whole-string lowercase.
QualityRaw analyze_quality(std::string_view text, std::optional<WordLookup> lexicon);

// The Shannon entropy of frequency counts, zero counts skipped; 0 for no
// counts or a zero total. The total is summed in 128 bits.
double count_entropy(const std::vector<uint64_t>& counts) noexcept;

}  // namespace vesk::core::metrics
