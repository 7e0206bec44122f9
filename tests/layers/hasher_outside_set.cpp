// Compiled as part of base: a table on a hasher of its own, which names
// nothing the source check looks for, must fail on the aliases' constraint.
#include <cstddef>
#include <cstdint>

#include "core/base/hash_tables.hpp"

namespace probe {

// A fixed mix of packed word numbers: keys that share its slots are easy to find.
struct GramHash {
    size_t operator()(uint64_t words) const noexcept { return words * 0x9E3779B97F4A7C15u; }
};
vesk::core::HashMap<uint64_t, uint32_t, GramHash> counts;

}  // namespace probe
