// Maps and sets keyed by outside text, with string_view lookups that do not
// copy. Every one hashes with the process's keyed hash (siphash.hpp): keys
// chosen by a caller cannot be made to share slots, whatever the Abseil
// version's own string hash would do with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "core/base/siphash.hpp"

namespace vesk::core {

// Hashers that place keys by the keyed hash say so, and the aliases below
// hold them to it.
template <class H>
concept KeyedHasher = H::keyed;

struct StringHash {
    using is_transparent = void;
    static constexpr bool keyed = true;
    size_t operator()(std::string_view s) const noexcept { return keyed_hash(s); }
};
struct StringEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
template <class V>
using StringMap = absl::flat_hash_map<std::string, V, StringHash, StringEq>;
using StringSet = absl::flat_hash_set<std::string, StringHash, StringEq>;
// Keyed by views of strings that outlive the map.
template <class V>
using StringViewMap = absl::flat_hash_map<std::string_view, V, StringHash, StringEq>;
using StringViewSet = absl::flat_hash_set<std::string_view, StringHash, StringEq>;

// Integers that stand for outside text, such as n-grams of code points packed
// into one word.
struct TextIntHash {
    static constexpr bool keyed = true;
    size_t operator()(uint64_t v) const noexcept { return keyed_hash_words(v); }
};

// Code points, hashed once per character in the string measures' inner
// loops: bits 32 to 63 of a c + b (mod 2^64), a and b the process's secret
// multiplier and addend, which each hasher copies when it is made. For inputs
// below 2^21 this multiply-add-shift family is 2-independent (Dietzfelbinger,
// 1996): two distinct code points take any two given values with probability
// 2^-64 over the keys, so without them no set of characters can be chosen to
// share slots; it costs one multiplication where SipHash costs four rounds.
// Abseil's tables take the slot from bits 7 and up of the hash and a tag from
// the 7 below, all within the 32 keyed bits.
class CodePointHash {
  public:
    static constexpr bool keyed = true;
    CodePointHash() noexcept : multiplier_(process_keys().multiplier), addend_(process_keys().addend) {}
    uint32_t operator()(char32_t c) const noexcept {
        return static_cast<uint32_t>((multiplier_ * uint64_t{c} + addend_) >> 32);
    }

  private:
    uint64_t multiplier_, addend_;
};
template <class V>
using CodePointMap = absl::flat_hash_map<char32_t, V, CodePointHash>;

static_assert(KeyedHasher<StringMap<int>::hasher> && KeyedHasher<StringSet::hasher> &&
              KeyedHasher<StringViewMap<int>::hasher> && KeyedHasher<StringViewSet::hasher> &&
              KeyedHasher<CodePointMap<int>::hasher>);

}  // namespace vesk::core
