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

// Sets of up to eight high nibbles are classified exactly; larger ones share
// class bits, and the confirmation step must still find only members. Every
// match position, including the last byte of a vector and the tail.
TEST(ByteScan, ByteSetScanFindsExactlyTheMembers) {
    const scan::ByteSet sets[] = {
        {0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2},
        {0x00},
        {0xFF, 0x7F, 0x80},
        {0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9A, 0xAB, 0xBC, 0xCD, 0xDE, 0xEF, 0xF0},
    };
    std::mt19937 rng(11);
    for (const scan::ByteSet& set : sets) {
        for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 64, 100, 1000}) {
            // Mostly non-members (including bytes that share a nibble with a
            // member), a member now and then.
            std::string s(n, '\0');
            for (char& c : s) {
                uint8_t b;
                do b = static_cast<uint8_t>(rng());
                while (set.contains(b) && rng() % 16 != 0);
                c = static_cast<char>(b);
            }
            const auto* p = reinterpret_cast<const uint8_t*>(s.data());
            for (size_t from = 0; from <= n; ++from) {
                const uint8_t* want = p + n;
                for (size_t i = from; i < n; ++i) {
                    if (set.contains(p[i])) {
                        want = p + i;
                        break;
                    }
                }
                ASSERT_EQ(scan::find_in_set(p + from, p + n, set), want) << n << " " << from;
            }
        }
    }
}
