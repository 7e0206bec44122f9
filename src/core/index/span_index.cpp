// The span index: slots, the lazily rebuilt view, queries and the state.
#include "core/index/span_index.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/radix_sort.hpp"

namespace vesk::core::index {

namespace {

// Shared by from_spans and add, so both refuse a reversed span with the same message.
[[noreturn]] void throw_invalid_span(uint32_t start, uint32_t end) {
    throw_value("invalid span: start (" + std::to_string(start) + ") > end (" + std::to_string(end) + ")");
}

[[noreturn]] void throw_full() { throw Error(ErrorKind::Overflow, "span index is full: span ids are 32-bit"); }

}  // namespace

// Every span is checked before anything is built, so a bad span anywhere leaves no partial index.
// The closing freeze() builds the view, since a new index starts stale.
SpanIndex SpanIndex::from_spans(const std::vector<LabeledSpan>& spans) {
    if (spans.size() > kMaxSlots) throw_full();
    for (const LabeledSpan& s : spans)
        if (s.start > s.end) throw_invalid_span(s.start, s.end);
    SpanIndex index;
    index.slots_.resize(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        const LabeledSpan& s = spans[i];
        index.slots_[i] = SpanSlot{s.label, s.start, s.end, s.score, true, static_cast<uint32_t>(i)};
    }
    index.live_ = spans.size();
    index.freeze();
    return index;
}

// Appends without checking start <= end: add checks first, and the bulk edits call this with parts
// cut from spans already stored. The kMaxSlots limit keeps every id below kRemovedId.
uint32_t SpanIndex::append(uint32_t label, uint32_t start, uint32_t end, float score) {
    if (slots_.size() >= kMaxSlots) throw_full();
    // Taken before push_back, so the id is the new slot's position.
    const auto id = static_cast<uint32_t>(slots_.size());
    slots_.push_back(SpanSlot{label, start, end, score, true, id});
    ++live_;
    frozen_ = false;
    return id;
}

uint32_t SpanIndex::add(uint32_t label, uint32_t start, uint32_t end, float score) {
    if (start > end) throw_invalid_span(start, end);
    return append(label, start, end, score);
}

std::optional<LabeledSpan> SpanIndex::get(uint32_t id) const {
    if (id >= slots_.size() || !slots_[id].live) return std::nullopt;
    const SpanSlot& s = slots_[id];
    return LabeledSpan{s.label, s.start, s.end, s.score};
}

bool SpanIndex::tombstone(uint32_t id) {
    // The slot stays in place, so no later id shifts; only the live count and the view change.
    if (id >= slots_.size() || !slots_[id].live) return false;
    slots_[id].live = false;
    --live_;
    frozen_ = false;
    return true;
}

void SpanIndex::freeze() {
    if (frozen_) return;
    std::vector<uint64_t> keys;
    keys.reserve(live_);
    // When live starts never decrease in slot order, the keys are already ascending by (start, id)
    // and the sort is skipped. For example, starts 5, 5, 9 in slots 0, 1, 2 give keys already in
    // order.
    bool sorted = true;
    uint32_t last_start = 0;
    for (const SpanSlot& s : slots_) {
        if (!s.live) continue;
        sorted = sorted && s.start >= last_start;
        last_start = s.start;
        keys.push_back(uint64_t{s.start} << 32 | s.id);
    }
    // Keys are (start << 32 | id) with the ids gathered ascending: a stable
    // sort on the start bits leaves them ascending within a start.
    if (!sorted) radix_sort(keys, 32);
    const size_t n = keys.size();
    order_.resize(n);
    max_end_.resize(n);
    // max_end_[k] is the largest end over view positions 0..k. For example, ends 10, 4, 12 give
    // 10, 10, 12. Because this never decreases, the backward scans can stop at the first value
    // that cannot reach the query.
    uint32_t m = 0;
    for (size_t k = 0; k < n; ++k) {
        const auto id = static_cast<uint32_t>(keys[k]);
        m = std::max(m, slots_[id].end);
        order_[k] = id;
        max_end_[k] = m;
    }
    copy_view();
    frozen_ = true;
}

// Must follow any change to order_ or max_end_, because the queries read only these copies.
void SpanIndex::copy_view() {
    const size_t n = order_.size();
    view_.resize(n);
    view_start_.resize(n);
    block_start_.clear();
    block_start_.reserve(n / kBlock + 1);
    for (size_t k = 0; k < n; ++k) {
        const SpanSlot& s = slots_[order_[k]];
        view_[k] = ViewEntry{max_end_[k], s.start, s.end, order_[k]};
        view_start_[k] = s.start;
        // block_start_ holds the start of every kBlock-th position. For example, 70 entries give
        // positions 0, 32 and 64.
        if (k % kBlock == 0) block_start_.push_back(s.start);
    }
}

size_t SpanIndex::count_starts(uint32_t bound, bool inclusive) const noexcept {
    // First among the block starts, then within the one block where the
    // count ends.
    auto count_in = [&](auto first, auto last) {
        return static_cast<size_t>(
            (inclusive ? std::upper_bound(first, last, bound) : std::lower_bound(first, last, bound)) - first);
    };
    // Starts are sorted, so the answer ends inside block blocks - 1. For example, blocks = 2
    // searches only positions 32..63 and adds 32.
    const size_t blocks = count_in(block_start_.begin(), block_start_.end());
    // When the first start fails the test, every later start fails as well.
    if (blocks == 0) return 0;
    const size_t lo = (blocks - 1) * kBlock;
    const size_t hi = std::min(blocks * kBlock, view_start_.size());
    return lo + count_in(view_start_.begin() + static_cast<std::ptrdiff_t>(lo),
                         view_start_.begin() + static_cast<std::ptrdiff_t>(hi));
}

SpanIds SpanIndex::containing(uint32_t offset) {
    freeze();
    SpanIds out;
    // No span at or before a position whose prefix maximum is at most the
    // offset can reach past it.
    for (size_t k = count_starts(offset, true); k-- > 0;) {
        const ViewEntry& e = view_[k];
        if (e.max_end <= offset) break;
        if (offset < e.end) out.push_back(e.id);
    }
    return out;
}

SpanIds SpanIndex::overlapping(uint32_t start, uint32_t end) {
    freeze();
    SpanIds out;
    // A normal range counts starts below end. An empty or reversed range uses start + 1, which
    // counts starts at most start; at UINT32_MAX it stays start so the bound cannot wrap to 0.
    const uint32_t bound = start < end ? end : (start == UINT32_MAX ? start : start + 1);
    for (size_t k = count_starts(bound, false); k-- > 0;) {
        const ViewEntry& e = view_[k];
        if (e.max_end <= start) break;
        if (e.start < end && start < e.end) out.push_back(e.id);
    }
    return out;
}

// ------------------------------------------------------------------ state

void SpanIndex::write_state(compact::Writer& w) const {
    // live_ and the lookup copies are not written; read_state recomputes them.
    w.put(slots_);
    w.put(order_);
    w.put(max_end_);
    w.put(frozen_);
}

void SpanIndex::read_state(compact::Reader& r) {
    r.get(slots_);
    r.get(order_);
    r.get(max_end_);
    r.get(frozen_);
    // More slots than kMaxSlots could not all get ids below kRemovedId.
    if (slots_.size() > kMaxSlots) compact::fail(compact::DecodeError::Invalid);
    live_ = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
        // Ids are reset to slot positions, whatever the bytes held.
        slots_[i].id = static_cast<uint32_t>(i);
        live_ += slots_[i].live;
    }
    // copy_view indexes slots_ through order_, so it runs only once the stored view has passed the
    // check.
    if (frozen_ && !view_matches_slots()) frozen_ = false;
    if (frozen_) copy_view();
}

bool SpanIndex::view_matches_slots() const noexcept {
    // Entries that ascend strictly by (start, id), are all live and number live_ must cover each
    // live slot exactly once.
    if (order_.size() != live_ || max_end_.size() != live_) return false;
    uint32_t m = 0;
    for (size_t k = 0; k < order_.size(); ++k) {
        const uint32_t id = order_[k];
        if (id >= slots_.size() || !slots_[id].live) return false;
        const SpanSlot& s = slots_[id];
        if (k > 0) {
            const SpanSlot& prev = slots_[order_[k - 1]];
            if (prev.start > s.start || (prev.start == s.start && prev.id >= s.id)) return false;
        }
        m = std::max(m, s.end);
        if (max_end_[k] != m) return false;
    }
    return true;
}

}  // namespace vesk::core::index
