// A radix sort of 64-bit keys, for keys that follow no order a comparison
// sort's branches could learn.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::core {

// Sorts `keys` by their bits from `from_bit` up, stably: keys equal in those
// bits keep their order (with from_bit 0, a plain increasing sort). A byte at
// a time, least significant first, a counting pass and a scatter each; the
// bits in which all keys agree cost no pass.
void radix_sort(std::vector<uint64_t>& keys, unsigned from_bit = 0);

}  // namespace vesk::core
