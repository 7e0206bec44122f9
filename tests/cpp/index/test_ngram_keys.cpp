// The n-gram keys of class_tfidf's counting tables: n-grams crafted to share
// a slot under the fixed mix that once placed them spread over the slots of
// the tables as they are now.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "core/index/detail/ngram_keys.hpp"
#include "slot_spread.hpp"

namespace {

namespace detail = vesk::core::index::detail;
using vesk::testing::spread;

// The fixed mix that once placed the n-grams, kept here only to craft keys
// against it: of the packed word numbers for one or two words, of the words
// one by one for more.
uint64_t former_final_mix(uint64_t h) {
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 32);
}
uint64_t former_short_gram_hash(uint64_t words, uint32_t n, uint32_t cls) {
    return former_final_mix((words ^ std::rotl(uint64_t{cls} << 32 | n, 29)) * 0x9E3779B97F4A7C15ULL);
}
uint64_t former_gram_hash(const std::array<uint32_t, 3>& words, uint32_t cls) {
    uint64_t h = (uint64_t{cls} << 32 | words.size()) * 0x9E3779B97F4A7C15ULL;
    for (const uint32_t w : words) h = (std::rotl(h, 23) ^ w) * 0xD6E8FEB86659FD93ULL;
    return former_final_mix(h);
}

// Bits 7 to 21, where Abseil's tables find the slot of up to 2^15 groups.
constexpr unsigned kSlotShift = 7, kSlotBits = 15;
bool in_crafted_slot(uint64_t hash) { return ((hash >> kSlotShift) & ((1u << kSlotBits) - 1)) == 0; }

constexpr size_t kCrafted = 1024;

// Bigrams of class 0 over the word numbers a block of about 8,000 words
// gives, all in one slot under the former mix: about one pair in 2^15.
std::vector<uint64_t> crafted_pairs() {
    std::vector<uint64_t> found;
    for (uint64_t a = 0; found.size() < kCrafted; ++a)
        for (uint64_t b = 0; b < 8192 && found.size() < kCrafted; ++b)
            if (const uint64_t words = a << 32 | b; in_crafted_slot(former_short_gram_hash(words, 2, 0)))
                found.push_back(words);
    return found;
}

// Trigrams of class 0 likewise.
std::vector<std::array<uint32_t, 3>> crafted_triples() {
    std::vector<std::array<uint32_t, 3>> found;
    for (uint32_t a = 0; found.size() < kCrafted; ++a)
        for (uint32_t b = 0; b < 256 && found.size() < kCrafted; ++b)
            for (uint32_t c = 0; c < 256 && found.size() < kCrafted; ++c)
                if (in_crafted_slot(former_gram_hash({a, b, c}, 0))) found.push_back({a, b, c});
    return found;
}

TEST(NgramKeys, GramsCraftedAgainstTheFormerMixSpreadOverManySlots) {
    const auto pairs = crafted_pairs();
    const auto triples = crafted_triples();
    // The fixtures do what they claim: one slot for all under the former mix.
    EXPECT_EQ(
        spread(pairs, [](uint64_t w) { return former_short_gram_hash(w, 2, 0); }, kSlotShift, kSlotBits).used, 1u);
    EXPECT_EQ(spread(triples, [](const auto& w) { return former_gram_hash(w, 0); }, kSlotShift, kSlotBits).used, 1u);
    ASSERT_EQ(std::set(triples.begin(), triples.end()).size(), kCrafted);

    // The tables' own hashers over their own keys.
    auto pair_hash = [h = detail::ShortGramCounts::hasher{}](uint64_t w) { return h(detail::short_gram(w, 2, 0)); };
    auto triple_hash = [h = detail::GramCounts::hasher{}](const std::array<uint32_t, 3>& w) {
        return h(detail::GramKey{w.data(), 3, 0, detail::hash_gram(w.data(), 3, 0)});
    };
    // 1,024 random keys over 1,024 slots use about 63% of them, the fullest
    // holding fewer than ten; over 128 control bytes, about 8 each.
    struct Case {
        const char* name;
        vesk::testing::Spread got;
        size_t min_used, max_fullest;
    } cases[] = {
        {"crafted bigrams, slots", spread(pairs, pair_hash, kSlotShift, 10), 512, 10},
        {"crafted bigrams, control bytes", spread(pairs, pair_hash, 0, 7), 120, 24},
        {"crafted trigrams, slots", spread(triples, triple_hash, kSlotShift, 10), 512, 10},
        {"crafted trigrams, control bytes", spread(triples, triple_hash, 0, 7), 120, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(c.got.used, c.min_used);
        EXPECT_LE(c.got.fullest, c.max_fullest);
    }
}

}  // namespace
