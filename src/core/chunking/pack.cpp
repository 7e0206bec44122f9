// Token-budget chunk packing: pack_units (budget and overlap) and
// semantic_pack (budget and similarity drops).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/chunking/chunking.hpp"

namespace vesk::core::chunking {
namespace {

using std::to_string;

constexpr uint32_t kSaturated = UINT32_MAX;

uint32_t saturate(uint64_t v) { return v > kSaturated ? kSaturated : static_cast<uint32_t>(v); }

void check_budget(uint32_t max_tokens) {
    if (max_tokens == 0) throw_value("max_tokens must be > 0, got " + to_string(max_tokens));
}

// The unit count n of the three parallel arrays.
size_t check_parallel(U32s starts, U32s ends, U32s counts) {
    if (starts.size() != ends.size() || ends.size() != counts.size())
        throw_value("parallel-array length mismatch: starts=" + to_string(starts.size()) +
                    ", ends=" + to_string(ends.size()) + ", token_counts=" + to_string(counts.size()));
    return starts.size();
}

// Groups name units by u32 indices, the last one's end being n itself.
void check_unit_count(size_t n) {
    if (n > UINT32_MAX)
        throw_value("too many units: " + to_string(n) + " (unit indices are u32, at most 4294967295 units)");
}

void emit(PackedGroups& g, uint32_t start, uint32_t end, uint32_t unit_start, uint32_t unit_end, uint32_t sum) {
    g.starts.push_back(start);
    g.ends.push_back(end);
    g.unit_starts.push_back(unit_start);
    g.unit_ends.push_back(unit_end);
    g.token_sums.push_back(sum);
}

// Packs the list of m units whose input indices unit(0) .. unit(m - 1) gives.
//
// The open group is the run of the list [lo, hi): what a closed group carries
// into the next is always its tail, so a range and the exact sum of its
// counts describe it. A close updates the sum by subtracting the units that
// leave or by adding up the units carried, whichever are fewer; each unit
// leaves once, so the work stays linear in the units whatever overlap_units is.
template <class Unit>
void pack_list(PackedGroups& out, size_t m, Unit unit, U32s starts, U32s ends, U32s counts, uint32_t max_tokens,
               uint32_t overlap_units) {
    size_t lo = 0;
    uint64_t exact = 0;  // fewer than 2^32 units of fewer than 2^32 tokens each
    auto close = [&](size_t hi) {
        emit(out, starts[unit(lo)], ends[unit(hi - 1)], unit(lo), unit(hi - 1) + 1, saturate(exact));
        const size_t next = hi - std::min<size_t>(overlap_units, hi - lo);
        if (next - lo <= hi - next) {
            for (; lo < next; ++lo) exact -= counts[unit(lo)];
        } else {
            exact = 0;
            for (size_t j = next; j < hi; ++j) exact += counts[unit(j)];
            lo = next;
        }
    };
    for (size_t hi = 0; hi < m; ++hi) {
        const uint32_t c = counts[unit(hi)];
        // The saturated sum, as the budget sees it: min(exact, 2^32 - 1) plus c, saturated.
        if (hi > lo && saturate(exact + c) > max_tokens) close(hi);
        exact += c;
    }
    if (m > 0) close(m);
}

}  // namespace

PackedGroups pack_units(U32s starts, U32s ends, U32s counts, uint32_t max_tokens, uint32_t overlap_units) {
    check_budget(max_tokens);
    const size_t n = check_parallel(starts, ends, counts);
    check_unit_count(n);

    // The units that take part: empty and reversed ones count nowhere. When
    // every unit takes part, a unit's place in the list is its index. The
    // list packed is as long as the list made: another thread may write into
    // the caller's arrays between the count and the listing.
    size_t n_kept = 0;
    for (size_t i = 0; i < n; ++i) n_kept += ends[i] > starts[i];
    PackedGroups out;
    auto pack = [&](size_t m, auto unit) { pack_list(out, m, unit, starts, ends, counts, max_tokens, overlap_units); };
    if (n_kept == n) {
        pack(n, [](size_t j) { return static_cast<uint32_t>(j); });
    } else {
        std::vector<uint32_t> kept;
        kept.reserve(n_kept);
        for (size_t i = 0; i < n; ++i)
            if (ends[i] > starts[i]) kept.push_back(static_cast<uint32_t>(i));
        pack(kept.size(), [&kept](size_t j) { return kept[j]; });
    }
    return out;
}

PackedGroups semantic_pack(U32s starts, U32s ends, U32s counts, F32s adj_sim, uint32_t max_tokens,
                           float drop_threshold) {
    check_budget(max_tokens);
    if (!(std::fabs(drop_threshold) <= 1.0f))
        throw_value("drop_threshold must be in [-1, 1], got " + format_float32_positional(drop_threshold));
    const size_t n = check_parallel(starts, ends, counts);
    if (adj_sim.size() != (n == 0 ? 0 : n - 1))
        throw_value("adj_sim length must equal n_units - 1; got adj_sim=" + to_string(adj_sim.size()) +
                    ", n_units=" + to_string(n));
    check_unit_count(n);

    PackedGroups out;
    if (n == 0) return out;
    uint32_t first = 0;
    uint32_t sum = counts[0];
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const uint32_t next = counts[i + 1];
        const uint32_t with_next = saturate(static_cast<uint64_t>(sum) + next);
        if (with_next > max_tokens || adj_sim[i] < drop_threshold) {  // a NaN similarity never cuts
            emit(out, starts[first], ends[i], first, i + 1, sum);
            first = i + 1;
            sum = next;
        } else {
            sum = with_next;
        }
    }
    emit(out, starts[first], ends[n - 1], first, static_cast<uint32_t>(n), sum);
    return out;
}

}  // namespace vesk::core::chunking
