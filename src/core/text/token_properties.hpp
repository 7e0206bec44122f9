// Fifteen boolean properties of one token string, and the single-property
// tests of the `token_properties` submodule.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vesk::core {

struct TokenProperties {
    bool is_letter_word = false;
    bool is_uppercase_word = false;
    bool is_lowercase_word = false;
    bool is_mixed_case_word = false;
    bool is_title_case_word = false;
    bool is_numeric_word = false;
    bool is_alphanumeric_word = false;
    bool starts_with_digit = false;
    bool has_punctuation = false;
    bool has_dash = false;
    bool is_hyphenated = false;
    bool is_abbreviation = false;
    bool has_emoji = false;
    bool is_symbolic_word = false;
    bool ends_with_terminal = false;

    static constexpr size_t kCount = 15;
    // The flags in their fixed order, the order of kTokenPropertyNames.
    std::array<bool, kCount> flags() const noexcept {
        return {is_letter_word,  is_uppercase_word,    is_lowercase_word, is_mixed_case_word, is_title_case_word,
                is_numeric_word, is_alphanumeric_word, starts_with_digit, has_punctuation,    has_dash,
                is_hyphenated,   is_abbreviation,      has_emoji,         is_symbolic_word,   ends_with_terminal};
    }
};

inline constexpr std::array<std::string_view, TokenProperties::kCount> kTokenPropertyNames = {
    "is_letter_word",  "is_uppercase_word",    "is_lowercase_word", "is_mixed_case_word", "is_title_case_word",
    "is_numeric_word", "is_alphanumeric_word", "starts_with_digit", "has_punctuation",    "has_dash",
    "is_hyphenated",   "is_abbreviation",      "has_emoji",         "is_symbolic_word",   "ends_with_terminal",
};

// All fifteen flags of a UTF-8 token in one pass; every flag is false for "".
TokenProperties compute_token_properties(std::string_view token) noexcept;

// The emoji set of the token properties (fixed code-point ranges).
bool is_emoji_char(char32_t ch) noexcept;

// Single-property tests. Four of them differ from the flag of the same name:
// is_uppercase_word and is_lowercase_word require every character (not just
// some letter) to have the case; is_title_case_word has no letter test and no
// minimum length; has_emoji looks at every character, whatever its class.
bool is_letter_word(std::string_view token) noexcept;
bool is_uppercase_word(std::string_view token) noexcept;
bool is_lowercase_word(std::string_view token) noexcept;
bool is_title_case_word(std::string_view token) noexcept;
bool is_numeric_word(std::string_view token) noexcept;
bool is_alphanumeric_word(std::string_view token) noexcept;
bool is_abbreviation(std::string_view token) noexcept;
bool has_emoji(std::string_view token) noexcept;

}  // namespace vesk::core
