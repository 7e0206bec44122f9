// The three folded-multiply hashes against their published check values and
// against a second, deliberately plain implementation (byte-wise word
// assembly, a 128-bit product from 32-bit limbs, the pair list built up
// front) over every length from 0 to 100 bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/hashing/fold_hash.hpp"

namespace {

using vesk::core::hashing::band_hash;
using vesk::core::hashing::boilerplate_fingerprint;
using vesk::core::hashing::seeded_str_hash;

namespace ref {

uint64_t rotl(uint64_t x, unsigned k) {
    k %= 64;
    return k == 0 ? x : (x << k) | (x >> (64 - k));
}

// low ^ high of the 128-bit product, from four 32x32-bit partial products.
uint64_t fold(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    const uint64_t lo = (p00 & 0xffffffffu) | (mid << 32);
    const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
    return lo ^ hi;
}

uint64_t le(const std::string& s, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

std::vector<std::pair<uint64_t, uint64_t>> pairs(const std::string& s) {
    const size_t n = s.size();
    std::vector<std::pair<uint64_t, uint64_t>> out;
    if (n == 0) out.push_back({0, 0});
    else if (n == 1) out.push_back({le(s, 0, 1), le(s, 0, 1)});
    else if (n <= 3) out.push_back({le(s, 0, 2), le(s, n - 1, 1)});
    else if (n <= 8) out.push_back({le(s, 0, 4), le(s, n - 4, 4)});
    else if (n <= 16) out.push_back({le(s, 0, 8), le(s, n - 8, 8)});
    else {
        out.push_back({le(s, n - 16, 8), le(s, n - 8, 8)});
        for (size_t o = 0; o + 16 < n; o += 16) out.push_back({le(s, o, 8), le(s, o + 8, 8)});
    }
    return out;
}

constexpr uint64_t M = 0x5851f42d4c957f2dULL;

uint64_t seeded(const std::string& s, uint64_t seed) {
    const uint64_t pad = seed ^ 0x61174b6ebd731ba4ULL;
    const uint64_t k0 = (seed * 0x9e3779b97f4a7c15ULL) ^ 0x64a51195e0e3610dULL;
    const uint64_t k1 = rotl(seed, 53) ^ 0x37aa2f2d5909659eULL;
    uint64_t buf = rotl(seed, 17) ^ 0xad4dece137997f28ULL;
    buf = (buf + s.size()) * M;
    for (auto [a, b] : pairs(s)) buf = rotl((buf + pad) ^ fold(a ^ k0, b ^ k1), 23);
    buf = fold(buf ^ 0xff, M);
    return rotl(fold(buf, pad), static_cast<unsigned>(buf % 64));
}

uint64_t band(const std::vector<uint64_t>& values) {
    const uint64_t pad = 0x61174b6ebd731ba4ULL, k0 = 0x64a51195e0e3610dULL, k1 = 0xa99d56942643198bULL;
    std::string bytes;
    for (uint64_t v : values)
        for (int i = 0; i < 8; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    uint64_t buf = fold(values.size() ^ 0xad4dece137997f28ULL, M);
    buf = (buf + bytes.size()) * M;
    for (auto [a, b] : pairs(bytes)) buf = rotl((buf + pad) ^ fold(a ^ k0, b ^ k1), 23);
    return rotl(fold(buf, pad), static_cast<unsigned>(buf % 64));
}

uint64_t fingerprint(const std::string& s) {
    const uint64_t A = 0xc0c748d8ba123cafULL, B = 0x3fefb4dac6296564ULL, P = 0x454340894bbe7f07ULL;
    uint64_t st = s.size() * M + 0xfc3a769e9419c720ULL;
    const auto ps = pairs(s);
    st = rotl(st ^ fold(ps[0].first ^ A, ps[0].second ^ B), 23);
    for (size_t i = 1; i < ps.size(); ++i) st = rotl((st + P) ^ fold(ps[i].first ^ A, ps[i].second ^ B), 23);
    return rotl(fold(st, P), static_cast<unsigned>(st % 64));
}

}  // namespace ref

// Bytes with every bit position in use, so that a wrong read width or offset
// changes the result.
std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 151 + 77) & 0xff);
    return s;
}

TEST(FoldHash, PublishedCheckValues) {
    EXPECT_EQ(seeded_str_hash("abc", 42), 0xdf9e8b65913529d5ULL);
    EXPECT_EQ(seeded_str_hash("", 42), 0x5e7e7795942e4a03ULL);
    EXPECT_EQ(seeded_str_hash("ab", 42), 0x2afbe63fada50ad0ULL);

    const uint64_t v[] = {1, 2, 3};
    EXPECT_EQ(band_hash(v, 0), 0x44559db2532c3e30ULL);
    EXPECT_EQ(band_hash(v, 1), 0x809ef166667ab1b1ULL);
    EXPECT_EQ(band_hash(v, 2), 0xaa91d280fe63501aULL);
    EXPECT_EQ(band_hash(v, 3), 0xfbd612b140a66e63ULL);

    EXPECT_EQ(boilerplate_fingerprint(""), 0xe5f5f6406f615e33ULL);
    EXPECT_EQ(boilerplate_fingerprint("abc"), 0x6446ac7dda42c47bULL);
    EXPECT_EQ(boilerplate_fingerprint("page-numbers/bottom/arabic/12"), 0xf6ce2acb1e053415ULL);
}

TEST(FoldHash, EveryLengthUpTo100MatchesThePlainImplementation) {
    const uint64_t seeds[] = {0, 42, 0xffffffffffffffffULL, 0x007665736b6e6c70ULL};
    for (size_t n = 0; n <= 100; ++n) {
        const std::string s = pattern(n);
        for (uint64_t seed : seeds) EXPECT_EQ(seeded_str_hash(s, seed), ref::seeded(s, seed)) << n << " " << seed;
        EXPECT_EQ(boilerplate_fingerprint(s), ref::fingerprint(s)) << n;
    }
}

TEST(FoldHash, BandsOfUpTo12ValuesMatchThePlainImplementation) {
    for (size_t rows = 0; rows <= 12; ++rows) {
        std::vector<uint64_t> v;
        for (size_t i = 0; i < rows; ++i) v.push_back(0x9e3779b97f4a7c15ULL * (i + 1) ^ (i << 60));
        EXPECT_EQ(band_hash(v.data(), rows), ref::band(v)) << rows;
    }
}

}  // namespace
