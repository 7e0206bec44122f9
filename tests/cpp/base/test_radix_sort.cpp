#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/base/radix_sort.hpp"

namespace {

using vesk::core::radix_sort;

// Against a stable comparison sort on the same bits, across the size where
// the radix passes take over, with keys that agree in some bytes and differ
// in others.
TEST(RadixSort, MatchesAStableSortOnTheBitsFromTheLowestTaken) {
    std::mt19937_64 rng(9);
    for (const unsigned from_bit : {0u, 8u, 32u, 60u, 64u}) {
        for (const size_t n : {0, 1, 2, 47, 48, 49, 300, 5000}) {
            for (const uint64_t spread : {uint64_t{0xFF}, uint64_t{0xFFFF00000000}, ~uint64_t{0}}) {
                std::vector<uint64_t> keys(n);
                for (auto& k : keys) k = (rng() & spread) | 0x0100000000000000u;
                const uint64_t taken = from_bit >= 64 ? 0 : ~uint64_t{0} << from_bit;
                std::vector<uint64_t> expected = keys;
                std::stable_sort(expected.begin(), expected.end(),
                                 [taken](uint64_t a, uint64_t b) { return (a & taken) < (b & taken); });
                radix_sort(keys, from_bit);
                EXPECT_EQ(keys, expected) << "from_bit " << from_bit << ", n " << n << ", spread " << spread;
            }
        }
    }
}

}  // namespace
