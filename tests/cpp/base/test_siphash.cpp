#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/base/siphash.hpp"

using vesk::core::siphash13;

// Digests of CPython's bytes hash under PYTHONHASHSEED=0 (SipHash-1-3, zero
// keys), as signed integers. The Python tests compare against a live
// interpreter; these pin the core without one.
TEST(SipHash13, ZeroKeyDigests) {
    struct Case {
        std::string msg;
        int64_t digest;
    } cases[] = {
        // (CPython hashes b"" as 0 without SipHash, so the empty message is absent.)
        {"a", 4644417185603328019},
        {"abcdefg", 7904145750247929094},   // one partial block only
        {"abcdefgh", 4574395652268504554},  // one full block, empty tail
        {"0123456789abcde", 2807106383851130827},
        {"0123456789abcdef", 2108444454683020324},
        {"The quick brown fox jumps over the lazy dog", -8217249817990249186},
    };
    for (const auto& c : cases) EXPECT_EQ(static_cast<int64_t>(siphash13(c.msg)), c.digest) << c.msg;

    // Every byte value, several blocks.
    std::string all;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(static_cast<int64_t>(siphash13(all)), 5999386843481300712);
}
