// Maps and sets keyed by outside text, with string_view lookups that do not
// copy. Every one hashes with the process's keyed hash (siphash.hpp): keys
// chosen by a caller cannot be made to share slots, whatever the Abseil
// version's own string hash would do with them.
#pragma once

#include <concepts>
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

// Integers that stand for outside text: code points, n-grams of code points
// packed into one word.
struct TextIntHash {
    static constexpr bool keyed = true;
    size_t operator()(uint64_t v) const noexcept { return keyed_hash_words(v); }
};
template <std::unsigned_integral K, class V>
using TextIntMap = absl::flat_hash_map<K, V, TextIntHash>;

static_assert(KeyedHasher<StringMap<int>::hasher> && KeyedHasher<StringSet::hasher> &&
              KeyedHasher<StringViewMap<int>::hasher> && KeyedHasher<StringViewSet::hasher> &&
              KeyedHasher<TextIntMap<char32_t, int>::hasher>);

}  // namespace vesk::core
