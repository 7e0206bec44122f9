// The built-in tables, exactly as they are matched (NFC; accented keywords
// spelled in each case that must match, since only ASCII letters fold).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/layout/enumerator.hpp"
#include "core/layout/heading_lexicons.hpp"

namespace vesk::core::layout {

// A named list of entries: one built-in lexicon, or one language's caption
// prefixes.
template <class Entry>
struct NamedTable {
    std::string_view name;
    std::span<const Entry> entries;
};

// The six enumerator keyword lexicons, by choice number 0-5: one for each
// choice before the Markdown ATX mode.
using EnumeratorTable = NamedTable<EnumeratorKeyword>;
inline constexpr size_t kEnumeratorTableCount = static_cast<size_t>(EnumeratorLexiconChoice::MarkdownAtx);
std::span<const EnumeratorTable> enumerator_tables() noexcept;

// Heading phrases, lower case.
using HeadingTable = NamedTable<std::string_view>;
inline constexpr size_t kHeadingTableCount = 8;
std::span<const HeadingTable> heading_tables() noexcept;

using HierarchyTable = NamedTable<HierarchyKeyword>;
inline constexpr size_t kHierarchyTableCount = 6;
std::span<const HierarchyTable> hierarchy_tables() noexcept;

// Caption prefixes by language, in the order that decides the language when
// prefixes of several languages match. Each prefix is lower case and ends
// with one space.
using CaptionLanguage = NamedTable<std::string_view>;
std::span<const CaptionLanguage> caption_lexicon() noexcept;

// The language of the first caption prefix, languages and their prefixes
// taken in order, that the (case-folded) text starts with.
std::optional<std::string_view> caption_language(std::string_view text) noexcept;

// The substrings that mark a definition, each with its surrounding spaces.
std::span<const std::string_view> default_definition_verbs() noexcept;

// The bracket pairs of a form-field placeholder ('<name>', '[date]').
struct BracketPair {
    char32_t open = 0;
    char32_t close = 0;
};
std::span<const BracketPair> default_form_field_brackets() noexcept;

}  // namespace vesk::core::layout
