// The bulk edits of the span index. Each works on the rebuilt view: its
// candidates are taken in (start, id) order before anything is appended, so
// spans appended during a call are never candidates in that call.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/base/hash_tables.hpp"
#include "core/index/span_index.hpp"

namespace vesk::core::index {

namespace {

// The largest value of each node's range of leaves, over a power-of-two
// number of leaves; finds the first leaf in a range whose value exceeds a
// bound, in O(log n) per leaf found.
class MaxTree {
  public:
    explicit MaxTree(const std::vector<uint32_t>& values) {
        while (leaves_ < values.size()) leaves_ *= 2;
        node_.assign(2 * leaves_, 0);
        std::copy(values.begin(), values.end(), node_.begin() + static_cast<std::ptrdiff_t>(leaves_));
        for (size_t i = leaves_; i-- > 1;) node_[i] = std::max(node_[2 * i], node_[2 * i + 1]);
    }

    void clear(size_t leaf) {
        size_t i = leaves_ + leaf;
        node_[i] = 0;
        for (i /= 2; i >= 1; i /= 2) node_[i] = std::max(node_[2 * i], node_[2 * i + 1]);
    }

    // The first leaf in [lo, hi) with a value above `bound`, or hi.
    size_t first_above(size_t lo, size_t hi, uint32_t bound) const {
        return lo < hi ? find(1, 0, leaves_, lo, hi, bound) : hi;
    }

  private:
    size_t find(size_t node, size_t nl, size_t nr, size_t lo, size_t hi, uint32_t bound) const {
        if (nr <= lo || nl >= hi || node_[node] <= bound) return hi;
        if (nr - nl == 1) return nl;
        const size_t mid = nl + (nr - nl) / 2;
        const size_t left = find(2 * node, nl, mid, lo, hi, bound);
        return left != hi ? left : find(2 * node + 1, mid, nr, lo, hi, bound);
    }

    size_t leaves_ = 1;
    std::vector<uint32_t> node_;
};

// The start of each span of `ids` (sorted by start), for binary searches.
std::vector<uint32_t> starts_of(const std::vector<SpanSlot>& slots, const std::vector<uint32_t>& ids) {
    std::vector<uint32_t> out(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) out[i] = slots[ids[i]].start;
    return out;
}

size_t count_below(const std::vector<uint32_t>& sorted, uint32_t bound) {
    return static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), bound) - sorted.begin());
}

}  // namespace

template <class Keep>
std::vector<uint32_t> SpanIndex::ids_in_order(Keep&& keep) {
    freeze();
    std::vector<uint32_t> out;
    for (const uint32_t id : order_)
        if (keep(slots_[id])) out.push_back(id);
    return out;
}

void SpanIndex::merge_adjacent(uint32_t label, uint32_t gap) {
    const std::vector<uint32_t> ids = ids_in_order([&](const SpanSlot& s) { return s.label == label; });
    if (ids.size() < 2) return;
    // Stale from here on, also if nothing merges.
    frozen_ = false;
    uint32_t current = ids[0];
    for (size_t i = 1; i < ids.size(); ++i) {
        SpanSlot& c = slots_[current];
        SpanSlot& n = slots_[ids[i]];
        const uint32_t distance = n.start > c.end ? n.start - c.end : 0;
        if (distance > gap) {
            current = ids[i];
        } else {
            c.end = std::max(c.end, n.end);
            n.live = false;
            --live_;
        }
    }
}

std::vector<uint32_t> SpanIndex::subtract(uint32_t label_a, uint32_t label_b) {
    const std::vector<uint32_t> a_ids = ids_in_order([&](const SpanSlot& s) { return s.label == label_a; });
    const std::vector<uint32_t> b_ids = ids_in_order([&](const SpanSlot& s) { return s.label == label_b; });
    // B's starts and the running maximum of its ends: the spans of B that
    // overlap a span a start below a.end and lie after the last prefix
    // maximum at or below a.start.
    const std::vector<uint32_t> b_start = starts_of(slots_, b_ids);
    std::vector<uint32_t> b_max_end(b_ids.size());
    uint32_t m = 0;
    for (size_t k = 0; k < b_ids.size(); ++k) b_max_end[k] = m = std::max(m, slots_[b_ids[k]].end);

    frozen_ = false;
    std::vector<uint32_t> appended;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    for (const uint32_t a_id : a_ids) {
        // Copies: appending may move the slot table.
        const SpanSlot a = slots_[a_id];
        pieces.clear();
        for (size_t k = count_below(b_start, a.end); k-- > 0;) {
            if (b_max_end[k] <= a.start) break;
            const SpanSlot& b = slots_[b_ids[k]];
            if (a.start < b.end) pieces.emplace_back(std::max(a.start, b.start), std::min(a.end, b.end));
        }
        // Found from the last span of B back; pieces with equal starts keep
        // B's order.
        std::reverse(pieces.begin(), pieces.end());
        std::stable_sort(pieces.begin(), pieces.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        uint32_t x = a.start;
        for (const auto& [s, e] : pieces) {
            if (s > x) appended.push_back(append(label_a, x, s, a.score));
            x = std::max(x, e);
        }
        if (x < a.end) appended.push_back(append(label_a, x, a.end, a.score));
    }
    return appended;
}

std::vector<uint32_t> SpanIndex::resolve_overlaps_by_score(std::span<const uint32_t> labels) {
    const HashSet<uint32_t, IntHash> wanted(labels.begin(), labels.end());  // labels the caller chose
    const std::vector<uint32_t> ids = ids_in_order([&](const SpanSlot& s) { return wanted.contains(s.label); });
    const std::vector<uint32_t> starts = starts_of(slots_, ids);
    // The end of every candidate still live, 0 once it is dead: the spans b
    // overlapping a are those before position count_below(starts, a.end)
    // whose value exceeds a.start, found in candidate order.
    std::vector<uint32_t> live_end(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) live_end[i] = slots_[ids[i]].end;
    MaxTree tree(live_end);
    // Stale from here on, also without candidates: should an append fail
    // half way, no query trusts the view.
    frozen_ = false;

    std::vector<uint32_t> appended;
    // Marks the candidate at position `pos` dead and appends its parts
    // outside the winner.
    auto lose = [&](size_t pos, const SpanSlot& winner) {
        SpanSlot& slot = slots_[ids[pos]];
        slot.live = false;
        --live_;
        tree.clear(pos);
        const SpanSlot loser = slot;  // a copy: appending may move the slot table
        if (loser.start < winner.start) appended.push_back(append(loser.label, loser.start, winner.start, loser.score));
        if (winner.end < loser.end) appended.push_back(append(loser.label, winner.end, loser.end, loser.score));
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        const SpanSlot a = slots_[ids[i]];
        if (!a.live) continue;
        const size_t p = count_below(starts, a.end);
        for (size_t k = tree.first_above(0, p, a.start); k < p; k = tree.first_above(k + 1, p, a.start)) {
            if (k == i) continue;
            const SpanSlot b = slots_[ids[k]];
            // The higher score wins; when neither is higher (equal, or NaN)
            // the smaller start, then the smaller id.
            bool a_wins;
            if (a.score > b.score) a_wins = true;
            else if (b.score > a.score) a_wins = false;
            else if (a.start != b.start) a_wins = a.start < b.start;
            else a_wins = a.id < b.id;
            if (a_wins) {
                lose(k, a);
            } else {
                lose(i, b);
                break;
            }
        }
    }
    return appended;
}

std::vector<uint32_t> SpanIndex::compact() {
    std::vector<uint32_t> map(slots_.size(), kRemovedId);
    size_t j = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].live) continue;
        map[i] = static_cast<uint32_t>(j);
        slots_[j] = slots_[i];
        slots_[j].id = static_cast<uint32_t>(j);
        ++j;
    }
    slots_.resize(j);
    frozen_ = false;
    return map;
}

}  // namespace vesk::core::index
