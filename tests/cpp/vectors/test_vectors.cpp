#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/vectors/detail/kernels.hpp"
#include "core/vectors/vectors.hpp"

namespace vec = vesk::core::vectors;
namespace kd = vesk::core::vectors::detail;
namespace pool = vesk::core::pool;

namespace {

uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<float> random_floats(size_t n, uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = u(rng);
    return v;
}

}  // namespace

// Sums chosen so that the grouping decides the result: 2^24 + 1 rounds back to
// 2^24 in f32, so the total depends on which elements meet in which partial sum.
TEST(VectorKernels, LayoutsDecideTheRoundedSum) {
    const float big = 16777216.0f;  // 2^24
    // Portable: p0 = (big + 1) - big = 0, p1 = p2 = p3 = 3: total 9. Cosine
    // layout: lane 0 = big - big (the 1s of elements 4 and 8 sit in other
    // lanes or arrive after), so nothing is lost: total 10.
    const std::vector<float> a = {big, 1, 1, 1, 1, 1, 1, 1, -big, 1, 1, 1};
    const std::vector<float> ones(16, 1.0f);
    EXPECT_EQ(kd::portable_ops().dot(a.data(), ones.data(), a.size()), 9.0f);
    EXPECT_EQ(kd::lane_ops().dot(a.data(), ones.data(), a.size()), 10.0f);
    // Sixteen elements: the cosine layout adds element 12 to element 4 (lanes
    // 4, two groups of eight) and then lanes 0 and 4: big + (1 - big) = 1, plus
    // element 13: 2. The unit-norm layout adds A0 + A1 first: big + 1 = big,
    // then A2 + A3 = -big: 0, plus element 13: 1.
    std::vector<float> b(16, 0.0f);
    b[0] = big, b[4] = 1, b[12] = -big, b[13] = 1;
    EXPECT_EQ(kd::lane_ops().dot(b.data(), ones.data(), 16), 2.0f);
    EXPECT_EQ(kd::lane_ops().dot_unit(b.data(), ones.data(), 16), 1.0f);
    EXPECT_EQ(kd::portable_ops().dot(b.data(), ones.data(), 16), 1.0f);
}

// The vector instructions follow the documented layouts bit for bit: every
// length around the group boundaries, every entry point.
TEST(VectorKernels, VectorInstructionsMatchTheLayoutLaneByLane) {
    const kd::Ops& ref = kd::lane_ops();
    for (const kd::Ops* x86 : {kd::x86_ops(), kd::x86_512_ops()}) {
        if (!x86) continue;  // not on this processor
        for (size_t d = 0; d <= 70; ++d) {
            const size_t rows = 19;  // edges of every micro-tile shape
            auto m = random_floats(rows * d + 1, static_cast<uint32_t>(d) + 1, -100.0f, 100.0f);
            const float* q = m.data() + 1;  // unaligned on purpose
            for (size_t r = 0; r < rows; ++r) {
                const float* row = m.data() + r * d;
                ASSERT_EQ(bits(x86->dot(q, row, d)), bits(ref.dot(q, row, d))) << d;
                ASSERT_EQ(bits(x86->dot_unit(q, row, d)), bits(ref.dot_unit(q, row, d))) << d;
            }
            std::vector<float> dots(rows), squares(rows), want_dots(rows), want_squares(rows);
            x86->many(q, m.data(), rows, d, dots.data(), squares.data());
            ref.many(q, m.data(), rows, d, want_dots.data(), want_squares.data());
            for (size_t r = 0; r < rows; ++r) {
                ASSERT_EQ(bits(dots[r]), bits(want_dots[r])) << d;
                ASSERT_EQ(bits(squares[r]), bits(want_squares[r])) << d;
            }
            x86->many_unit(q, m.data(), rows, d, dots.data());
            ref.many_unit(q, m.data(), rows, d, want_dots.data());
            for (size_t r = 0; r < rows; ++r) ASSERT_EQ(bits(dots[r]), bits(want_dots[r])) << d;
            for (bool unit : {false, true}) {
                std::vector<float> got(rows * rows), want(rows * rows);
                (unit ? x86->tile_unit : x86->tile)(m.data(), rows, m.data(), rows, d, got.data(), rows);
                (unit ? ref.tile_unit : ref.tile)(m.data(), rows, m.data(), rows, d, want.data(), rows);
                for (size_t x = 0; x < got.size(); ++x) ASSERT_EQ(bits(got[x]), bits(want[x])) << d << " " << x;
            }
        }
    }
}

TEST(VectorKernels, CosineFromSumsRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(vec::cosine_from_sums(5, 0, 4), 0.0f);
    EXPECT_EQ(vec::cosine_from_sums(nan, 4, -1), 0.0f);  // a zero side wins over NaN
    EXPECT_TRUE(std::isnan(vec::cosine_from_sums(nan, 4, 4)));
    EXPECT_TRUE(std::isnan(vec::cosine_from_sums(1, nan, 4)));  // NaN sums are not caught
    EXPECT_EQ(vec::cosine_from_sums(4.0000005f, 2, 2), 1.0f);   // clamped
    EXPECT_EQ(vec::cosine_from_sums(-9, 2, 2), -1.0f);
    EXPECT_EQ(vec::cosine_from_sums(3, 4, 9), 0.5f);
    EXPECT_EQ(vec::clamp_unit(4.0f), 1.0f);
    EXPECT_EQ(vec::clamp_unit(-1.5f), -1.0f);
    EXPECT_TRUE(std::isnan(vec::clamp_unit(nan)));
}

// The batched cosine finish gives the scalar rule's bits, special sums included.
TEST(VectorKernels, BatchedCosinesFollowTheScalarRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> dots = {3, -9, 4.0000005f, nan, 1, 0, -0.0f, inf, 2, 1e-30f, 5, 7, 0.5f};
    std::vector<float> sq_b = {9, 2, 2, 4, 0, -1, 4, 4, nan, 1e-38f, inf, 1.4e-45f, 3};
    auto extra = random_floats(64, 3, -5.0f, 5.0f);
    auto extra_sq = random_floats(64, 4, 0.0f, 30.0f);
    dots.insert(dots.end(), extra.begin(), extra.end());
    sq_b.insert(sq_b.end(), extra_sq.begin(), extra_sq.end());
    for (const kd::Ops* set : {&kd::portable_ops(), &kd::lane_ops(), kd::x86_ops(), kd::x86_512_ops()}) {
        if (!set) continue;
        for (float sq_a : {4.0f, 0.0f, -2.0f, nan, inf, 1e-40f}) {
            for (size_t n : {dots.size(), size_t{3}, size_t{0}}) {
                std::vector<float> got(dots.begin(), dots.begin() + n);
                set->cosines(got.data(), sq_a, sq_b.data(), n);
                for (size_t j = 0; j < n; ++j)
                    ASSERT_EQ(bits(got[j]), bits(vec::cosine_from_sums(dots[j], sq_a, sq_b[j]))) << j << " " << sq_a;
            }
        }
    }
}

TEST(VectorKernels, L2NormalizeScalesLargeFiniteVectorsThroughDoubles) {
    // Squares of 3e38 overflow f32: a plain 1 / sqrt(inf) would zero the vector.
    std::vector<float> v = {3e38f, 2e38f, 0.0f};
    ASSERT_TRUE(std::isinf(kd::ops().dot(v.data(), v.data(), v.size())));
    ASSERT_TRUE(vec::l2_normalize(v));
    const double n = std::hypot(3e38, 2e38);
    EXPECT_EQ(v[0], static_cast<float>(3e38 / n));
    EXPECT_EQ(v[1], static_cast<float>(2e38 / n));
    EXPECT_EQ(v[2], 0.0f);
    // An infinite element keeps the plain rule: scaled by 0.
    std::vector<float> w = {std::numeric_limits<float>::infinity(), 1.0f};
    ASSERT_TRUE(vec::l2_normalize(w));
    EXPECT_TRUE(std::isnan(w[0]));
    EXPECT_EQ(w[1], 0.0f);
}

// Too many rows for u32 indices is refused before any element is read (the
// span below is never dereferenced).
TEST(VectorKernels, RowIndicesMustFitU32) {
    static const float one = 1.0f;
    const vec::Floats huge(&one, size_t{UINT32_MAX} + 1);
    const char* text = "too many rows: 4294967296 (row indices are u32, at most 4294967295 rows)";
    auto expect_refused = [&](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "accepted";
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.text(), text);
        }
    };
    expect_refused([&] { vec::knn_graph(huge, 1, {.k = 1}); });
    expect_refused([&] { vec::near_duplicates(huge, 1, {.threshold = 0.5f}); });
    expect_refused([&] { vec::mmr_select(huge, 1, huge, 1, 0.5f); });
    expect_refused([&] { vec::top_k_cosine(vec::Floats(&one, 1), huge, 1, 1); });
}

// The pool's split of the rows never shows in the results.
TEST(VectorKernels, PoolEqualsOneWorker) {
    const size_t n = 301, d = 37;
    auto m = random_floats(n * d, 7);
    for (size_t i = 0; i < d; ++i) m[100 * d + i] = m[5 * d + i];  // a duplicate row: exact ties
    auto run = [&](size_t workers) {
        pool::Pin pin(workers);
        auto g = vec::knn_graph(m, d, {.k = 7});
        auto gu = vec::knn_graph(m, d, {.k = 7, .include_self = true, .normalized = true});
        auto nd = vec::near_duplicates(m, d, {.threshold = 0.2f});
        auto capped = vec::near_duplicates(m, d, {.threshold = 0.2f, .max_pairs = 1000});
        return std::make_tuple(g.indices, g.scores, gu.indices, gu.scores, nd.pairs, nd.scores, capped.pairs,
                               capped.truncated);
    };
    const auto one = run(1);
    const auto four = run(4);
    auto same_floats = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
    };
    EXPECT_EQ(std::get<0>(one), std::get<0>(four));
    EXPECT_TRUE(same_floats(std::get<1>(one), std::get<1>(four)));
    EXPECT_EQ(std::get<2>(one), std::get<2>(four));
    EXPECT_TRUE(same_floats(std::get<3>(one), std::get<3>(four)));
    EXPECT_EQ(std::get<4>(one), std::get<4>(four));
    EXPECT_TRUE(same_floats(std::get<5>(one), std::get<5>(four)));
    EXPECT_EQ(std::get<6>(one), std::get<6>(four));
    EXPECT_EQ(std::get<7>(one), std::get<7>(four));
    EXPECT_TRUE(std::get<7>(one));
}

// The capped walk keeps the first max_pairs pairs in (i, j) order, whatever
// the blocks and waves, and says whether more existed.
TEST(VectorKernels, NearDuplicateCapKeepsThePrefix) {
    const size_t n = 230, d = 5;
    auto m = random_floats(n * d, 11, 0.0f, 1.0f);  // positive: most pairs score high
    const auto all = vec::near_duplicates(m, d, {.threshold = 0.7f});
    ASSERT_GT(all.scores.size(), 3000u);
    for (uint64_t cap : {uint64_t{0}, uint64_t{1}, uint64_t{47}, uint64_t{2500}, uint64_t{all.scores.size()},
                         uint64_t{all.scores.size() + 1}}) {
        for (size_t workers : {size_t{1}, size_t{3}}) {
            pool::Pin pin(workers);
            const auto got = vec::near_duplicates(m, d, {.threshold = 0.7f, .max_pairs = cap});
            const size_t keep = std::min<size_t>(cap, all.scores.size());
            ASSERT_EQ(got.scores.size(), keep) << cap;
            EXPECT_EQ(got.truncated, cap < all.scores.size()) << cap;
            EXPECT_TRUE(std::equal(got.pairs.begin(), got.pairs.end(), all.pairs.begin())) << cap;
        }
    }
}
