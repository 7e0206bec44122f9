// How keys fall into the slots of a hash table, for the tests of keys crafted
// to collide under fixed hashes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace vesk::testing {

// How keys fall into `slots` slots when a table takes `bits` of their hash
// from bit `shift` on (Abseil takes the slot from bit 7 on, its control byte
// from the 7 below): the number of slots used and the fullest slot's count.
struct Spread {
    size_t used = 0;
    size_t fullest = 0;
};
template <class Keys, class Hash>
Spread spread(const Keys& keys, Hash hash, unsigned shift, unsigned bits) {
    std::unordered_map<uint64_t, size_t> count;
    const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    for (const auto& k : keys) ++count[(hash(k) >> shift) & mask];
    Spread s{count.size(), 0};
    for (const auto& [slot, n] : count) s.fullest = std::max(s.fullest, n);
    return s;
}

}  // namespace vesk::testing
