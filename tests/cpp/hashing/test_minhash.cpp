// The MinHash core as the boilerplate detector uses it (no Python): windows
// of multi-byte text, signatures and the short-item loops (portable and
// AVX-512) against the plain seeded hash, the choice of bands and rows for any
// 64-bit count, and index states decoded from damaged bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/hashing/detail/minhash_kernels.hpp"
#include "core/hashing/fold_hash.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"
#include "core/persist/compact.hpp"
#include "core/unicode/unicode.hpp"
#include "random_strings.hpp"

namespace {

namespace h = vesk::core::hashing;
namespace compact = vesk::core::compact;

// The windows of n code points, cut by decoding the text into code points first.
std::vector<std::string> windows(const std::u32string& text, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i + n <= text.size(); ++i) {
        std::string w;
        for (char32_t c : text.substr(i, n)) vesk::core::unicode::append_utf8(c, w);
        out.push_back(w);
    }
    return out;
}

TEST(MinHashCore, CharacterWindowsOfMultiByteText) {
    const h::MinHasher hasher{24, 0x007665736b6e6c70ULL};
    std::mt19937 rng(4);
    const std::vector<std::u32string> alphabet = {U"a", U"é", U"日", U"🙂", U" "};
    for (int round = 0; round < 200; ++round) {
        std::u32string text;
        for (size_t i = rng() % 30; i > 0; --i) text += alphabet[rng() % alphabet.size()];
        std::string utf8;
        for (char32_t c : text) vesk::core::unicode::append_utf8(c, utf8);
        const size_t n = 1 + rng() % 5;
        const std::vector<std::string> w = windows(text, n);
        const std::vector<std::string_view> views(w.begin(), w.end());
        const h::SignatureValues expected =
            w.empty() ? h::SignatureValues(24, h::kEmptySlot) : h::minhash_set_signature(hasher, views);
        EXPECT_EQ(h::minhash_char_shingle_signature(hasher, utf8, n), expected) << utf8 << " " << n;
    }
}

// Slot i: the least seeded hash of the items under seed + i.
h::SignatureValues plain_signature(uint64_t num_perm, uint64_t seed, const std::vector<std::string>& items) {
    h::SignatureValues slots(num_perm, h::kEmptySlot);
    for (uint64_t i = 0; i < num_perm; ++i)
        for (const std::string& item : items) slots[i] = std::min(slots[i], h::seeded_str_hash(item, seed + i));
    return slots;
}

TEST(MinHashCore, SignaturesAreTheLeastSeededHashes) {
    // Items short, medium and long (one word pair, two, or blocks; random
    // strings of up to 48 bytes), repeated or not; counts
    // of permutations around the eight of a vector and the 256 of a key block;
    // seeds that wrap.
    std::mt19937 rng(9);
    const std::vector<std::string> alphabet = {"a", "b", "\xc3\xa9", " ", "\xf0\x9f\x99\x82"};
    for (uint64_t num_perm : {0, 1, 3, 7, 8, 9, 17, 64, 300}) {
        for (int round = 0; round < 6; ++round) {
            std::vector<std::string> items;
            for (size_t k = rng() % 40; k > 0; --k) items.push_back(vesk::testing::random_string(rng, alphabet, 12));
            if (!items.empty()) items.push_back(items.front());
            const std::vector<std::string_view> views(items.begin(), items.end());
            const uint64_t seed = round % 2 ? UINT64_MAX - 100 : rng();
            const h::MinHasher hasher{num_perm, seed};
            EXPECT_EQ(h::minhash_set_signature(hasher, views), plain_signature(num_perm, seed, items))
                << num_perm << " permutations, " << items.size() << " items";
        }
    }
}

// Random strings of each length from min_len to max_len.
std::vector<std::string> strings_of_lengths(std::mt19937_64& rng, size_t min_len, size_t max_len) {
    std::vector<std::string> strings;
    for (size_t len = min_len; len <= max_len; ++len) {
        std::string s;
        for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(rng()));
        strings.push_back(s);
    }
    return strings;
}

// Each form of one loop, lower(form, keys, n, slots) with form 0 portable,
// 1 dispatched and 2 AVX-512, against the plain seeded hashes of `strings`,
// under permutation counts on both sides of the groups of eight.
template <class Lower>
void check_loop_forms(std::mt19937_64& rng, const std::vector<std::string>& strings, Lower lower) {
    std::vector<h::SeedKeys> keys;
    std::vector<uint64_t> seeds;
    for (int i = 0; i < 27; ++i) {
        seeds.push_back(rng());
        keys.push_back(h::seeded_keys(seeds.back()));
    }
    for (size_t n : {0, 1, 7, 8, 9, 16, 27}) {
        // Slots that some hashes lower and some do not.
        std::vector<uint64_t> start(n);
        for (uint64_t& v : start) v = rng() | (uint64_t{1} << 63);
        std::vector<uint64_t> want = start;
        for (size_t i = 0; i < n; ++i)
            for (const std::string& s : strings) want[i] = std::min(want[i], h::seeded_str_hash(s, seeds[i]));
        for (int form = 0; form < 3; ++form) {
#if defined(__x86_64__)
            if (form == 2 && !__builtin_cpu_supports("avx512f")) continue;
#else
            if (form == 2) continue;
#endif
            std::vector<uint64_t> got = start;
            lower(form, keys.data(), n, got.data());
            EXPECT_EQ(got, want) << "form " << form << ", " << n << " permutations, " << strings.front().size()
                                 << " to " << strings.back().size() << " bytes";
        }
    }
}

// Items of one word pair (0 to 16 bytes), of two (17 to 32) and of more.
template <size_t P>
void check_pair_items(std::mt19937_64& rng, size_t min_len, size_t max_len) {
    namespace d = h::detail;
    const std::vector<std::string> strings = strings_of_lengths(rng, min_len, max_len);
    std::vector<d::PairItem<P>> items;
    for (const std::string& s : strings) items.push_back(d::pair_item<P>(s));
    const std::span<const d::PairItem<P>> view(items);
    check_loop_forms(rng, strings, [&](int form, const h::SeedKeys* keys, size_t n, uint64_t* slots) {
        if (form == 0) d::lower_portable<P>(keys, n, view, slots);
        if (form == 1) d::lower<P>(keys, n, view, slots);
#if defined(__x86_64__)
        if (form == 2) d::lower_avx512<P>(keys, n, view, slots);
#endif
    });
}

TEST(MinHashCore, ItemLoopsAgree) {
    namespace d = h::detail;
    std::mt19937_64 rng(12);
    check_pair_items<1>(rng, 0, d::kShortMax);
    check_pair_items<2>(rng, d::kShortMax + 1, d::kMediumMax);
    // Long items: three to five pairs, on both sides of each block edge, and many.
    const std::vector<std::string> strings = strings_of_lengths(rng, d::kMediumMax + 1, 70);
    std::vector<std::string> longer = strings;
    longer.push_back(std::string(300, 'x'));
    std::vector<uint64_t> words;
    std::vector<d::LongItem> items;
    for (const std::string& s : longer) items.push_back(d::long_item(s, words));
    check_loop_forms(rng, longer, [&](int form, const h::SeedKeys* keys, size_t n, uint64_t* slots) {
        if (form == 0) d::lower_long_portable(keys, n, items, words.data(), slots);
        if (form == 1) d::lower_long(keys, n, items, words.data(), slots);
#if defined(__x86_64__)
        if (form == 2) d::lower_long_avx512(keys, n, items, words.data(), slots);
#endif
    });
}

TEST(MinHashCore, ZeroWindowIsRefused) {
    const h::MinHasher hasher{4, 1};
    EXPECT_THROW(h::minhash_char_shingle_signature(hasher, "", 0), vesk::core::Error);
    const std::vector<std::string_view> none;
    try {
        h::minhash_token_shingle_signature(hasher, none, 0);
        FAIL();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), "window size must be non-zero");
    }
}

// The rule of the parameters evaluated over a given list of divisors.
std::pair<uint64_t, uint64_t> best_over(uint64_t n, double t, const std::vector<uint64_t>& ascending_divisors) {
    std::pair<uint64_t, uint64_t> best{1, n};
    double best_error = std::numeric_limits<double>::max();
    for (uint64_t r : ascending_divisors) {
        const uint64_t b = n / r;
        const double e = std::fabs(std::pow(1.0 / static_cast<double>(b), 1.0 / static_cast<double>(r)) - t);
        if (e < best_error) best_error = e, best = {b, r};
    }
    return best;
}

TEST(LshParams, EveryDivisorUpTo3000) {
    const double thresholds[] = {-1.0, 0.0, 0.1, 0.3, 0.5, 0.75, 0.8, 0.9, 0.99, 1.0, 1.5, NAN, INFINITY};
    for (uint64_t n = 1; n <= 3000; ++n) {
        std::vector<uint64_t> divs;
        for (uint64_t r = 1; r <= n; ++r)
            if (n % r == 0) divs.push_back(r);
        for (double t : thresholds)
            ASSERT_EQ(h::lsh_params_for_threshold(n, t), best_over(n, t, divs)) << n << " " << t;
    }
    EXPECT_EQ(h::lsh_params_for_threshold(0, 0.5), std::make_pair(uint64_t{1}, uint64_t{0}));
}

TEST(LshParams, HugeCountsWithKnownDivisors) {
    struct Case {
        uint64_t n;
        std::vector<uint64_t> divisors;
    };
    std::vector<Case> cases;
    std::vector<uint64_t> twos;
    for (int k = 0; k < 64; ++k) twos.push_back(uint64_t{1} << k);
    cases.push_back({uint64_t{1} << 63, twos});
    const uint64_t p = 4294967279ULL, q = 4294967291ULL;  // primes
    cases.push_back({p * q, {1, p, q, p * q}});
    cases.push_back({q * q, {1, q, q * q}});
    cases.push_back({18446744073709551557ULL, {1, 18446744073709551557ULL}});  // the largest prime below 2^64
    // 2^64 - 1 = 3 * 5 * 17 * 257 * 641 * 65537 * 6700417
    const uint64_t primes[] = {3, 5, 17, 257, 641, 65537, 6700417};
    std::vector<uint64_t> all{1};
    for (uint64_t pr : primes) {
        const size_t k = all.size();
        for (size_t i = 0; i < k; ++i) all.push_back(all[i] * pr);
    }
    std::sort(all.begin(), all.end());
    cases.push_back({UINT64_MAX, all});
    for (const Case& c : cases)
        for (double t : {0.05, 0.5, 0.9, 0.999999, 1.0})
            EXPECT_EQ(h::lsh_params_for_threshold(c.n, t), best_over(c.n, t, c.divisors)) << c.n << " " << t;
    EXPECT_EQ(h::lsh_params_for_threshold(uint64_t{1} << 63, 0.5), std::make_pair(uint64_t{1} << 57, uint64_t{64}));
}

std::string state_of(const h::MinHashIndex& index) { return compact::encode(index); }

// Every truncation and many single-byte changes of a real state decode to an
// index or fail with a ValueError; a decoded index answers queries within its
// bounds (the sanitizers watch every access).
TEST(MinHashIndexState, ReservingChangesNothingButRoom) {
    // Inserts after a reserve, some ids twice, give the index that inserts
    // without one give; a reserve beyond memory is refused before anything.
    std::mt19937_64 rng(3);
    h::MinHashIndex plain({4, 2}), reserved({4, 2});
    reserved.reserve(5);
    for (uint32_t round = 0; round < 20; ++round) {
        std::vector<uint64_t> v;
        for (int i = 0; i < 8; ++i) v.push_back(rng() % 4);
        plain.insert(round % 13, v);
        reserved.insert(round % 13, v);
        if (round == 9) reserved.reserve(100);
    }
    EXPECT_EQ(state_of(reserved), state_of(plain));
    EXPECT_EQ(reserved.size(), 13u);
    try {
        reserved.reserve(SIZE_MAX / 4);
        ADD_FAILURE() << "room beyond memory was reserved";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Memory);
    }
    EXPECT_EQ(state_of(reserved), state_of(plain));
}

TEST(MinHashIndexState, DamagedStatesDecodeOrFailCleanly) {
    h::MinHashIndex index({4, 2});
    std::mt19937_64 rng(9);
    std::vector<std::vector<uint64_t>> sigs;
    for (uint32_t id = 0; id < 12; ++id) {
        std::vector<uint64_t> v;
        for (int i = 0; i < 8; ++i) v.push_back(rng() % 3 == 0 ? rng() : rng() % 4);
        index.insert(id * 7, v);
        sigs.push_back(v);
    }
    const std::string good = state_of(index);
    EXPECT_EQ(state_of(compact::decode<h::MinHashIndex>(good)), good);

    auto exercise = [&](const std::string& bytes) {
        try {
            h::MinHashIndex got = compact::decode<h::MinHashIndex>(bytes);
            for (const auto& v : sigs) {
                if (v.size() != got.num_perm()) continue;
                got.query_above_threshold(v, 0.0);
                got.insert(1, v);
            }
            for (uint32_t id = 0; id < 100; ++id) (void)got.signature(id);
            (void)state_of(got);
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        }
    };
    for (size_t len = 0; len < good.size(); ++len) {
        try {
            compact::decode<h::MinHashIndex>(std::string_view(good).substr(0, len));
            ADD_FAILURE() << "a truncated state decoded at " << len;
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        }
    }
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k)
            bytes[rng() % bytes.size()] = static_cast<char>(rng() % 3 == 0 ? 0x80 | rng() : rng() % 8);
        exercise(bytes);
    }
}

}  // namespace
