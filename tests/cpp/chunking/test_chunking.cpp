#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "core/base/errors.hpp"
#include "core/chunking/chunking.hpp"
#include "core/chunking/detail/tables.hpp"
#include "core/chunking/detail/vector_loops.hpp"

namespace ch = vesk::core::chunking;
using ch::detail::Aggregator;
using ch::detail::Tables;

namespace {

// A rule's outcome: a label, a label set, or the text of its error.
using Outcome = std::variant<std::optional<uint32_t>, std::vector<uint32_t>, std::string>;

template <class F>
Outcome run(F&& f) {
    try {
        return f();
    } catch (const vesk::core::Error& e) {
        return e.text();
    }
}

struct Input {
    std::vector<uint32_t> ids, offsets;
    std::vector<double> weights, scores;
    uint32_t n_labels = 0;
    double threshold = 0.5;
    std::optional<double> score_threshold;
};

// Labels from a handful spread over the label space, some ids out of range,
// some before the first offset, empty chunks, repeats; weights and scores
// with ties, negatives, zeros, infinities and NaN.
Input random_input(std::mt19937& rng) {
    Input in;
    // Dense tables of 2^32 entries do not fit a test; 70000 is far above the ids, so Auto ranks them.
    const uint32_t spaces[] = {1, 2, 3, 8, 1000, 70000};
    in.n_labels = spaces[rng() % 6];
    std::vector<uint32_t> pool;
    for (int i = 0; i < 6; ++i) pool.push_back(static_cast<uint32_t>(rng() % in.n_labels));
    if (rng() % 8 == 0) pool.push_back(in.n_labels + static_cast<uint32_t>(rng() % 3));  // out of range
    const size_t n_chunks = rng() % 7;
    in.offsets.push_back(rng() % 3);
    for (size_t c = 0; c < n_chunks; ++c) in.offsets.push_back(in.offsets.back() + rng() % 6);
    for (uint32_t i = 0; i < in.offsets.back(); ++i) in.ids.push_back(pool[rng() % pool.size()]);
    const double weights[] = {1.0, 0.5, 2.0, -1.0, 0.0, 1e16, -1e16, 5e-324, INFINITY, NAN};
    for (size_t c = 0; c < n_chunks + (rng() % 10 == 0); ++c) in.weights.push_back(weights[rng() % 10]);
    const double scores[] = {0.0, 0.5, 0.5, 0.7, -1.0, -INFINITY, INFINITY, NAN};
    for (size_t i = 0; i < in.ids.size() + (rng() % 10 == 0); ++i) in.scores.push_back(scores[rng() % 8]);
    const double thresholds[] = {1.0, 0.5, 0.25, 1e-9, 0.0, 1.5, NAN};
    in.threshold = thresholds[rng() % 7];
    const double score_thresholds[] = {0.5, 0.7, -1.0, NAN};
    if (rng() % 2) in.score_threshold = score_thresholds[rng() % 4];
    return in;
}

std::vector<Outcome> all_rules(const Aggregator& a, const Input& in) {
    const ch::U32s ids(in.ids), offsets(in.offsets);
    const ch::F64s weights(in.weights), scores(in.scores);
    const uint32_t n = in.n_labels;
    const double t = in.threshold;
    return {
        run([&] { return a.vote(ids, offsets, n); }),
        run([&] { return a.majority(ids, offsets, n, t); }),
        run([&] { return a.label_union(ids, offsets, n); }),
        run([&] { return a.intersection(ids, offsets, n); }),
        run([&] { return a.weighted_single(ids, offsets, weights, n, t); }),
        run([&] { return a.weighted_multi(ids, offsets, weights, n, t); }),
        run([&] { return a.max_score_single(ids, scores, n, in.score_threshold); }),
        run([&] { return a.max_score_multi(ids, scores, n, in.score_threshold); }),
    };
}

}  // namespace

// Tables of the ids that occur give exactly what tables of the whole label
// space give: every result and every error, on inputs where labels without an
// entry matter (a cutoff that underflows to 0 takes them all).
TEST(Aggregation, RankedTablesMatchDenseTables) {
    std::mt19937 rng(11);
    const Aggregator dense{Tables::Dense}, ranked{Tables::Sparse}, automatic{};
    for (int round = 0; round < 1500; ++round) {
        const Input in = random_input(rng);
        const auto want = all_rules(dense, in);
        EXPECT_EQ(all_rules(ranked, in), want) << "round " << round;
        EXPECT_EQ(all_rules(automatic, in), want) << "round " << round;
    }
}

namespace {

// Inputs of up to a few thousand ids for the loops that read the ids in
// blocks: lengths on both sides of a block of 16 and of the spans of 1024,
// labels from a small pool so that a block holds the same label several
// times, scores of every kind (NaNs of several payloads, both zeros, both
// infinities, ties), now and then an id out of range anywhere.
Input long_input(std::mt19937& rng) {
    Input in;
    const size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 1023, 1024, 1040, 2049, 4100};
    const size_t n = lengths[rng() % 13] + (rng() % 4 == 0 ? rng() % 40 : 0);
    // 20000 labels make a table larger than the first-level cache.
    const uint32_t spaces[] = {1, 3, 1000, 20000};
    in.n_labels = spaces[rng() % 4];
    std::vector<uint32_t> pool;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i)
        pool.push_back(static_cast<uint32_t>(rng() % in.n_labels));
    for (size_t i = 0; i < n; ++i) in.ids.push_back(pool[rng() % pool.size()]);
    if (n > 0 && rng() % 4 == 0) in.ids[rng() % n] = in.n_labels + static_cast<uint32_t>(rng() % 3);
    in.offsets.push_back(static_cast<uint32_t>(rng() % 3 == 0 ? rng() % (n + 1) : 0));
    while (in.offsets.back() < n)
        in.offsets.push_back(std::min<uint32_t>(static_cast<uint32_t>(n), in.offsets.back() + rng() % 25));
    for (size_t c = 0; c + 1 < in.offsets.size(); ++c) in.weights.push_back(0.1 + (rng() % 1000) / 1000.0);
    const double kinds[] = {0.0,
                            -0.0,
                            0.5,
                            0.5,
                            -1.0,
                            -INFINITY,
                            INFINITY,
                            NAN,
                            -NAN,
                            std::bit_cast<double>(uint64_t{0x7ff0000000000001}),
                            std::bit_cast<double>(uint64_t{0x7ff8000000000001})};
    const bool rising = rng() % 3 == 0;  // maxima that change all along, not only at first
    for (size_t i = 0; i < n; ++i)
        in.scores.push_back(rng() % 2 ? kinds[rng() % 11]
                            : rising  ? static_cast<double>(i) + (rng() % 100) / 100.0
                                      : std::uniform_real_distribution<double>(-1.0, 1.0)(rng));
    const double score_thresholds[] = {0.5, -1.0, 0.0, NAN};
    if (rng() % 2) in.score_threshold = score_thresholds[rng() % 4];
    return in;
}

}  // namespace

// The vector loops give what the portable loops give, result for result and
// error for error, in both table layouts.
TEST(Aggregation, VectorLoopsMatchPortableLoops) {
    std::mt19937 rng(12);
    for (int round = 0; round < 600; ++round) {
        const Input in = long_input(rng);
        const auto want = all_rules(Aggregator{Tables::Dense, false}, in);
        EXPECT_EQ(all_rules(Aggregator{Tables::Dense, true}, in), want) << "round " << round;
        EXPECT_EQ(all_rules(Aggregator{Tables::Sparse, true}, in), want) << "round " << round;
    }
}

#if defined(__x86_64__)
// The vector loop of the maxima leaves the table bit for bit as the rule
// applied position by position does, the positions it leaves being finished
// by that rule; it stops at the block of 16 that holds an id out of range.
TEST(Aggregation, VectorMaximaMatchThePortableRule) {
    if (!ch::detail::aggregation_avx512_available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 rng(13);
    for (int round = 0; round < 400; ++round) {
        const Input in = long_input(rng);
        const size_t n = in.ids.size();
        const uint32_t size = in.n_labels;
        const auto bad = std::find_if(in.ids.begin(), in.ids.end(), [&](uint32_t id) { return id >= size; });
        const size_t first_bad = static_cast<size_t>(bad - in.ids.begin());
        std::vector<uint64_t> want(size, ch::detail::kNoScore), got(size, ch::detail::kNoScore);
        const size_t done = ch::detail::fold_maxima_avx512(in.ids.data(), in.scores.data(), n, size, got.data());
        EXPECT_EQ(done, std::min(first_bad, n) / 16 * 16) << "round " << round;
        for (size_t i = done; i < first_bad; ++i) ch::detail::fold_max(got.data(), in.ids[i], in.scores[i]);
        for (size_t i = 0; i < first_bad; ++i) ch::detail::fold_max(want.data(), in.ids[i], in.scores[i]);
        EXPECT_EQ(got, want) << "round " << round;
    }
}

// The vector check of the chunk offsets finds the first decrease wherever it
// lies in a block of 16 or in the last few, and none in offsets that never
// decrease (equal neighbours included).
TEST(Aggregation, VectorCheckFindsTheFirstDecreaseOfTheOffsets) {
    if (!ch::detail::aggregation_avx512_available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 rng(15);
    for (const size_t n : {0, 1, 2, 16, 17, 33, 100}) {
        std::vector<uint32_t> rising(n);
        for (size_t i = 1; i < n; ++i) rising[i] = rising[i - 1] + static_cast<uint32_t>(rng() % 3);
        EXPECT_EQ(ch::detail::first_decrease_avx512(rising.data(), n), n) << n;
        for (size_t at = 1; at < n; ++at) {
            std::vector<uint32_t> v = rising;
            v[at] = v[at - 1] - 1 - static_cast<uint32_t>(rng() % 2);  // below its neighbour (wrapping from 0)
            if (v[at] > v[at - 1]) continue;
            size_t want = 1;
            while (want < n && v[want] >= v[want - 1]) ++want;
            EXPECT_EQ(ch::detail::first_decrease_avx512(v.data(), n), want) << n << " at " << at;
        }
    }
}

// The vector copy of a run of ids: every lane copied and checked, whatever
// the run's length and start, a lone id out of range found at each position,
// and nothing written past the run.
TEST(Aggregation, VectorCopyOfIdsChecksEveryLaneAndStopsAtTheRunsEnd) {
    if (!ch::detail::aggregation_avx512_available()) GTEST_SKIP() << "no AVX-512";
    std::mt19937 rng(14);
    std::vector<uint32_t> ids(1100);
    for (uint32_t& id : ids) id = static_cast<uint32_t>(rng() % 50);
    const size_t runs[][2] = {{0, 0}, {0, 1}, {3, 18}, {0, 16}, {5, 37}, {0, 1024}, {70, 1094}, {1099, 1100}};
    for (const auto& [b, e] : runs) {
        for (size_t bad = b; bad <= e; ++bad) {  // bad == e: none out of range
            std::vector<uint32_t> in = ids;
            if (bad < e) in[bad] = 50 + static_cast<uint32_t>(rng() % 3);
            std::vector<uint32_t> run(1024 + 16, 0xDEADBEEF);
            const bool below = ch::detail::copy_slots_avx512(in.data(), b, e, in.size(), 50, run.data());
            EXPECT_EQ(below, bad == e) << b << ".." << e << " bad at " << bad;
            EXPECT_TRUE(std::equal(in.begin() + static_cast<ptrdiff_t>(b), in.begin() + static_cast<ptrdiff_t>(e),
                                   run.begin()));
            EXPECT_TRUE(std::all_of(run.begin() + static_cast<ptrdiff_t>(e - b), run.end(),
                                    [](uint32_t v) { return v == 0xDEADBEEF; }));
        }
    }
}
#endif

// Units are named by u32 indices, so more than 4294967295 of them are refused
// before any is read. The arrays are one mapping that is never touched.
TEST(Packing, RefusesMoreUnitsThanU32IndicesName) {
    const size_t n = size_t{1} << 32;
    void* map = mmap(nullptr, n * sizeof(uint32_t), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) GTEST_SKIP() << "no 16 GiB of address space";
    const ch::U32s units(static_cast<const uint32_t*>(map), n);
    const std::string text = "too many units: 4294967296 (unit indices are u32, at most 4294967295 units)";
    try {
        ch::pack_units(units, units, units, 10, 0);
        ADD_FAILURE() << "pack_units accepted 2^32 units";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), text);
    }
    try {
        // The similarity length is checked first, so it must fit: one fewer than the units.
        ch::semantic_pack(units, units, units, ch::F32s(static_cast<const float*>(map), n - 1), 10, 0.5f);
        ADD_FAILURE() << "semantic_pack accepted 2^32 units";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.text(), text);
    }
    munmap(map, n * sizeof(uint32_t));
}
