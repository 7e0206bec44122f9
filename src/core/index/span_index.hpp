// A store of labelled half-open spans [start, end) over u32 positions, with
// stable ids, tombstones and two interval queries (which spans contain a
// position, which overlap a range), plus the bulk edits that clean up an
// annotation layer.
//
// A span's id is its position in the slot table: appends take the next
// position, tombstones keep theirs, and only compact() renumbers. Queries run
// on a sorted view of the live spans (`order`, by start then id, with the
// running maximum of their ends in `max_end`), rebuilt lazily: every change
// only marks the view stale (`frozen` false) and the next query, edit or
// freeze() rebuilds it. Appends stay O(1); a query is a binary search plus a
// backward scan that stops at the first prefix maximum that cannot reach the
// queried position.
//
// A state decoded from bytes is never trusted: ids are the slot positions
// whatever the bytes say, and a stored view that does not describe the live
// slots exactly is kept as stored but marked stale, so the next query
// rebuilds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"

namespace vesk::core::index {

// One labelled span as a plain value (a copy, sharing nothing with an index).
// start <= end is not required of a value.
struct LabeledSpan {
    uint32_t label = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    float score = 1.0f;
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(LabeledSpan, label, start, end, score)

// One stored span. `id` is always the slot's position.
struct SpanSlot {
    uint32_t label = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    float score = 1.0f;
    bool live = true;
    uint32_t id = 0;
};
VESK_FIELDS(SpanSlot, label, start, end, score, live, id)

// compact() maps the ids of dead slots to this.
inline constexpr uint32_t kRemovedId = UINT32_MAX;
// Ids are u32 and kRemovedId is no id: at most 2^32 - 1 slots.
inline constexpr uint64_t kMaxSlots = UINT32_MAX;

// Query results: up to 8 ids without a heap allocation.
using SpanIds = absl::InlinedVector<uint32_t, 8>;

class SpanIndex {
  public:
    SpanIndex() = default;

    // An index of these spans, slot i holding spans[i], with its view built.
    // The first span with start > end is the Error(Value) "invalid span:
    // start (s) > end (e)"; more than kMaxSlots spans is Error(Overflow).
    static SpanIndex from_spans(const std::vector<LabeledSpan>& spans);

    // Appends a live span and returns its id; start > end is refused as in
    // from_spans and changes nothing; a full index is Error(Overflow).
    uint32_t add(uint32_t label, uint32_t start, uint32_t end, float score);
    // A copy of a live span; nothing for an unknown or dead id.
    std::optional<LabeledSpan> get(uint32_t id) const;
    // Marks a live span dead (true); false and no change otherwise.
    bool tombstone(uint32_t id);

    // Number of live spans.
    size_t size() const noexcept { return live_; }
    size_t slot_count() const noexcept { return slots_.size(); }
    bool frozen() const noexcept { return frozen_; }
    const std::vector<SpanSlot>& slots() const noexcept { return slots_; }
    const std::vector<uint32_t>& order() const noexcept { return order_; }
    const std::vector<uint32_t>& max_end() const noexcept { return max_end_; }

    // Rebuilds the view when it is stale.
    void freeze();

    // Ids of the live spans with start <= offset < end, by (start, id)
    // descending.
    SpanIds containing(uint32_t offset);
    // Ids of the live spans s with s.start < end and start < s.end, by
    // (start, id) descending.
    SpanIds overlapping(uint32_t start, uint32_t end);

    // Merges the live spans of `label` whose distance (next start - current
    // end, 0 when they touch or overlap) is at most `gap` into the first of
    // each chain, whose end grows; the others are tombstoned.
    void merge_adjacent(uint32_t label, uint32_t gap);
    // For each live span of label_a, appends the parts of it that no live
    // span of label_b covers; returns the ids appended. Nothing is tombstoned.
    std::vector<uint32_t> subtract(uint32_t label_a, uint32_t label_b);
    // Resolves overlaps among the live spans whose label is in `labels`: of
    // two overlapping spans the lower-scored one (on equal scores the later
    // start, then the larger id) is tombstoned and its parts outside the
    // winner are appended; returns the ids appended.
    std::vector<uint32_t> resolve_overlaps_by_score(std::span<const uint32_t> labels);
    // Drops dead slots and renumbers the live ones in slot order; returns the
    // new id of every old id, kRemovedId for dead ones. The view is left stale.
    std::vector<uint32_t> compact();

    // The compact state: slots, order, max_end, frozen. Bytes after it are
    // not read.
    void write_state(compact::Writer& w) const;
    void read_state(compact::Reader& r);
    bool validate() const noexcept { return true; }

  private:
    uint32_t append(uint32_t label, uint32_t start, uint32_t end, float score);
    // Whether order_ and max_end_ describe the live slots exactly.
    bool view_matches_slots() const noexcept;
    // Fills the lookup copy of the view from order_ and max_end_.
    void copy_view();
    // The number of view positions whose start is below `bound`, or at most
    // `bound` when `inclusive`.
    size_t count_starts(uint32_t bound, bool inclusive) const noexcept;
    // The ids in the view whose slot passes `keep`, in view order, after a
    // rebuild.
    template <class Keep>
    std::vector<uint32_t> ids_in_order(Keep&& keep);

    std::vector<SpanSlot> slots_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> max_end_;
    bool frozen_ = false;
    size_t live_ = 0;
    // A lookup copy of the view, valid while frozen_: the searches and scans
    // read these few cache lines instead of jumping through order_, max_end_
    // and the slot table. Position k describes the span order_[k].
    struct ViewEntry {
        uint32_t max_end;
        uint32_t start;
        uint32_t end;
        uint32_t id;
    };
    static constexpr size_t kBlock = 32;
    std::vector<ViewEntry> view_;
    std::vector<uint32_t> view_start_;   // the starts alone, for the binary searches
    std::vector<uint32_t> block_start_;  // view_start_[j * kBlock]: a first search that stays in cache
};

// The compact encoding reads and writes the index through its own state
// functions, which also recompute what the state does not hold.
template <class Archive>
void fields(Archive& ar, SpanIndex& index) {
    if constexpr (std::is_same_v<Archive, compact::Writer>) index.write_state(ar);
    else if constexpr (std::is_same_v<Archive, compact::Reader>) index.read_state(ar);
}

}  // namespace vesk::core::index
