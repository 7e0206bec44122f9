// The tables in which class_tfidf counts the n-grams of a block of texts,
// and their keys: an n-gram of one class is the numbers of its words in the
// block's vocabulary, and the class as its index among the classes that have
// texts. Counting by word numbers hashes each word once per occurrence
// instead of every n-gram's text; the texts are made once per distinct pair.
//
// The words are numbered in the order the texts bring them, and the classes
// follow the caller's ids: whoever writes the texts chooses these keys. So
// they are placed by the keyed hash, never by a mix of the numbers that
// anyone could compute and search for keys that share a slot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/base/hash_tables.hpp"

namespace vesk::core::index::detail {

// The common n-grams, of one or two words, held in the key itself: no word
// list to follow when the table compares or grows. The key's 13 bytes are the
// words (first word << 32 | second word, the first alone for a unigram), the
// class, and n.
inline BlockKey short_gram(uint64_t words, uint32_t n, uint32_t cls) noexcept {
    return BlockKey::of(words, uint64_t{n} << 32 | cls, 5);
}
inline uint64_t short_gram_words(const BlockKey& k) noexcept { return k.lo; }
inline uint32_t short_gram_class(const BlockKey& k) noexcept { return static_cast<uint32_t>(k.hi); }
inline uint32_t short_gram_n(const BlockKey& k) noexcept { return static_cast<uint8_t>(k.hi >> 32); }

using ShortGramCounts = HashMap<BlockKey, uint32_t, BlockHash>;

// N-grams of three words or more, whose words lie in an arena. The key
// carries its hash, of the class's and the words' bytes: made once per
// occurrence, compared first.
struct GramKey {
    const uint32_t* words = nullptr;
    uint32_t n = 0, cls = 0;
    KeyedDigest hash;
};
struct GramEq {
    bool operator()(const GramKey& a, const GramKey& b) const noexcept {
        return a.hash == b.hash && a.n == b.n && a.cls == b.cls && std::equal(a.words, a.words + a.n, b.words);
    }
};

inline KeyedDigest hash_gram(const uint32_t* words, uint32_t n, uint32_t cls) noexcept {
    return KeyedDigest::of(std::string_view(reinterpret_cast<const char*>(&cls), sizeof cls),
                           std::string_view(reinterpret_cast<const char*>(words), n * sizeof *words));
}

using GramCounts = HashMap<GramKey, uint32_t, CarriedHash, GramEq>;

}  // namespace vesk::core::index::detail
