// Segments of a text by granularity: lines, sentences, paragraphs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/punkt/tokenizer.hpp"

namespace vesk::core::punkt {

// A piece of a text: byte offsets on character boundaries, end exclusive.
// Lists of segments are in text order and never overlap.
struct Segment {
    size_t start = 0;
    size_t end = 0;
    double confidence = 0;  // 1.0 for lines, 0.9 for sentences and paragraphs
    bool operator==(const Segment&) const = default;
};

inline constexpr double kLineConfidence = 1.0;
inline constexpr double kSentenceConfidence = 0.9;

// The units segment_by_granularity cuts a text into.
enum class Granularity : uint8_t {
    Sentence = 0,
    Paragraph = 1,
    Line = 2,
    ParagraphSimple = 3,
};

// The names callers give them, by value number.
inline constexpr std::array<std::string_view, 4> kGranularityNames = {"sentence", "paragraph", "line",
                                                                      "paragraph_simple"};

// Lines ended by LF, CR LF (one terminator) or a lone CR, without their
// terminators. Two terminators in a row give an empty line between them; a
// text that ends with a terminator has no empty last line.
std::vector<Segment> segment_lines(std::string_view text);

// The tokenizer's sentence spans at its stored balance.
std::vector<Segment> segment_sentences(std::string_view text, const SentenceTokenizer& tokenizer);

// Consecutive sentences (at the tokenizer's stored balance) joined into one
// paragraph until the gap between two holds at least two line feeds (carriage
// returns do not count); a paragraph runs from its first sentence's start to
// its last sentence's end. A text without sentences gives nothing.
std::vector<Segment> segment_paragraphs(std::string_view text, const SentenceTokenizer& tokenizer);

// Runs of non-blank lines separated by one or more blank lines, without
// looking at sentences: each from its first line's first byte (indentation
// kept) to its last non-whitespace character.
std::vector<Segment> segment_paragraphs_simple(std::string_view text);

// The rule of a granularity. Sentences and paragraphs use `tokenizer`,
// or without one a tokenizer over the embedded default model made for this
// call; lines and simple paragraphs never use one.
std::vector<Segment> segment_by_granularity(std::string_view text, Granularity granularity,
                                            const SentenceTokenizer* tokenizer);

}  // namespace vesk::core::punkt
