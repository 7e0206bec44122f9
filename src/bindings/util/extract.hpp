// The list-of-pairs argument that several classes share: a sequence (not a
// str) of (str, int) tuples; the int is an unsigned 64-bit value. Order and
// duplicates are kept.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/util/convert.hpp"

namespace vesk::py {

using Entries = std::vector<std::pair<std::string, uint64_t>>;

}  // namespace vesk::py
