/*
 * Counts the readability features of a text in one pass over its word tokens. Each token's shape
 * gives its letters, digits, title case and hyphenation. Its folded form gives its syllables, from
 * the syllable map or the heuristic. Its position (sentence start, paragraph start or
 * mid-sentence) decides whether a title-case word is taken as a proper noun. A token's position
 * depends on whether the raw chunk of the previous token ended with a sentence terminal, so tokens
 * must be visited in order, and tokens that are not words still feed that state.
 */
#include "core/metrics/readability.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/metrics/syllables.hpp"
#include "core/text/case.hpp"
#include "core/text/characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::metrics {

namespace {

namespace u = unicode;

// Below U+0080 only A-Z and a-z are letters; above it, the Unicode Alphabetic property decides.
bool is_shape_letter(char32_t c) noexcept {
    return c < 0x80 ? is_ascii_alpha(c) : u::has_property(c, u::Prop::Alphabetic);
}

bool is_shape_digit(char32_t c) noexcept { return c < 0x80 ? is_ascii_digit(c) : is_number_char(c); }

// The hyphens that join the parts of a compound word.
constexpr bool is_compound_hyphen(char32_t c) noexcept { return c == '-' || (c >= 0x2010 && c <= 0x2014); }

// Characters that may close a sentence after its terminal: quotes and brackets.
constexpr bool is_closing(char32_t c) noexcept {
    switch (c) {
        case '"':
        case '\'':
        case ')':
        case ']':
        case '}':
        case 0x00BB:
        case 0x2019:
        case 0x201D:
        case 0x203A: return true;
        default: return false;
    }
}

// Whether the gap between two tokens holds two line breaks (LF, U+2028,
// U+2029; a CR is none).
bool holds_two_line_breaks(std::string_view gap) noexcept {
    // Breaks need not be adjacent: any two in the gap count, so "\n \n" and "\n\r\n" both hold
    // two. U+2028 and U+2029 are matched as their UTF-8 bytes E2 80 A8 and E2 80 A9.
    int breaks = 0;
    for (size_t i = 0; i < gap.size(); ++i) {
        const auto b = static_cast<unsigned char>(gap[i]);
        const bool line_break = b == '\n' || (b == 0xE2 && i + 2 < gap.size() && gap[i + 1] == '\x80' &&
                                              (gap[i + 2] == '\xA8' || gap[i + 2] == '\xA9'));
        if (line_break && ++breaks == 2) return true;
    }
    return false;
}

// Only Mid lets a title-case word count as a proper noun.
enum class Position : uint8_t { SentenceStart, ParagraphStart, Mid };

// The syllables of a folded word: the map's count when a map is given, the
// word holds no space and no "#" and the map has it; the heuristic's otherwise.
uint32_t folded_syllables(std::string_view folded, const SyllableMap* map) {
    // A '#' in the fold marks a letter the fold could not reduce to a-z, and a space marks a
    // non-letter, so such folds skip the map and go straight to the heuristic.
    if (map && folded.find_first_of(" #") == std::string_view::npos)
        if (const auto n = mapped_syllables(*map, folded)) return *n;
    return count_syllables(folded);
}

// A three-syllable word stays complex unless the cut of its -es, -ed or -ing
// leaves fewer than three syllables.
bool complex_after_suffix_cut(std::string_view folded, const SyllableMap* map) {
    // Without a map, "created" is 3 syllables; cutting "ed" leaves "creat", whose single vowel
    // group gives 1, so it is no longer complex. A four-byte fold ending in "ing" is left uncut
    // and stays complex, while "es" and "ed" are cut at any length.
    size_t cut = 0;
    if (folded.ends_with("es") || folded.ends_with("ed")) cut = 2;
    else if (folded.size() == 4) cut = 0;
    else if (folded.ends_with("ing")) cut = 3;
    if (cut == 0) return true;
    return folded_syllables(folded.substr(0, folded.size() - cut), map) >= 3;
}

std::string_view trim_spaces(std::string_view s) noexcept {
    const size_t first = s.find_first_not_of(' ');
    // An empty or all-space view gives an empty view.
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

}  // namespace

WordShape scan_word_shape(std::string_view token) noexcept {
    WordShape w;
    bool first_upper = false, some_lower = false, later_upper = false;
    bool prev_letter = false, prev_hyphen_after_letter = false;
    // The compound flag needs letter, one hyphen, letter with nothing between, because
    // prev_hyphen_after_letter lives for one character only: "a--b" and "a-1b" are not compounds.
    for (size_t i = 0; i < token.size();) {
        const auto b = static_cast<unsigned char>(token[i]);
        // ASCII bytes are taken directly; other bytes are decoded by next_char, which moves i past
        // the whole sequence.
        const char32_t c = b < 0x80 ? (++i, b) : next_char(token, i);
        if (is_shape_letter(c)) {
            const bool upper = is_uppercase_char(c);
            if (w.letters == 0) first_upper = upper;
            else later_upper |= upper;
            some_lower |= is_lowercase_char(c);
            ++w.letters;
            if (prev_hyphen_after_letter) w.compound = true;
            prev_hyphen_after_letter = false;
            prev_letter = true;
            continue;
        }
        // Any non-letter, digit or not, breaks the letter run that the compound rule needs.
        if (is_shape_digit(c)) ++w.digits;
        prev_hyphen_after_letter = prev_letter && is_compound_hyphen(c);
        prev_letter = false;
    }
    // Only letters count here: "Paris" is title case, "iPad" fails on its first letter, "USA" has
    // no lowercase letter, and "McDonald" has a later uppercase one.
    w.title_case = w.letters >= 2 && first_upper && some_lower && !later_upper;
    return w;
}

bool ends_with_sentence_terminal(std::string_view raw) noexcept {
    // The first character other than a closing quote or bracket decides, so "end.)" ends a
    // sentence; an empty or all-closing chunk does not.
    for (size_t i = raw.size(); i > 0;) {
        const char32_t c = prev_char(raw, i);
        if (is_closing(c)) continue;
        return c == '.' || c == '!' || c == '?' || c == 0x2026;
    }
    return false;
}

TextCounts analyze_readability(std::string_view text, const ReadabilityOptions& options,
                               const SyllableMap* syllable_map, std::optional<WordLookup> lexicon) {
    TextCounts counts;
    // Set only with a lexicon, so without one the count stays empty rather than 0.
    if (lexicon) counts.unfamiliar_words = 0;
    const tokenize::WordTokenizer tokenizer;
    tokenize::TokenStream stream(text, tokenizer);
    tokenize::TokenView token;
    std::string folded;
    folded.reserve(32);
    // Before the first token the previous one counts as having ended a sentence.
    bool after_terminal = true;
    uint64_t previous_end = 0;
    while (stream.next(token)) {
        // The gap is read only when the previous token did not end a sentence, so a sentence start
        // wins over a paragraph start.
        const Position position = after_terminal ? Position::SentenceStart
                                  : holds_two_line_breaks(text.substr(previous_end, token.start - previous_end))
                                      ? Position::ParagraphStart
                                      : Position::Mid;
        // A token that is no word still decides the position of the next.
        after_terminal = ends_with_sentence_terminal(text.substr(token.start, token.end - token.start));
        // Updated before the word check, so a skipped token also marks where the next gap begins.
        previous_end = token.end;
        const WordShape shape = scan_word_shape(token.text);
        const uint64_t alnum = shape.letters + shape.digits;
        // Pure punctuation tokens stop here, after they have already set the position state.
        if (alnum == 0) continue;

        counts.words += 1;
        counts.letters += shape.letters;
        counts.letters_and_digits += alnum;
        // "reading" (7) counts as long; "simple" (6) does not.
        if (alnum > 6) counts.long_words += 1;

        fold_for_syllables(token.text, folded);
        const uint32_t syllables = folded_syllables(folded, syllable_map);
        counts.syllables += syllables;
        // A title-case word at a sentence or paragraph start is not taken as a proper noun.
        const bool proper_inside_sentence = position == Position::Mid && shape.title_case;
        if (syllables >= 3) {
            counts.polysyllable_words += 1;
            // Each exclusion applies only with its option on; the suffix cut is tried only for
            // exactly three syllables and a fold of at least four bytes.
            bool complex = !((shape.compound && options.fog_exclude_compounds) ||
                             (proper_inside_sentence && options.fog_exclude_proper_nouns));
            if (complex && syllables == 3 && options.fog_exclude_suffixes && folded.size() >= 4)
                complex = complex_after_suffix_cut(folded, syllable_map);
            if (complex) counts.fog_complex_words += 1;
        }
        // The lexicon sees the fold with outer spaces trimmed, so digits and punctuation at a
        // word's ends do not hide it. Tokens with no letters and mid-sentence proper nouns are
        // never unfamiliar.
        if (lexicon && shape.letters > 0 && !proper_inside_sentence && !(*lexicon)(trim_spaces(folded)))
            *counts.unfamiliar_words += 1;
    }
    return counts;
}

uint32_t word_syllables(std::string_view word, const SyllableMap* syllable_map) {
    // An empty word is 0 here, while count_syllables would give at least 1.
    if (word.empty()) return 0;
    std::string buffer;  // most words fit in its inline storage
    // Unlike folded_syllables, the map is tried with the full lowercase of the raw word, with no
    // check for spaces or '#'; the heuristic then runs on the fold.
    if (syllable_map) {
        to_lower_full(word, buffer);
        if (const auto n = mapped_syllables(*syllable_map, buffer)) return *n;
    }
    fold_for_syllables(word, buffer);
    return count_syllables(buffer);
}

}  // namespace vesk::core::metrics
