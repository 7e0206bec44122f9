// Maps and sets keyed by outside text, with string_view lookups that do not
// copy. Every one hashes with the process's keyed hash (keyed_hash.hpp): keys
// chosen by a caller cannot be made to share slots, whatever the Abseil
// version's own string hash would do with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "core/base/keyed_hash.hpp"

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
// loops. Abseil's tables take the slot from bits 7 and up of the hash and a
// tag from the 7 below.
struct CodePointHash {
    static constexpr bool keyed = true;
    size_t operator()(char32_t c) const noexcept { return keyed_hash_code_point(c); }
};
template <class V>
using CodePointMap = absl::flat_hash_map<char32_t, V, CodePointHash>;

static_assert(KeyedHasher<StringMap<int>::hasher> && KeyedHasher<StringSet::hasher> &&
              KeyedHasher<StringViewMap<int>::hasher> && KeyedHasher<StringViewSet::hasher> &&
              KeyedHasher<CodePointMap<int>::hasher>);

}  // namespace vesk::core
