// A canonical form of a text for comparing lines (recurring headers, heading
// keywords), with the way back: for every output character, the offset of the
// input character that produced it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/layout/line_records.hpp"

namespace vesk::core::layout {

struct NormalizeOptions {
    bool collapse_whitespace = false;      // every run of white space becomes one U+0020
    bool fold_case = false;                // each character by its own full lowercase mapping
    bool normalize_unicode_punct = false;  // typographic characters to ASCII, or dropped
    bool strip_enumerator_prefix = false;  // not available: requesting it is an error
    bool strip_punctuation = false;        // the 32 ASCII punctuation characters dropped
};
VESK_FIELDS(NormalizeOptions, collapse_whitespace, fold_case, normalize_unicode_punct, strip_enumerator_prefix,
            strip_punctuation)

// The canonical form of a line for comparing lines with each other and with
// lexicons: recurring boilerplate, heading phrases.
inline constexpr NormalizeOptions kLineKeyOptions{
    .collapse_whitespace = true, .fold_case = true, .normalize_unicode_punct = true};

inline constexpr std::string_view kStripEnumeratorPrefixText =
    "strip_enumerator_prefix requires Enumerator parser (P3)";

struct NormalizedText {
    // True when no option could change the input: `text` and `offsets` are
    // then empty and the input is the result.
    bool unchanged = true;
    std::string text;
    // One entry per character of `text`: the byte offset in the input of the
    // character that produced it (non-decreasing).
    std::vector<uint32_t> offsets;
};

// One pass over `input`. Throws Error(NotImplemented, kStripEnumeratorPrefixText)
// when strip_enumerator_prefix is set, and Error(Value) for an input of 4 GiB
// or more.
NormalizedText normalize_text(std::string_view input, const NormalizeOptions& options);

// The key of every line of a document: its stripped text normalised with
// kLineKeyOptions, one pass per non-blank line; a blank line's key is empty.
// Boilerplate detection and heading features read the same keys, so a
// document's lines are normalised once for both. A key views `text` when
// normalising changes nothing, else the object's own storage: `text` must
// outlive the object.
class LineKeyTexts {
  public:
    // Error(Value) as normalize_text.
    LineKeyTexts(std::span<const LineRecord> records, std::string_view text);

    size_t size() const noexcept { return keys_.size(); }
    std::string_view operator[](size_t line) const noexcept {
        const Key& k = keys_[line];
        return (k.owned ? std::string_view(owned_) : text_).substr(k.start, k.size);
    }

  private:
    struct Key {
        size_t start = 0;
        size_t size = 0;
        bool owned = false;
    };
    std::string_view text_;
    std::string owned_;  // the changed keys, one after the other
    std::vector<Key> keys_;
};

}  // namespace vesk::core::layout
