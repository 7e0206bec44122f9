// Faulty declarations beside comments that name the keyed hash: the check
// reads the declarations, not what is written around them.
#include <string>

#include "absl/container/flat_hash_map.h"  // StringHash, keyed_hash  expect-fault
#include "core/base/string_map.hpp"

namespace fixture {

// Keyed by words, so hashed with StringHash, the keyed hash (keyed_hash).
absl::flat_hash_map<std::string, int> counts;  // expect-fault

absl::flat_hash_map<std::string, /* StringHash */ int> totals;  // expect-fault

/* IntHash */ absl::flat_hash_map<char32_t, int> characters;  // expect-fault

}  // namespace fixture
