// A canonical form of a text for comparing lines (recurring headers, heading
// keywords), with the way back: for every output character, the offset of the
// input character that produced it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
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

// What the offsets of a NormalizedText count: bytes or characters of the input.
enum class OffsetUnit : uint8_t { Bytes, Chars };

// The input offset of each character of a normalised text, kept as runs:
// almost every character continues the one before it (the next input offset),
// so only the characters that do not are stored. Run j starts at output
// character first[j] with input offset start[j]; each later character of the
// run has the offset of the one before it plus one.
class OffsetRuns {
  public:
    // Characters mapped.
    uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Runs stored (for tests and memory accounting).
    size_t runs() const noexcept { return first_.size(); }

    // Maps the next character to input offset `at`.
    void push(uint32_t at) {
        if (size_ == 0 || at != last_ + 1) {
            first_.push_back(size_);
            start_.push_back(at);
        }
        last_ = at;
        ++size_;
    }
    // Maps the next n >= 1 characters to at, at + 1, ..., at + n - 1.
    void push_consecutive(uint32_t at, size_t n) {
        push(at);
        size_ += n - 1;
        last_ = at + static_cast<uint32_t>(n - 1);
    }

    // The offset of character k < size().
    uint32_t operator[](uint64_t k) const noexcept;
    // Every character's offset, in order.
    std::vector<uint32_t> expanded() const;

    // The offsets in order, character by character.
    class Iterator {
      public:
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const OffsetRuns* runs, uint64_t k) noexcept
            : runs_(runs), k_(k), at_(runs->start_.empty() ? 0 : runs->start_[0]) {}
        uint32_t operator*() const noexcept { return at_; }
        Iterator& operator++() noexcept {
            ++k_;
            ++at_;
            if (j_ + 1 < runs_->first_.size() && runs_->first_[j_ + 1] == k_) at_ = runs_->start_[++j_];
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& o) const noexcept { return k_ == o.k_; }

      private:
        const OffsetRuns* runs_ = nullptr;
        size_t j_ = 0;    // the run of character k_
        uint64_t k_ = 0;  // the character
        uint32_t at_ = 0;
    };
    Iterator begin() const noexcept { return Iterator(this, 0); }
    Iterator end() const noexcept { return Iterator(this, size_); }

  private:
    std::vector<uint64_t> first_;
    std::vector<uint32_t> start_;
    uint64_t size_ = 0;
    uint32_t last_ = 0;
};

struct NormalizedText {
    // True when no option could change the input: `text` and `offsets` are
    // then empty and the input is the result.
    bool unchanged = true;
    std::string text;
    // One entry per character of `text`: the offset in the input of the
    // character that produced it, in the unit asked for (non-decreasing).
    OffsetRuns offsets;
};

// One pass over `input`. Throws Error(NotImplemented, kStripEnumeratorPrefixText)
// when strip_enumerator_prefix is set, and Error(Value) for an input of 4 GiB
// or more.
NormalizedText normalize_text(std::string_view input, const NormalizeOptions& options,
                              OffsetUnit unit = OffsetUnit::Bytes);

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
