// English syllable estimates for single words. A word is folded to a small
// ASCII alphabet, the folded word is cut into runs at spaces and apostrophes,
// and each run is counted by a table of exceptions or by vowel groups with
// hiatus and ending corrections. Pure and allocation-free apart from the
// caller's folding buffer, which is cleared per word and reused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::core::metrics {

// Folds a word into `out` (cleared first): a-z stand for themselves, "'" for
// an apostrophe (U+0027 or U+2019), the common accented vowels for their
// base vowel (é for "a"; ë and ï for "#e" and "#i", so that they start a
// vowel group of their own), any other alphabetic character for "#" and
// every other character for a space. Uppercase characters are lowered first.
void fold_for_syllables(std::string_view word, std::string& out);

// Appends the folded byte(s) of one lower-case character.
void fold_syllable_char(char32_t ch, std::string& out);

// The syllables of one run (a-z and "#" only): 0 for an empty run; a run
// shorter than four bytes may count 0, a longer one counts at least 1.
uint32_t count_run_syllables(std::string_view run) noexcept;

// The syllables of a folded word: the sum over its runs, with a possessive
// correction ("boss's", "prince's"); at least 1, also for an empty word.
uint32_t count_syllables(std::string_view folded) noexcept;

// The exception table's count for a run, or -1 when the run is not in it.
int exception_syllables(std::string_view run) noexcept;

}  // namespace vesk::core::metrics
