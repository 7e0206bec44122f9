// Code-point sets for regular-expression classes: sorted, disjoint,
// non-adjacent inclusive ranges, with the set algebra bracket classes need and
// the case-insensitive closure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/unicode/unicode.hpp"

namespace vesk::core::regex {

using unicode::Range;
using CharSet = unicode::RangeSet;

// Sorts and merges overlapping or adjacent ranges in place.
void canonicalize(CharSet& s);
// In-place union of a canonical set with another canonical set.
void union_into(CharSet& a, const CharSet& b);
CharSet intersect(const CharSet& a, const CharSet& b);
CharSet subtract(const CharSet& a, const CharSet& b);
CharSet sym_diff(const CharSet& a, const CharSet& b);
CharSet complement(const CharSet& a);
bool contains(const CharSet& s, char32_t cp) noexcept;
// Adds every code point that is equal under simple case folding to a member.
void close_over_case(CharSet& s);
// True when the set holds anything at or above U+0080.
bool has_non_ascii(const CharSet& s) noexcept;

// The Unicode Perl classes of the dialect, built once on first use.
const CharSet& word_set();   // Alphabetic, marks, Nd, Pc, Join_Control
const CharSet& digit_set();  // Nd
const CharSet& space_set();  // White_Space

// Whether cp is in the Unicode \w class (word_set()), fast for ASCII. Not the
// word character of literal matching (core::is_word_char), which differs.
bool is_regex_word_char(char32_t cp) noexcept;

}  // namespace vesk::core::regex
