// Raw readability counts of a text: words, letters, syllables, polysyllabic
// words, the complex words of the fog index, long words and, against a
// lexicon, unfamiliar words. No formula is computed here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/fields.hpp"
#include "core/metrics/syllable_map.hpp"
#include "core/metrics/word_lookup.hpp"

namespace vesk::core::metrics {

// The native state of the Python class TextCounts.
struct TextCounts {
    uint64_t words = 0;               // tokens with at least one letter or digit
    uint64_t letters = 0;             // letters of all words
    uint64_t letters_and_digits = 0;  // letters and digits of all words
    uint64_t syllables = 0;
    uint64_t polysyllable_words = 0;           // words of three or more syllables
    uint64_t fog_complex_words = 0;            // polysyllabic words left by the fog exclusions
    uint64_t long_words = 0;                   // words of more than 6 letters and digits
    std::optional<uint64_t> unfamiliar_words;  // words the lexicon lacks; none without a lexicon
};
VESK_FIELDS(TextCounts, words, letters, letters_and_digits, syllables, polysyllable_words, fog_complex_words,
            long_words, unfamiliar_words)

// The three exclusions of the fog index's complex words.
struct ReadabilityOptions {
    bool fog_exclude_suffixes = true;      // a 3-syllable word whose -es, -ed or -ing makes the third syllable
    bool fog_exclude_proper_nouns = true;  // title-case words inside a sentence
    bool fog_exclude_compounds = true;     // hyphenated compounds
};
VESK_FIELDS(ReadabilityOptions, fog_exclude_suffixes, fog_exclude_proper_nouns, fog_exclude_compounds)

// The letters and digits of a token and two features of its shape.
struct WordShape {
    uint64_t letters = 0;     // ASCII letters and Alphabetic characters
    uint64_t digits = 0;      // ASCII digits and characters of Nd, Nl, No
    bool title_case = false;  // 2+ letters, the first uppercase, a lowercase one, no later uppercase
    bool compound = false;    // a letter, a hyphen ("-", U+2010-U+2014), a letter
};

WordShape scan_word_shape(std::string_view token) noexcept;

// Whether a token's raw chunk ends a sentence: its last character other than
// closing quotes and brackets is ".", "!", "?" or U+2026.
bool ends_with_sentence_terminal(std::string_view raw) noexcept;

// One pass over the text's tokens (the default word tokenizer). Syllables
// come from `syllable_map` when it holds the folded word, from the heuristic
// otherwise; `unfamiliar_words` is counted only with a lexicon.
TextCounts analyze_readability(std::string_view text, const ReadabilityOptions& options,
                               const SyllableMap* syllable_map, std::optional<WordLookup> lexicon);

// The syllables of one word: 0 for "", else the map's count for the
// lower-cased word when it holds it, else the heuristic's count of the word.
uint32_t word_syllables(std::string_view word, const SyllableMap* syllable_map);

}  // namespace vesk::core::metrics
