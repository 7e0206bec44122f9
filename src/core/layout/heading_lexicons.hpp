// Heading phrases and hierarchy keywords.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout/keywords.hpp"

namespace vesk::core::layout {

// Phrases that, as a whole line, look like a section title.
class HeadingLexicon {
  public:
    explicit HeadingLexicon(KeywordSet phrases) : phrases_(std::move(phrases)) {}
    // Whether the (normalised) line is exactly one phrase; never for "".
    bool is_phrase(std::string_view line) const;

  private:
    KeywordSet phrases_;
};

HeadingLexicon build_heading_lexicon(std::span<const std::string_view> phrases);
HeadingLexicon build_heading_lexicon(std::span<const std::string> phrases);

struct HierarchyKeyword {
    std::string_view keyword;
    uint8_t depth = 0;  // 1 = shallowest
};

// Keywords that open a structural unit of a known depth.
class HierarchyLexicon {
  public:
    HierarchyLexicon(KeywordSet keywords, std::vector<uint8_t> depths)
        : keywords_(std::move(keywords)), depths_(std::move(depths)) {}

  private:
    friend std::optional<uint8_t> match_hierarchy_keyword(const HierarchyLexicon&, std::string_view);
    KeywordSet keywords_;
    std::vector<uint8_t> depths_;  // by keyword index
};

HierarchyLexicon build_hierarchy_lexicon(std::span<const HierarchyKeyword> entries);
HierarchyLexicon build_hierarchy_lexicon(std::span<const std::pair<std::string, uint8_t>> entries);

// The depth of the keyword that opens the (stripped) line, when the longest
// keyword there is followed by the end, a White_Space character or one of
// , . : ; - a shorter keyword that would end at such a boundary is not tried.
std::optional<uint8_t> match_hierarchy_keyword(const HierarchyLexicon& lexicon, std::string_view line);

// The built-in lexicons by name, each built once per process on its first
// request; null for an unknown name.
const HeadingLexicon* builtin_heading_lexicon(std::string_view name);
const HierarchyLexicon* builtin_hierarchy_lexicon(std::string_view name);

}  // namespace vesk::core::layout
