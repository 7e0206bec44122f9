/*
 * Derives fifteen boolean flags of a UTF-8 token in one left-to-right pass, and offers standalone
 * tests for single flags. kind_of sorts each decoded character into one Kind, using ASCII tables
 * or cached character properties. compute_token_properties then folds each character's kind, case,
 * dashes and position into running booleans and sets the flags after the loop. Each standalone
 * test either scans with its own per-character rule or runs the full pass and reads one flag.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/characters.hpp"
#include "core/text/token_properties.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core {

namespace {

namespace u = unicode;

// Every character of a token falls into exactly one of these, tried in order.
enum class Kind : uint8_t { Letter, Digit, Punctuation, Emoji, Symbol, Other };

// The order of the tests decides overlaps beyond ASCII: a punctuation character in the emoji
// ranges counts as Punctuation, and one that is both emoji and symbol counts as Emoji.
inline Kind kind_of(char32_t c) noexcept {
    if (c < 0x80) {
        if (detail::ascii_in(c, CharClass::Letter)) return Kind::Letter;
        if (detail::ascii_in(c, CharClass::Number)) return Kind::Digit;
        // ASCII symbols are punctuation here: no ASCII character is a symbol.
        if (detail::ascii_in(c, CharClass::Punctuation)) return Kind::Punctuation;
        return Kind::Other;
    }
    if (cached_char_property(c, CharClass::Letter)) return Kind::Letter;
    if (cached_char_property(c, CharClass::Number)) return Kind::Digit;
    if (cached_char_property(c, CharClass::Punctuation)) return Kind::Punctuation;
    if (is_emoji_char(c)) return Kind::Emoji;
    if (cached_char_property(c, CharClass::Symbol)) return Kind::Symbol;
    return Kind::Other;
}

inline bool upper(char32_t c) noexcept {
    return c < 0x80 ? c >= 'A' && c <= 'Z' : cached_char_property(c, CharClass::Uppercase);
}

inline bool lower(char32_t c) noexcept {
    return c < 0x80 ? c >= 'a' && c <= 'z' : cached_char_property(c, CharClass::Lowercase);
}

// Beyond ASCII this uses the Alphabetic property, so the abbreviation window can accept characters
// that kind_of does not call letters.
inline bool alphabetic(char32_t c) noexcept {
    return c < 0x80 ? detail::ascii_in(c, CharClass::Letter) : u::has_property(c, u::Prop::Alphabetic);
}

// True when the token is non-empty and every character passes `test`.
template <class Test>
bool every_char(std::string_view s, Test test) noexcept {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();)
        if (!test(next_char(s, i))) return false;
    return true;
}

}  // namespace

// The early returns at 0x2600 and 0x1F1E0 rule out the gaps between ranges: 0x2B50 is true, 0x2B51
// false, 0x1F600 true and 0x1F650 false.
bool is_emoji_char(char32_t c) noexcept {
    if (c < 0x2600) return false;
    if (c <= 0x27BF) return true;  // miscellaneous symbols and dingbats
    if (c == 0x2B50) return true;
    if (c >= 0xFE00 && c <= 0xFE0F) return true;
    if (c < 0x1F1E0) return false;
    return c <= 0x1F1FF || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) ||
           (c >= 0x1F900 && c <= 0x1FAFF);
}

TokenProperties compute_token_properties(std::string_view token) noexcept {
    TokenProperties p;
    // With n at zero and first and last unread, every flag of "" stays false.
    if (token.empty()) return p;

    // The all_ flags start true and are cleared by any character of a disqualifying kind; the has_
    // flags record any occurrence.
    bool all_letters = true, all_digits = true, all_symbolic = true;
    bool has_letter = false, has_upper = false, has_lower = false, has_digit = false;
    bool has_punct = false, has_dash = false, has_emoji = false;
    bool first_upper = false, rest_lower = true, first_digit = false, hyphen = false;
    // Letter, dash, letter windows: whether the previous two characters were
    // a letter (two back) and a dash (one back).
    bool prev_letter = false, prev2_letter = false, prev_dash = false;
    // Abbreviation: full stops, whether every other character is alphabetic,
    // and whether every character before the last one is alphabetic. Only
    // tokens of up to eight characters can be abbreviations.
    size_t n = 0, stops = 0;
    bool others_alphabetic = true, prefix_alphabetic = true, before_last_alphabetic = true;
    char32_t first = 0, last = 0;

    // n counts characters, not bytes, and grows after the body, so inside it n is the index of the
    // current character.
    for (size_t i = 0; i < token.size(); ++n) {
        const char32_t c = next_char(token, i);
        const Kind k = kind_of(c);
        if (n == 0) {
            first = c;
            first_digit = k == Kind::Digit;
        }
        last = c;
        const bool is_dash = is_token_dash_char(c);
        switch (k) {
            case Kind::Letter: {
                has_letter = true;
                const bool up = upper(c), lo = lower(c);
                has_upper |= up;
                has_lower |= lo;
                // Only letters after the first clear rest_lower, but title case also needs
                // all_letters, so every later character must be lowercase.
                if (n == 0) first_upper = up;
                else rest_lower &= lo;
                all_digits = all_symbolic = false;
                break;
            }
            case Kind::Digit:
                has_digit = true;
                all_letters = all_symbolic = false;
                break;
            case Kind::Punctuation:
                has_punct = true;
                // has_dash counts a dash only when kind_of calls it punctuation; the hyphen window
                // below uses is_dash whatever the kind.
                has_dash |= is_dash;
                all_letters = all_digits = all_symbolic = false;
                break;
            case Kind::Emoji:
                has_emoji = true;
                all_letters = all_digits = false;
                break;
            // Only Symbol and Emoji keep all_symbolic, and ASCII never yields them, so a symbolic
            // word has no ASCII characters.
            case Kind::Symbol: all_letters = all_digits = false; break;
            case Kind::Other: all_letters = all_digits = all_symbolic = false; break;
        }
        const bool is_letter = k == Kind::Letter;
        // For "e-mail", at 'm' the dash is one back and 'e' two back, so hyphen becomes true; the
        // window shifts only after this test.
        hyphen |= is_letter && prev_dash && prev2_letter;
        prev2_letter = prev_letter;
        prev_letter = is_letter;
        prev_dash = is_dash;
        // The abbreviation test needs n <= 8, so a candidate is always fully covered. Because
        // before_last_alphabetic takes the prefix before this character is added, after the loop
        // it covers every character but the last.
        if (n < 8) {
            const bool alpha = is_letter || alphabetic(c);
            before_last_alphabetic = prefix_alphabetic;
            prefix_alphabetic &= alpha;
            if (c == '.') ++stops;
            else others_alphabetic &= alpha;
        }
    }

    p.is_letter_word = all_letters;
    p.is_uppercase_word = all_letters && has_upper && !has_lower;
    p.is_lowercase_word = all_letters && has_lower && !has_upper;
    p.is_title_case_word = n >= 2 && all_letters && first_upper && rest_lower;
    // "Hello" is title case only; "McDonald" and "hELLO" are mixed.
    p.is_mixed_case_word = all_letters && has_upper && has_lower && !p.is_title_case_word;
    p.is_numeric_word = all_digits;
    // Only punctuation blocks this, not symbols or emoji: "abc123" qualifies, "a1-b" does not.
    p.is_alphanumeric_word = has_letter && has_digit && !has_punct;
    p.starts_with_digit = first_digit;
    p.has_punctuation = has_punct;
    p.has_dash = has_dash;
    p.is_hyphenated = has_dash && n >= 3 && hyphen;
    // "A" passes the first branch. "U.S." has 2 stops against 2 alphabetic others. "Dr." has 1
    // stop against 2, so it falls to n < 6 with "Dr" alphabetic and passes. "hello." fails n < 6.
    if (n == 1 && upper(first)) {
        p.is_abbreviation = true;
    } else if (n <= 8 && last == '.') {
        if (n >= 3 && stops >= n - stops && others_alphabetic) p.is_abbreviation = true;
        else p.is_abbreviation = n < 6 && before_last_alphabetic;
    }
    p.has_emoji = has_emoji;
    p.is_symbolic_word = all_symbolic;
    p.ends_with_terminal = last == '.' || last == '!' || last == '?';
    return p;
}

bool is_letter_word(std::string_view token) noexcept {
    return every_char(token, [](char32_t c) { return is_letter_char(c); });
}

bool is_uppercase_word(std::string_view token) noexcept {
    return every_char(token, [](char32_t c) { return is_letter_char(c) && upper(c); });
}

bool is_lowercase_word(std::string_view token) noexcept {
    return every_char(token, [](char32_t c) { return is_letter_char(c) && lower(c); });
}

// "A" passes here although the flag needs two characters; a first character without case, such as
// a digit, fails.
bool is_title_case_word(std::string_view token) noexcept {
    if (token.empty()) return false;
    size_t i = 0;
    if (!upper(next_char(token, i))) return false;
    while (i < token.size())
        if (!lower(next_char(token, i))) return false;
    return true;
}

bool is_numeric_word(std::string_view token) noexcept {
    return every_char(token, [](char32_t c) { return is_number_char(c); });
}

bool is_alphanumeric_word(std::string_view token) noexcept {
    return compute_token_properties(token).is_alphanumeric_word;
}

bool is_abbreviation(std::string_view token) noexcept { return compute_token_properties(token).is_abbreviation; }

bool has_emoji(std::string_view token) noexcept {
    for (size_t i = 0; i < token.size();)
        if (is_emoji_char(next_char(token, i))) return true;
    return false;
}

}  // namespace vesk::core
