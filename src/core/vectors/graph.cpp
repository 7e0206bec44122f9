// All-pairs work: the k-nearest-neighbour graph and near-duplicate pairs.
//
// Both score blocks of rows against blocks of rows (a block of the matrix
// stays in cache while every row of the other block passes it) on the worker
// pool. Each pair keeps the one-pair accumulator layout, and the rows' sums
// of squares are computed once by the same loop, so every score is the one
// the one-to-many kernel gives for that pair, and the same both ways round.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base/pool.hpp"
#include "core/vectors/detail/kernels.hpp"
#include "core/vectors/detail/shapes.hpp"
#include "core/vectors/detail/top.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::core::vectors {

namespace {

// Tiles stay in the per-core caches for usual row lengths (a few hundred
// values). Near-duplicate pairs: rows per task, columns per tile. kNN graph:
// square tiles, each scored once for both of its blocks.
constexpr size_t kRowBlock = 48;
constexpr size_t kColBlock = 192;
constexpr size_t kPairBlock = 64;

class Scorer {
  public:
    Scorer(Floats flat, size_t d, size_t n, bool normalized)
        : m_(flat.data()), d_(d), n_(n), normalized_(normalized), ops_(detail::ops()) {
        if (normalized_) return;
        squares_.resize(n);
        pool::parallel_for(n, pool::kGrainVector, [&](size_t b, size_t e) {
            for (size_t i = b; i < e; ++i) squares_[i] = ops_.dot(m_ + i * d_, m_ + i * d_, d_);
        });
    }

    // out[r * nj + c] = score of rows i0 + r and j0 + c.
    void tile(size_t i0, size_t ni, size_t j0, size_t nj, float* out) const {
        if (normalized_) {
            ops_.tile_unit(m_ + i0 * d_, ni, m_ + j0 * d_, nj, d_, out, nj);
            for (size_t x = 0; x < ni * nj; ++x) out[x] = clamp_unit(out[x]);
            return;
        }
        ops_.tile(m_ + i0 * d_, ni, m_ + j0 * d_, nj, d_, out, nj);
        for (size_t r = 0; r < ni; ++r) ops_.cosines(out + r * nj, squares_[i0 + r], squares_.data() + j0, nj);
    }

    size_t rows() const { return n_; }

  private:
    const float* m_;
    size_t d_;
    size_t n_;
    bool normalized_;
    const detail::Ops& ops_;
    std::vector<float> squares_;
};

}  // namespace

KnnGraph knn_graph(Floats flat, size_t d, const KnnOptions& options) {
    const size_t k = options.k;
    const bool include_self = options.include_self;
    const size_t n = detail::indexed_rows(flat, d);
    KnnGraph g;
    g.rows = n;
    const size_t available = include_self ? n : (n == 0 ? 0 : n - 1);
    const size_t width = std::min(k, available);
    g.cols = width;
    if (width == 0) return g;
    g.indices.assign(n * width, kNoNeighbour);
    g.scores.assign(n * width, std::numeric_limits<float>::quiet_NaN());

    // A pair scores the same bits both ways round, so each pair of blocks is
    // scored once and feeds the rows of both: block I's rows from the tile's
    // rows, block J's from its columns. The kept set of a row is the best
    // `width` candidates by a total order, so the order in which the tiles
    // arrive does not show; a block's rows are updated under its own lock.
    const Scorer scorer(flat, d, n, options.normalized);
    std::vector<detail::BoundedTop> tops(n, detail::BoundedTop(width));
    const size_t blocks = (n + kPairBlock - 1) / kPairBlock;
    std::unique_ptr<std::mutex[]> locks(new std::mutex[blocks]);
    const size_t tiles = blocks * (blocks + 1) / 2;  // I <= J, row by row
    pool::parallel_for(tiles, pool::kGrainRow, [&](size_t t_begin, size_t t_end) {
        size_t bi = 0, first = 0;  // the tile row holding t_begin and its first tile
        while (first + (blocks - bi) <= t_begin) first += blocks - bi, ++bi;
        size_t bj = bi + (t_begin - first);
        std::vector<float> tile(kPairBlock * kPairBlock);
        for (size_t t = t_begin; t < t_end; ++t) {
            const size_t i0 = bi * kPairBlock, ni = std::min(kPairBlock, n - i0);
            const size_t j0 = bj * kPairBlock, nj = std::min(kPairBlock, n - j0);
            scorer.tile(i0, ni, j0, nj, tile.data());
            {
                std::lock_guard<std::mutex> lock(locks[bi]);
                for (size_t r = 0; r < ni; ++r) {
                    const size_t skip = (bi == bj && !include_self) ? r : SIZE_MAX;
                    detail::BoundedTop& top = tops[i0 + r];
                    for (size_t c = 0; c < nj; ++c)
                        if (c != skip) top.consider(tile[r * nj + c], static_cast<uint32_t>(j0 + c));
                }
            }
            if (bi != bj) {
                std::lock_guard<std::mutex> lock(locks[bj]);
                for (size_t c = 0; c < nj; ++c) {
                    detail::BoundedTop& top = tops[j0 + c];
                    for (size_t r = 0; r < ni; ++r) top.consider(tile[r * nj + c], static_cast<uint32_t>(i0 + r));
                }
            }
            if (++bj == blocks) ++bi, bj = bi;
            pool::fork_point();
        }
    });
    // Rows with too few non-NaN candidates keep the padding after theirs.
    pool::parallel_for(n, pool::kGrainVector, [&](size_t b, size_t e) {
        for (size_t i = b; i < e; ++i) tops[i].drain(g.indices.data() + i * width, g.scores.data() + i * width);
    });
    return g;
}

namespace {

struct Hit {
    uint32_t j;
    float score;
};

// The pairs of one block of rows, row by row, each row's in ascending j. At
// most `limit` are kept: the first `limit` in (i, j) order, which is all a
// capped result can use from this block.
std::vector<std::vector<Hit>> block_pairs(const Scorer& scorer, size_t b, float threshold, uint64_t limit) {
    const size_t n = scorer.rows();
    const size_t i0 = b * kRowBlock;
    const size_t ni = std::min(kRowBlock, n - 1 - i0);
    std::vector<std::vector<Hit>> rows(ni);
    std::vector<uint8_t> closed(ni, 0);  // rows past the limit: their later pairs come after it
    size_t open_rows = ni;
    std::vector<float> tile(kRowBlock * kColBlock);
    for (size_t j0 = i0 + 1; j0 < n && open_rows > 0; j0 += kColBlock) {
        const size_t nj = std::min(kColBlock, n - j0);
        scorer.tile(i0, ni, j0, nj, tile.data());
        for (size_t r = 0; r < ni; ++r) {
            if (closed[r]) continue;
            const float* row = tile.data() + r * nj;
            const size_t first = j0 > i0 + r ? 0 : i0 + r + 1 - j0;  // only j > i
            for (size_t c = first; c < nj; ++c)
                if (row[c] >= threshold) rows[r].push_back(Hit{static_cast<uint32_t>(j0 + c), row[c]});
        }
        // The rows above row r only gain pairs, and all of theirs come before
        // row r's in (i, j) order; a row's later pairs come after its earlier
        // ones. So once `limit` pairs stand before a point, nothing after it
        // can ever be kept.
        uint64_t before = 0;
        for (size_t r = 0; r < ni; ++r) {
            const bool open = !closed[r];
            if (before >= limit) {
                if (!rows[r].empty()) std::vector<Hit>().swap(rows[r]);
            } else if (before + rows[r].size() >= limit) {
                rows[r].resize(static_cast<size_t>(limit - before));
                before = limit;
            } else {
                before += rows[r].size();
                continue;
            }
            if (open) closed[r] = 1, --open_rows;
        }
    }
    return rows;
}

}  // namespace

NearDuplicates near_duplicates(Floats flat, size_t d, const NearDuplicateOptions& options) {
    const float threshold = options.threshold;
    const std::optional<uint64_t>& max_pairs = options.max_pairs;
    const size_t n = detail::indexed_rows(flat, d);
    NearDuplicates out;
    if (n < 2) return out;
    const Scorer scorer(flat, d, n, options.normalized);
    const size_t blocks = (n - 1 + kRowBlock - 1) / kRowBlock;  // rows 0 .. n - 2

    // Appends a block's pairs in order; false once the cap is passed.
    auto gather = [&](std::vector<std::vector<Hit>>& rows, size_t b) {
        for (size_t r = 0; r < rows.size(); ++r) {
            for (const Hit& h : rows[r]) {
                if (max_pairs && out.scores.size() == *max_pairs) {
                    out.truncated = true;
                    return false;
                }
                out.pairs.push_back(static_cast<uint32_t>(b * kRowBlock + r));
                out.pairs.push_back(h.j);
                out.scores.push_back(h.score);
            }
        }
        return true;
    };

    if (!max_pairs) {
        auto found = pool::parallel_map(blocks, pool::kGrainBlock, [&](size_t b) {
            return block_pairs(scorer, b, threshold, std::numeric_limits<uint64_t>::max());
        });
        for (size_t b = 0; b < blocks; ++b) gather(found[b], b);
        return out;
    }
    // Capped: waves of as many blocks as there are workers, each block keeping
    // at most one pair more than the cap still allows, so held memory follows
    // the cap, not the number of qualifying pairs.
    const size_t wave = std::max<size_t>(1, pool::workers());
    for (size_t b0 = 0; b0 < blocks; b0 += wave) {
        const uint64_t left = *max_pairs - out.scores.size();
        const uint64_t limit = left == std::numeric_limits<uint64_t>::max() ? left : left + 1;
        const size_t count = std::min(wave, blocks - b0);
        auto found = pool::parallel_map(count, pool::kGrainBlock,
                                        [&](size_t x) { return block_pairs(scorer, b0 + x, threshold, limit); });
        for (size_t x = 0; x < count; ++x)
            if (!gather(found[x], b0 + x)) return out;
    }
    return out;
}

}  // namespace vesk::core::vectors
