#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/similarity_matrix.hpp"

namespace ix = vesk::core::index;
using ix::DistanceMetric;

namespace {

uint64_t bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

// The pair walk as plainly as it can be written: one branch per case.
double reference(const ix::FeatureVector& a, const ix::FeatureVector& b, DistanceMetric metric) {
    if (metric == DistanceMetric::Cosine) {
        double sa = 0, sb = 0, dot = 0;
        for (const auto& e : a) sa += e.second * e.second;
        for (const auto& e : b) sb += e.second * e.second;
        const double na = std::sqrt(sa), nb = std::sqrt(sb);
        if (na == 0 || nb == 0) return 1.0;
        for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
            if (a[i].first == b[j].first) dot += a[i++].second * b[j++].second;
            else if (a[i].first < b[j].first) ++i;
            else ++j;
        }
        double c = dot / (na * nb);
        if (c < -1) c = -1;
        if (c > 1) c = 1;
        return 1 - c;
    }
    const bool euclid = metric == DistanceMetric::Euclidean;
    auto both = [&](double x, double y) { return euclid ? (x - y) * (x - y) : std::fabs(x - y); };
    auto one = [&](double x) { return euclid ? x * x : std::fabs(x); };
    double s = 0;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first == b[j].first) s += both(a[i++].second, b[j++].second);
        else if (a[i].first < b[j].first) s += one(a[i++].second);
        else s += one(b[j++].second);
    }
    for (; i < a.size(); ++i) s += one(a[i].second);
    for (; j < b.size(); ++j) s += one(b[j].second);
    return euclid ? std::sqrt(s) : s;
}

// Mostly ascending vectors over a small vocabulary (so that pairs share
// terms), with some in other orders, some repeating a term, some empty or
// zero, and odd values among them.
std::vector<ix::FeatureVector> random_features(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 3.0);
    std::vector<ix::FeatureVector> out(n);
    for (size_t v = 0; v < n; ++v) {
        const size_t len = rng() % 12;
        uint32_t term = rng() % 4;
        for (size_t k = 0; k < len; ++k) {
            out[v].emplace_back(term, value(rng));
            term += 1 + rng() % 5;
        }
        switch (rng() % 12) {
            case 0: std::reverse(out[v].begin(), out[v].end()); break;  // descending
            case 1:
                if (!out[v].empty()) out[v].push_back(out[v].back());  // a repeated term id
                break;
            case 2:
                for (auto& e : out[v]) e.second = 0.0;
                break;
            case 3:
                if (!out[v].empty()) out[v][0].second = -0.0;
                break;
            case 4: out[v].emplace_back(UINT32_MAX, 1e300); break;
            default: break;
        }
    }
    return out;
}

}  // namespace

// Whatever road a pair takes (the column lists for ascending vectors, the
// walk for the others), its distance has the walk's bits.
TEST(SimilarityMatrix, EveryDistanceHasTheBitsOfThePairWalk) {
    for (DistanceMetric metric : {DistanceMetric::Cosine, DistanceMetric::Euclidean, DistanceMetric::Manhattan}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            const auto f = random_features(90, seed);
            const auto m = ix::SimilarityMatrix::from_sparse_vectors(f, metric);
            ASSERT_EQ(m.distances.size(), 90u * 89u / 2);
            for (size_t i = 0; i < f.size(); ++i)
                for (size_t j = i + 1; j < f.size(); ++j)
                    ASSERT_EQ(bits(m.distance(i, j)), bits(reference(f[i], f[j], metric)))
                        << "metric " << int(metric) << " pair " << i << ", " << j;
        }
    }
}

TEST(SimilarityMatrix, NanDistancesSortLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ix::SimilarityMatrix m;
    m.n_docs = 5;
    m.metric = DistanceMetric::Euclidean;
    // (0,1) (0,2) (0,3) (0,4) (1,2) ...
    m.distances = {nan, 2.0, nan, 0.5, 1, 1, 1, 1, 1, 1};
    const auto all = m.nearest(0, 10);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (ix::Neighbour{4, 0.5}));
    EXPECT_EQ(all[1], (ix::Neighbour{2, 2.0}));
    EXPECT_EQ(all[2].first, 1u);
    EXPECT_EQ(all[3].first, 3u);
    const auto two = m.nearest(0, 2);
    EXPECT_EQ(two, (std::vector<ix::Neighbour>{{4, 0.5}, {2, 2.0}}));
}

// A decoded state's document count can be anything: positions are computed
// in 128 bits and a pair beyond the stored distances is a ValueError.
TEST(SimilarityMatrix, LookupsBeyondTheStoredDistancesAreRefused) {
    ix::SimilarityMatrix m;
    m.distances = {0.25, 0.5};
    auto refused = [](auto&& f) {
        try {
            f();
        } catch (const vesk::core::Error& e) {
            return e.kind() == vesk::core::ErrorKind::Value;
        }
        return false;
    };
    for (uint64_t n : {uint64_t{3}, uint64_t{1} << 33, UINT64_MAX}) {
        m.n_docs = n;
        EXPECT_EQ(m.distance(0, 1), 0.25);
        EXPECT_EQ(m.distance(1, 0), 0.25);
        for (const auto& pair : {std::pair<uint64_t, uint64_t>{1, 2}, {n - 2, n - 1}, {0, n - 1}}) {
            if (n == 3 && pair.first == 0) continue;  // (0, 2), the second stored pair of 3 documents
            EXPECT_TRUE(refused([&] { (void)m.distance(pair.first, pair.second); }))
                << n << ": " << pair.first << ", " << pair.second;
        }
        EXPECT_TRUE(refused([&] { (void)m.nearest(n - 1, 5); })) << n;
    }
}

TEST(SimilarityMatrix, ATriangleBeyondMemoryIsAMemoryError) {
    // 2^21 vectors need 2^44 bytes of distances: refused before anything is
    // allocated for them.
    const std::vector<ix::FeatureVector> many(size_t{1} << 21);
    try {
        (void)ix::SimilarityMatrix::from_sparse_vectors(many, DistanceMetric::Cosine);
        FAIL();
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Memory);
    }
}
