// Maps and sets keyed by outside text, with string_view lookups that do not
// copy: every one hashes with the process's keyed hash (hash_tables.hpp).
#pragma once

#include <string>
#include <string_view>

#include "core/base/hash_tables.hpp"

namespace vesk::core {

template <class V>
using StringMap = HashMap<std::string, V, StringHash, StringEq>;
using StringSet = HashSet<std::string, StringHash, StringEq>;
// Keyed by views of strings that outlive the map.
template <class V>
using StringViewMap = HashMap<std::string_view, V, StringHash, StringEq>;
using StringViewSet = HashSet<std::string_view, StringHash, StringEq>;

}  // namespace vesk::core
