#include <gtest/gtest.h>
#include <sys/mman.h>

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
