#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "core/text/byte_scan.hpp"
#include "core/text/characters.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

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
// find_space against a byte loop, over bytes drawn mostly from the ones it
// tells apart (spaces, other controls, lead bytes that may start a space,
// other bytes from 0x80 on), at lengths around the vector width.
TEST(ByteScan, FindSpaceAgreesWithAByteLoop) {
    const uint8_t pool[] = {'a',  'b',  ' ',  '\t', '\n', '\v', '\f', '\r', 0x00, 0x1C, 0x21, 0x7F,
                            0x80, 0xA0, 0xBF, 0xC2, 0xC3, 0xCE, 0xE1, 0xE2, 0xE3, 0xE4, 0xEF, 0xF0};
    const uint64_t spaces = (uint64_t{1} << '\t') | (uint64_t{1} << '\n') | (uint64_t{1} << ' ');
    std::mt19937 rng(6);
    for (int round = 0; round < 20000; ++round) {
        std::string s(rng() % 40, '\0');
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? 'a' : pool[rng() % sizeof(pool)]);
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        size_t want = s.size();
        bool want_wide = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if ((p[i] <= 0x20 && ((spaces >> p[i]) & 1)) || vesk::core::is_space_lead_byte(p[i])) {
                want = i;
                break;
            }
            want_wide = want_wide || p[i] >= 0x80;
        }
        bool wide = false;
        ASSERT_EQ(scan::find_space(p, p + s.size(), spaces, wide) - p, static_cast<ptrdiff_t>(want));
        ASSERT_EQ(wide, want_wide);
    }
}

// Every space beyond ASCII, by any rule of the system, starts with one of
// the lead bytes find_space stops at.
TEST(ByteScan, EverySpaceStartsWithASpaceLeadByte) {
    namespace u = vesk::core::unicode;
    int spaces = 0;
    for (char32_t c = 0x80; c <= u::kMaxCodePoint; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (!vesk::core::is_word_space_char(c) && !vesk::core::is_whitespace_char(c) &&
            !u::has_property(c, u::Prop::White_Space))
            continue;
        ++spaces;
        std::string utf8;
        u::append_utf8(c, utf8);
        EXPECT_TRUE(vesk::core::is_space_lead_byte(static_cast<uint8_t>(utf8[0])))
            << std::hex << static_cast<uint32_t>(c);
    }
    EXPECT_GT(spaces, 20);
}
