// Integer keys on Abseil's default hash: cells keyed by (term << 32 | class),
// numbers that follow the texts and the caller's class ids.
#include <cstdint>

#include "absl/container/flat_hash_map.h"  // expect-fault

namespace fixture {

absl::flat_hash_map<uint64_t, uint32_t> cell_of;  // expect-fault

// A digit separator opens no character literal that would hide the rest of
// the line (kept on one line as written).
// clang-format off
constexpr uint64_t kCells = 1'024; absl::flat_hash_set<uint32_t> classes;  // expect-fault
// clang-format on

// The names brought in by a using-declaration.
using absl::node_hash_map;                  // expect-fault
node_hash_map<uint32_t, uint32_t> slot_of;  // expect-fault

}  // namespace fixture
