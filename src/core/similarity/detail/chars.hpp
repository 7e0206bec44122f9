// Texts as sequences of code points, and the bit masks of the bit-parallel
// measures.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/inlined_vector.h"
#include "core/unicode/unicode.hpp"

namespace vesk::core::similarity::detail {

// A text as code points: its bytes themselves when it is all ASCII (no
// decoding), its decoded scalar values otherwise. Keeps a view of the text.
class CodePoints {
  public:
    CodePoints() = default;
    explicit CodePoints(std::string_view s) : bytes_(s), ascii_(unicode::is_ascii(s.data(), s.size())) {
        if (!ascii_) {
            wide_.reserve(s.size());
            for (size_t i = 0; i < s.size();) wide_.push_back(unicode::decode_next(s.data(), s.size(), i));
        }
    }

    size_t size() const noexcept { return ascii_ ? bytes_.size() : wide_.size(); }
    bool ascii() const noexcept { return ascii_; }

    // f(span<const uint8_t>) for an ASCII text, f(span<const char32_t>) otherwise.
    template <class F>
    decltype(auto) visit(F&& f) const {
        if (ascii_) return f(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()));
        return f(std::span<const char32_t>(wide_.data(), wide_.size()));
    }

  private:
    std::string_view bytes_;
    bool ascii_ = true;
    absl::InlinedVector<char32_t, 64> wide_;
};

template <class F>
decltype(auto) visit_pair(const CodePoints& a, const CodePoints& b, F&& f) {
    return a.visit([&](auto sa) -> decltype(auto) {
        return b.visit([&](auto sb) -> decltype(auto) { return f(sa, sb); });
    });
}

// The lengths of the common prefix and, of what is left, the common suffix.
template <class A, class B>
std::pair<size_t, size_t> common_affix(std::span<const A> a, std::span<const B> b) noexcept {
    const size_t n = std::min(a.size(), b.size());
    size_t prefix = 0;
    while (prefix < n && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < n - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    return {prefix, suffix};
}

// For a pattern of at most 64 characters: bit i of get(c) is set when
// character i of the pattern is c. ASCII characters are looked up directly,
// others in a small open-addressing table (at most 64 keys in 128 slots).
class WordMasks {
  public:
    template <class C>
    explicit WordMasks(std::span<const C> pattern) noexcept {
        ascii_.fill(0);
        fill(pattern);
    }

    // For one walk over `text`: only the entries that the pattern and the
    // text can reach are cleared, when that is fewer than all of them.
    template <class C, class T>
    WordMasks(std::span<const C> pattern, std::span<const T> text) noexcept {
        if (pattern.size() + text.size() < ascii_.size() / 2) {
            for (C c : pattern)
                if (c < 128) ascii_[c] = 0;
            for (T c : text)
                if (c < 128) ascii_[c] = 0;
        } else {
            ascii_.fill(0);
        }
        fill(pattern);
    }

    uint64_t get(char32_t c) const noexcept {
        if (c < 128) return ascii_[c];
        if (!extended_) return 0;
        for (size_t s = c & kSlotMask;; s = (s + 1) & kSlotMask) {
            if (keys_[s] == c) return bits_[s];
            if (keys_[s] == 0) return 0;
        }
    }

  private:
    static constexpr size_t kSlots = 128, kSlotMask = kSlots - 1;

    template <class C>
    void fill(std::span<const C> pattern) noexcept {
        for (size_t i = 0; i < pattern.size(); ++i) add(static_cast<char32_t>(pattern[i]), uint64_t{1} << i);
    }

    void add(char32_t c, uint64_t bit) noexcept {
        if (c < 128) {
            ascii_[c] |= bit;
            return;
        }
        if (!extended_) {
            keys_.fill(0);  // 0 is ASCII, so never a key here: it marks a free slot
            extended_ = true;
        }
        size_t s = c & kSlotMask;
        while (keys_[s] != 0 && keys_[s] != c) s = (s + 1) & kSlotMask;
        if (keys_[s] == 0) {
            keys_[s] = c;
            bits_[s] = 0;
        }
        bits_[s] |= bit;
    }

    std::array<uint64_t, 128> ascii_;
    bool extended_ = false;
    std::array<char32_t, kSlots> keys_;
    std::array<uint64_t, kSlots> bits_;
};

// For a pattern of any length: row(c) gives words() masks, bit i of word w
// set when character 64 w + i of the pattern is c.
class BlockMasks {
  public:
    template <class C>
    explicit BlockMasks(std::span<const C> pattern)
        : words_(std::max<size_t>(1, (pattern.size() + 63) / 64)), rows_((1 + 128) * words_, 0) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            const auto c = static_cast<char32_t>(pattern[i]);
            size_t row;
            if (c < 128) {
                row = 1 + c;
            } else {
                auto [it, added] = extended_.try_emplace(c, static_cast<uint32_t>(rows_.size() / words_));
                if (added) rows_.resize(rows_.size() + words_, 0);
                row = it->second;
            }
            rows_[row * words_ + i / 64] |= uint64_t{1} << (i % 64);
        }
    }

    size_t words() const noexcept { return words_; }

    // The masks of c: all zero when the pattern does not hold it.
    [[gnu::always_inline]] const uint64_t* row(char32_t c) const noexcept {
        if (c < 128) [[likely]]
            return rows_.data() + (1 + c) * words_;
        return row_beyond_ascii(c);
    }

  private:
    const uint64_t* row_beyond_ascii(char32_t c) const noexcept {
        auto it = extended_.find(c);
        return rows_.data() + (it == extended_.end() ? 0 : it->second * words_);
    }

  public:

  private:
    size_t words_;
    std::vector<uint64_t> rows_;  // row 0 all zero, rows 1-128 the ASCII characters, then the others
    absl::flat_hash_map<char32_t, uint32_t> extended_;
};

}  // namespace vesk::core::similarity::detail
