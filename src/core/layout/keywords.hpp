// Keyword sets: the one matcher behind every lexicon of this folder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/matching/matching.hpp"

namespace vesk::core::layout {

// The longest keyword found at the start of a text: its end (bytes) and its
// index in the keyword list.
struct KeywordHit {
    size_t end = 0;
    uint32_t index = 0;
};

// Keywords looked for at byte 0 of a text. ASCII letters fold (A-Z equals
// a-z); every other byte, the bytes of accented letters included, must match
// exactly. Of the keywords that open the text the longest wins, and of
// keywords equal under folding the one listed first: what an unanchored
// leftmost-longest search reports when its match starts at 0. The automaton
// of the multi-pattern matcher answers that by walking down from its root,
// reading no more of the text than the keywords reach.
class KeywordSet {
  public:
    // Throws Error(Value, the automaton builder's text) when the keywords
    // exceed what the automaton supports.
    explicit KeywordSet(std::span<const std::string_view> keywords);
    explicit KeywordSet(std::span<const std::string> keywords);

    std::optional<KeywordHit> leading(std::string_view text) const {
        // Most lines begin with a byte that begins no keyword: they need no walk.
        if (!opens_any_ && (text.empty() || !first_byte_[static_cast<unsigned char>(text.front())]))
            return std::nullopt;
        const auto m = automaton_->find_at_start(text);
        if (!m) return std::nullopt;
        return KeywordHit{m->end, m->pattern};
    }

  private:
    template <class S>
    void init(std::span<const S> keywords);

    std::optional<matching::AhoCorasick> automaton_;
    std::array<bool, 256> first_byte_{};  // some keyword begins with this byte (either ASCII case)
    bool opens_any_ = false;              // the empty keyword opens every text
};

}  // namespace vesk::core::layout
