#include "core/index/similarity_matrix.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/memory.hpp"
#include "core/base/pool.hpp"
#include "core/index/term_matrix.hpp"

namespace vesk::core::index {

namespace {

using u128 = unsigned __int128;

// The features as flat arrays: vector v holds the entries first[v] up to first[v + 1].
struct Flat {
    std::vector<size_t> first;
    std::vector<uint32_t> terms;
    std::vector<double> values;

    explicit Flat(std::span<const FeatureVector> features) {
        size_t total = 0;
        for (const auto& f : features) total += f.size();
        first.reserve(features.size() + 1);
        terms.reserve(total);
        values.reserve(total);
        first.push_back(0);
        for (const auto& f : features) {
            for (const auto& [t, v] : f) {
                terms.push_back(t);
                values.push_back(v);
            }
            first.push_back(terms.size());
        }
    }
    size_t size(size_t v) const { return first[v + 1] - first[v]; }
};

// The walk of euclidean and manhattan, one pair's in progress: a match adds
// step(va - vb), a step of one vector alone step(va) or step(vb). Taking the
// absent side as 0 gives exactly those terms (va - 0 is va, 0 - vb is -vb,
// and step is even), so a step needs no branch on which case it is.
struct Walk {
    const uint32_t* ta;
    const double* va;
    size_t na;
    const uint32_t* tb;
    const double* vb;
    size_t nb;
    size_t i = 0, j = 0;
    double sum = 0.0;

    Walk(const Flat& f, size_t a, size_t b)
        : ta(f.terms.data() + f.first[a]),
          va(f.values.data() + f.first[a]),
          na(f.size(a)),
          tb(f.terms.data() + f.first[b]),
          vb(f.values.data() + f.first[b]),
          nb(f.size(b)) {}

    bool inside() const { return i < na && j < nb; }

    template <class Step>
    void advance(Step step) {
        const uint32_t x = ta[i], y = tb[j];
        const uint64_t take_a = x <= y, take_b = y <= x;
        // The side not taken becomes +0.0 by masking its bits: a select the
        // compiler cannot turn into a branch, which the data would mispredict.
        const double u = std::bit_cast<double>(std::bit_cast<uint64_t>(va[i]) & (0 - take_a));
        const double w = std::bit_cast<double>(std::bit_cast<uint64_t>(vb[j]) & (0 - take_b));
        sum += step(u - w);
        i += take_a;
        j += take_b;
    }

    template <class Step>
    double finish(Step step) {
        while (inside()) advance(step);
        for (; i < na; ++i) sum += step(va[i]);
        for (; j < nb; ++j) sum += step(vb[j]);
        return sum;
    }
};

// Pairs (a, b), (a, b + 1), ... (a, b + K - 1) walked side by side: each walk
// is a chain of dependent loads and adds, and independent chains overlap in
// the processor. Each still sums in its own walk order.
template <size_t K, class Step>
void walk_group(const Flat& f, size_t a, size_t b, Step step, double* sums) {
    std::array<Walk, K> w = [&]<size_t... k>(std::index_sequence<k...>) {
        return std::array<Walk, K>{Walk(f, a, b + k)...};
    }(std::make_index_sequence<K>{});
    for (;;) {
        bool all = true;
        for (size_t k = 0; k < K; ++k) all &= w[k].inside();
        if (!all) break;
        for (size_t k = 0; k < K; ++k) w[k].advance(step);
    }
    for (size_t k = 0; k < K; ++k) sums[k] = w[k].finish(step);
}

// The cosine walk's dot product: matches only, until either vector ends.
double walk_dot(const Flat& f, size_t a, size_t b) {
    const uint32_t* ta = f.terms.data() + f.first[a];
    const double* va = f.values.data() + f.first[a];
    const uint32_t* tb = f.terms.data() + f.first[b];
    const double* vb = f.values.data() + f.first[b];
    const size_t na = f.size(a), nb = f.size(b);
    double dot = 0.0;
    for (size_t i = 0, j = 0; i < na && j < nb;) {
        if (ta[i] == tb[j]) {
            dot += va[i] * vb[j];
            ++i, ++j;
        } else if (ta[i] < tb[j]) {
            ++i;
        } else {
            ++j;
        }
    }
    return dot;
}

// The cosine distance from the dot product and the norms: 1 when a norm is
// 0, else 1 - the quotient clamped to [-1, 1]. std::max(c, -1.0) is
// c < -1 ? -1 : c (and std::min alike), so a NaN passes both bounds.
double cosine_distance(double dot, double norm_a, double norm_b) {
    const double c = std::min(std::max(dot / (norm_a * norm_b), -1.0), 1.0);
    return norm_a == 0.0 || norm_b == 0.0 ? 1.0 : 1.0 - c;
}

// The condensed triangle of n documents, or Error(Memory) when it could never
// be had: more bytes than the machine has (rather than a run that ends when
// the system does), or than an allocation can ask for.
std::vector<double> allocate_triangle(uint64_t n) {
    const u128 count = n < 2 ? 0 : static_cast<u128>(n) * (n - 1) / 2;
    if (exceeds_memory(count * sizeof(double))) throw_memory();
    return std::vector<double>(static_cast<size_t>(count));
}

// Cosine distances. Vectors whose term ids strictly ascend (the usual input)
// get their dot products from the column lists of all such vectors: row i
// adds value x value into an accumulator per later row j, term by term in
// ascending order, which is the order in which the walk meets the matches,
// so the sums are the walk's to the last bit; the cost is the number of
// shared entries rather than pairs x vector length. Pairs with any other
// vector take the walk itself.
void cosine_triangle(const Flat& f, size_t n, double* out) {
    std::vector<double> norm(n);
    std::vector<char> ascending(n);
    for (size_t v = 0; v < n; ++v) {
        double sq = 0.0;
        bool up = true;
        for (size_t e = f.first[v]; e < f.first[v + 1]; ++e) {
            sq += f.values[e] * f.values[e];
            if (e > f.first[v] && f.terms[e] <= f.terms[e - 1]) up = false;
        }
        norm[v] = std::sqrt(sq);
        ascending[v] = up;
    }

    // Column lists: the entries of ascending vectors ordered by (term, vector).
    struct Cell {
        uint64_t key;  // term << 32 | vector
        size_t entry;
    };
    VESK_CHECK(n <= UINT32_MAX, "too many vectors for the column lists");
    std::vector<Cell> cells;
    for (size_t v = 0; v < n; ++v) {
        if (!ascending[v]) continue;
        for (size_t e = f.first[v]; e < f.first[v + 1]; ++e) cells.push_back({uint64_t{f.terms[e]} << 32 | v, e});
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) { return x.key < y.key; });
    const size_t m = cells.size();
    std::vector<uint32_t> col_vector(m);
    std::vector<double> col_value(m);
    std::vector<size_t> col_end(m);  // the end of the cell's term group
    std::vector<size_t> cell_of(f.terms.size());
    for (size_t p = 0; p < m;) {
        size_t q = p;
        const uint64_t term = cells[p].key >> 32;
        while (q < m && cells[q].key >> 32 == term) ++q;
        for (size_t r = p; r < q; ++r) {
            col_vector[r] = static_cast<uint32_t>(cells[r].key);
            col_value[r] = f.values[cells[r].entry];
            col_end[r] = q;
            cell_of[cells[r].entry] = r;
        }
        p = q;
    }
    cells.clear();
    cells.shrink_to_fit();

    const bool every_ascending = std::find(ascending.begin(), ascending.end(), 0) == ascending.end();
    std::vector<double> dot(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i) {
        if (ascending[i]) {
            for (size_t e = f.first[i]; e < f.first[i + 1]; ++e) {
                const double x = f.values[e];
                const size_t end = col_end[cell_of[e]];
                for (size_t r = cell_of[e] + 1; r < end; ++r) dot[col_vector[r]] += x * col_value[r];
            }
        }
        if (!every_ascending)
            for (size_t j = i + 1; j < n; ++j)
                if (!ascending[i] || !ascending[j]) dot[j] = walk_dot(f, i, j);
        const double norm_i = norm[i];
        for (size_t j = i + 1; j < n; ++j) {
            *out++ = cosine_distance(dot[j], norm_i, norm[j]);
            dot[j] = 0.0;
        }
        pool::fork_point();
    }
}

template <class Step, class Finish>
void walk_triangle(const Flat& f, size_t n, double* out, Step step, Finish finish) {
    constexpr size_t kGroup = 4;  // more spill the cursors out of registers
    size_t pos = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t j = i + 1;
        for (; j + kGroup <= n; j += kGroup) {
            double sums[kGroup];
            walk_group<kGroup>(f, i, j, step, sums);
            for (const double s : sums) out[pos++] = finish(s);
        }
        for (; j < n; ++j) out[pos++] = finish(Walk(f, i, j).finish(step));
        pool::fork_point();
    }
}

}  // namespace

DistanceMetric parse_distance_metric(std::string_view name) {
    for (size_t i = 0; i < kDistanceMetricNames.size(); ++i)
        if (name == kDistanceMetricNames[i]) return static_cast<DistanceMetric>(i);
    throw_value("unknown metric: " + std::string(name) + ". Expected: euclidean, cosine, manhattan");
}

SimilarityMatrix SimilarityMatrix::from_sparse_vectors(std::span<const FeatureVector> features, DistanceMetric metric) {
    const size_t n = features.size();
    SimilarityMatrix m;
    m.distances = allocate_triangle(n);
    m.n_docs = n;
    m.metric = metric;
    if (n < 2) return m;
    const Flat flat(features);
    double* out = m.distances.data();
    switch (metric) {
        case DistanceMetric::Cosine: cosine_triangle(flat, n, out); break;
        case DistanceMetric::Euclidean:
            walk_triangle(flat, n, out, [](double d) { return d * d; }, [](double s) { return std::sqrt(s); });
            break;
        case DistanceMetric::Manhattan:
            walk_triangle(flat, n, out, [](double d) { return std::fabs(d); }, [](double s) { return s; });
            break;
    }
    return m;
}

double SimilarityMatrix::stored(uint64_t lo, uint64_t hi) const {
    // In 128 bits: for a decoded n the 64-bit product can wrap.
    const u128 pos = static_cast<u128>(lo) * (2 * static_cast<u128>(n_docs) - lo - 1) / 2 + (hi - lo - 1);
    if (pos >= distances.size())
        throw_value("no stored distance for documents " + std::to_string(lo) + " and " + std::to_string(hi) +
                    " (the matrix stores " + std::to_string(distances.size()) + " distances)");
    return distances[static_cast<size_t>(pos)];
}

double SimilarityMatrix::distance(uint64_t i, uint64_t j) const {
    if (i >= n_docs) throw_index_out_of_range(i, n_docs);
    if (j >= n_docs) throw_index_out_of_range(j, n_docs);
    if (i == j) return 0.0;
    return stored(std::min(i, j), std::max(i, j));
}

double SimilarityMatrix::similarity(uint64_t i, uint64_t j) const {
    if (i == j && i < n_docs) return 1.0;
    const double d = distance(i, j);
    return metric == DistanceMetric::Cosine ? 1.0 - d : 1.0 / (1.0 + d);
}

std::vector<Neighbour> SimilarityMatrix::nearest(uint64_t doc, uint64_t k) const {
    if (doc >= n_docs) throw_index_out_of_range(doc, n_docs);
    std::vector<Neighbour> out;
    if (k == 0) return out;
    // Each neighbour reads a distinct stored distance, so the stored count
    // bounds the list even when a decoded n_docs is huge.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(n_docs - 1, distances.size())));
    for (uint64_t j = 0; j < n_docs; ++j)
        if (j != doc) out.emplace_back(j, j < doc ? stored(j, doc) : stored(doc, j));
    // By distance, NaN after every number, equal distances by index: the
    // order a stable sort by distance gives to entries collected by index.
    const auto before = [](const Neighbour& x, const Neighbour& y) {
        const bool nx = std::isnan(x.second), ny = std::isnan(y.second);
        if (nx != ny) return ny;
        if (!nx && x.second != y.second) return x.second < y.second;
        return x.first < y.first;
    };
    if (k < out.size()) {
        std::partial_sort(out.begin(), out.begin() + static_cast<ptrdiff_t>(k), out.end(), before);
        out.resize(static_cast<size_t>(k));
    } else {
        std::sort(out.begin(), out.end(), before);
    }
    return out;
}

double SimilarityMatrix::mean_distance() const noexcept {
    if (distances.empty()) return 0.0;
    double sum = 0.0;
    for (const double d : distances) sum += d;
    return sum / static_cast<double>(distances.size());
}

}  // namespace vesk::core::index
