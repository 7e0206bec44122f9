#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/text/text.hpp"

namespace scan = vesk::core::scan;

// Lengths around the vector widths; every byte value occurs.
TEST(ByteScan, KernelsAgreeWithByteLoops) {
    std::mt19937 rng(5);
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100, 4080, 8160, 8161, 9000, 70000}) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        const uint8_t set[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        for (int count = 1; count <= 3; ++count) {
            for (size_t from = 0; from <= n; from += 1 + n / 7) {
                const uint8_t* want = p + n;
                for (size_t i = from; i < n; ++i) {
                    if (p[i] == set[0] || (count > 1 && p[i] == set[1]) || (count > 2 && p[i] == set[2])) {
                        want = p + i;
                        break;
                    }
                }
                EXPECT_EQ(scan::find_any(p + from, p + n, set, count), want) << n << " " << count << " " << from;
            }
        }
    }
}
