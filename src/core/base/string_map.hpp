// Maps and sets keyed by strings, with string_view lookups that do not copy
// (Abseil's own transparent string hashing is not in every Abseil we build
// against). Their hashing is seeded per process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "absl/hash/hash.h"
#include "absl/strings/string_view.h"

namespace vesk::core {

struct StringHash {
    using is_transparent = void;
    // Through absl::string_view: where it is a type of its own (Abseil built
    // without std::string_view), Abseil hashes only that one with its own
    // string hash and would hand a std::string_view to the slower std::hash.
    size_t operator()(std::string_view s) const noexcept {
        return absl::Hash<absl::string_view>{}(absl::string_view(s.data(), s.size()));
    }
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

}  // namespace vesk::core
