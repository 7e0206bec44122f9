#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "blake3.h"
#include "core/base/errors.hpp"
#include "core/hashing/ctph.hpp"
#include "core/hashing/detail/ctph.hpp"

namespace hs = vesk::core::hashing;

namespace {

constexpr uint64_t kU32 = uint64_t{1} << 32;

std::string hex_of_blake3(const void* data, size_t len, size_t bytes) {
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, data, len);
    uint8_t out[8];
    blake3_hasher_finalize(&h, out, bytes);
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes; ++i) {
        s += digits[out[i] >> 4];
        s += digits[out[i] & 15];
    }
    return s;
}

// The scheme step by step: a queue as the window, a division per item, a
// block list that gains an empty block after every digest_size-th cut and
// loses the empty ones at the end.
template <class H, class Word>
std::string reference(const std::vector<Word>& in, uint64_t window, uint64_t digest, unsigned __int128 max_piece,
                      size_t bytes) {
    std::deque<Word> win;
    H h = 0;
    std::vector<Word> piece;
    uint64_t k = 0;
    std::vector<std::string> blocks(1);
    auto close = [&] {
        blocks.back() += hex_of_blake3(piece.data(), piece.size() * sizeof(Word), bytes);
        piece.clear();
    };
    for (Word b : in) {
        if (window > 0 && win.size() == window) {
            h = static_cast<H>(h - win.front());
            win.pop_front();
        }
        win.push_back(b);
        h = std::rotl(static_cast<H>(h + b), 1);
        piece.push_back(b);
        if (static_cast<uint64_t>(h) % digest == digest - 1 || piece.size() >= max_piece) {
            close();
            if (++k % digest == 0) blocks.emplace_back();
        }
    }
    if (!piece.empty()) close();
    std::string s = std::to_string(window) + ":" + std::to_string(digest) + ":";
    bool first = true;
    for (const auto& b : blocks) {
        if (b.empty()) continue;
        if (!first) s += ':';
        s += b;
        first = false;
    }
    return s;
}

struct Sizes {
    uint64_t window, digest;
};

// Powers of two, odd divisors, the largest 32-bit divisor and those at and
// above 2^32; windows of 0, 1, a few, and larger than the input. Pieces of
// at most one 64-byte block are hashed by one compression, longer ones by a
// hasher: window 1 closes pieces at exactly 64 bytes, and {2, 63} spreads
// their lengths on both sides of it.
const Sizes kSizes[] = {
    {64, 8},       {64, 1},   {5, 3},        {7, 10},   {1, 8},      {0, 8},          {3, 1000003},
    {2, kU32 - 1}, {3, kU32}, {4, kU32 + 1}, {16, 255}, {100000, 6}, {UINT64_MAX, 8}, {uint64_t{1} << 58, 5},
    {2, 63}};

}  // namespace

TEST(Ctph, BytesMatchTheStepByStepScheme) {
    std::mt19937 rng(7);
    for (const Sizes& s : kSizes) {
        for (uint8_t precision : {1, 2, 4, 8}) {
            // Random bytes, then a long run of one value that only the length rule cuts.
            std::vector<uint8_t> data(3000);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            data.insert(data.end(), 700, 0);
            const unsigned __int128 max_piece = static_cast<unsigned __int128>(s.window) * 64;
            const hs::Ctph c({s.window, s.digest, precision});
            const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
            const std::string want = reference<uint32_t>(data, s.window, s.digest, max_piece, precision);
            ASSERT_EQ(c.digest_string(bytes), want) << s.window << " " << s.digest << " " << int(precision);
            const hs::CtphDigest d = c.digest(bytes);
            EXPECT_EQ(hs::ctph_digest_to_string(d), want);
            EXPECT_EQ(d.piece_width, 2u * precision);
        }
    }
}

TEST(Ctph, TokensMatchTheStepByStepScheme) {
    std::mt19937_64 rng(11);
    for (const Sizes& s : kSizes) {
        std::vector<uint64_t> tokens(2000);
        for (auto& t : tokens) t = rng() % 3 == 0 ? rng() : rng() % 50000;
        const hs::TokenCtph c{s.window, s.digest};
        const std::string want = reference<uint64_t>(tokens, s.window, s.digest, s.window, 8);
        ASSERT_EQ(c.digest_string(tokens), want) << s.window << " " << s.digest;
        const hs::CtphDigest d = c.digest(tokens);
        EXPECT_EQ(hs::ctph_digest_to_string(d), want);
        EXPECT_EQ(d.piece_width, 16u);
    }
}

// Pieces of at most one block are hashed by one compression where the
// processor has no lane form; that must be the library's hash of the piece.
TEST(Ctph, OneCompressionOfAShortPieceIsItsHash) {
    namespace detail = vesk::core::hashing::detail;
    std::mt19937 rng(5);
    for (size_t len = 0; len <= detail::kBlake3BlockLen; ++len) {
        uint8_t block[detail::kBlake3BlockLen] = {};
        for (size_t i = 0; i < len; ++i) block[i] = static_cast<uint8_t>(rng());
        uint32_t cv[8];
        std::memcpy(cv, detail::kBlake3Iv, sizeof cv);
        blake3_compress_in_place(cv, block, static_cast<uint8_t>(len), 0, detail::kBlake3OneBlockFlags);
        blake3_hasher hasher;
        blake3_hasher_init(&hasher);
        blake3_hasher_update(&hasher, block, len);
        uint8_t expected[32];
        blake3_hasher_finalize(&hasher, expected, sizeof expected);
        EXPECT_EQ(std::memcmp(cv, expected, sizeof expected), 0) << "length " << len;
    }
}

TEST(Ctph, ZeroDigestSize) {
    const hs::Ctph c({64, 0, 4});
    EXPECT_EQ(c.digest_string(""), "64:0:");
    EXPECT_TRUE(c.digest("").blocks.empty());
    EXPECT_THROW(c.digest_string("x"), vesk::core::Error);
    const uint64_t one = 1;
    EXPECT_THROW((hs::TokenCtph{4, 0}.digest({&one, 1})), vesk::core::Error);
}

TEST(CtphDigest, ParsedViewsAndComparisonsOnCraftedBlocks) {
    // Views refer into the parsed string; widths that cut inside characters
    // or exceed every block are harmless.
    const std::string s = "3:4:\xC3\xA9\xC3\xA9\xC3\xA9::\xE6\x97\xA5:";
    const auto v = hs::ctph_digest_parse(s);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->blocks.size(), 2u);
    EXPECT_EQ(v->blocks[0].data(), s.data() + 4);
    EXPECT_EQ(v->piece_width, 2u);  // first block of 6 bytes
    for (uint64_t width : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{5}, UINT64_MAX}) {
        hs::CtphDigestView a = *v;
        a.piece_width = width;
        const double self = hs::ctph_piece_similarity(a, a);
        EXPECT_EQ(self, width <= 6 ? 1.0 : 0.0) << width;
        EXPECT_GE(hs::ctph_piece_similarity(a, *v), 0.0);
    }
}
