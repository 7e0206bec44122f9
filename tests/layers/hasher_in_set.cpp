// Compiled as part of base: the table of hasher_outside_set.cpp on a hasher
// of hash_tables.hpp compiles, so that probe fails for its hasher alone.
#include <cstddef>
#include <cstdint>

#include "core/base/hash_tables.hpp"

namespace probe {

vesk::core::HashMap<uint64_t, uint32_t, vesk::core::IntHash> counts;

}  // namespace probe
