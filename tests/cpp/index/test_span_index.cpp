/*
 * Tests of SpanIndex, the label-and-range store with tombstones and a frozen view made of a start
 * order plus running maximum ends. Overlap resolution is checked against a plain all-pairs model
 * run on a copy of the slots. Further tests cover the view built by from_spans, the exact state
 * bytes, ids taken from slot positions on decode, how stored views are kept or dropped, damaged
 * states and a rejected add. Helpers build indexes from Span lists and flatten slots into tuples
 * for comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/span_index.hpp"
#include "core/persist/compact.hpp"

namespace ix = vesk::core::index;
namespace c = vesk::core::compact;

namespace {

// The four values passed to each add call; random spans may carry a NaN score.
struct Span {
    uint32_t label, start, end;
    float score;
};

// Spans are added in vector order and each returned id is discarded.
ix::SpanIndex build(const std::vector<Span>& spans) {
    ix::SpanIndex index;
    for (const Span& s : spans) index.add(s.label, s.start, s.end, s.score);
    return index;
}

// Copies a SpanIds into a vector so EXPECT_EQ can compare it with a literal list.
std::vector<uint32_t> ids(const ix::SpanIds& v) { return {v.begin(), v.end()}; }

// The live slots as (label, start, end, score, live) for comparisons.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t, float, bool>> slots_of(const ix::SpanIndex& index) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, float, bool>> out;
    for (const ix::SpanSlot& s : index.slots()) out.emplace_back(s.label, s.start, s.end, s.score, s.live);
    return out;
}

// resolve_overlaps_by_score as its rule is stated: every candidate a in
// (start, id) order against every candidate b from the beginning, on a
// plain list of slots.
std::vector<uint32_t> resolve_all_pairs(std::vector<ix::SpanSlot>& slots, const std::vector<uint32_t>& labels) {
    std::vector<uint32_t> cand;
    // Candidates are the live slots whose label appears in labels.
    for (const ix::SpanSlot& s : slots)
        if (s.live && std::find(labels.begin(), labels.end(), s.label) != labels.end()) cand.push_back(s.id);
    // Slots are scanned in position order, so the stable sort yields (start, id) order. The model
    // indexes slots by id, so it relies on each id being its slot's position.
    std::stable_sort(cand.begin(), cand.end(), [&](uint32_t x, uint32_t y) { return slots[x].start < slots[y].start; });
    std::vector<uint32_t> appended;
    // Appends a remainder as a new live slot whose id is the current slot count, and records that
    // id for the return value.
    auto push = [&](uint32_t label, uint32_t start, uint32_t end, float score) {
        const auto id = static_cast<uint32_t>(slots.size());
        slots.push_back({label, start, end, score, true, id});
        appended.push_back(id);
    };
    for (const uint32_t a : cand) {
        for (const uint32_t b : cand) {
            // Once a has lost it compares no further. Remainders are appended slots that are not
            // in cand, so they never become candidates within this call.
            if (!slots[a].live) break;
            // These are copies, not references: push can reallocate slots, and references would
            // then dangle.
            const ix::SpanSlot A = slots[a], B = slots[b];
            // Ranges are half-open, so [2, 5) and [5, 8) do not overlap.
            if (a == b || !B.live || !(B.start < A.end && A.start < B.end)) continue;
            bool a_wins;
            // Any comparison with NaN is false both ways, so a NaN pair falls through to start and
            // then id. Example: A scored 0.5 starting at 3 against B scored NaN starting at 1
            // gives B the win.
            if (A.score > B.score) a_wins = true;
            else if (B.score > A.score) a_wins = false;
            else if (A.start != B.start) a_wins = A.start < B.start;
            else a_wins = A.id < B.id;
            const ix::SpanSlot W = a_wins ? A : B, L = a_wins ? B : A;
            slots[L.id].live = false;
            // The loser keeps only what lies outside the winner. L [0, 10) against W [3, 5) leaves
            // [0, 3) and [5, 10), both with L's label and score.
            if (L.start < W.start) push(L.label, L.start, W.start, L.score);
            if (W.end < L.end) push(L.label, W.end, L.end, L.score);
        }
    }
    return appended;
}

// A number below `bound`.
uint32_t draw(std::mt19937& rng, uint32_t bound) { return static_cast<uint32_t>(rng() % bound); }

std::vector<Span> random_spans(std::mt19937& rng, size_t n, uint32_t extent, uint32_t labels) {
    std::vector<Span> out;
    // The NaN score drives the tie-break path of the resolve rule.
    const float scores[] = {0.5f, 0.7f, 0.9f, NAN};
    for (size_t i = 0; i < n; ++i) {
        const uint32_t start = draw(rng, extent);
        // About one span in four may reach up to extent in length; the rest are shorter than 6.
        const uint32_t len = draw(rng, 4) == 0 ? draw(rng, extent) : draw(rng, 6);
        out.push_back({draw(rng, labels), start, start + len, scores[draw(rng, 4)]});
    }
    return out;
}

std::string state_of(const ix::SpanIndex& index) { return c::encode(index); }

}  // namespace

TEST(SpanIndex, ResolveVisitsOverlappingPairsInTheStatedOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 410; ++round) {
        // Mostly small cases; every fortieth a large one, so that the search
        // for the next overlapping candidate runs over a deep tree.
        const bool large = round % 40 == 0;
        const size_t n = large ? 3000 : 1 + rng() % 40;
        ix::SpanIndex index = build(random_spans(rng, n, large ? 6000 : 60, 3));
        // Tombstones before the call: dead spans are never candidates.
        for (size_t i = 0; i < n / 5; ++i) index.tombstone(draw(rng, static_cast<uint32_t>(n)));
        std::vector<uint32_t> labels = {0, 2};
        if (round % 3 == 0) labels = {1};
        // The model works on a copy of the slots taken before the call, so both sides start from
        // the same state.
        std::vector<ix::SpanSlot> expected_slots = index.slots();
        const std::vector<uint32_t> expected = resolve_all_pairs(expected_slots, labels);
        EXPECT_EQ(index.resolve_overlaps_by_score(labels), expected) << "round " << round;
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, float, bool>> want;
        for (const ix::SpanSlot& s : expected_slots) want.emplace_back(s.label, s.start, s.end, s.score, s.live);
        const auto got = slots_of(index);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i) {
            // Scores are copied, never computed; NaN would not compare equal.
            EXPECT_EQ(std::get<0>(got[i]), std::get<0>(want[i]));
            EXPECT_EQ(std::get<1>(got[i]), std::get<1>(want[i]));
            EXPECT_EQ(std::get<2>(got[i]), std::get<2>(want[i]));
            EXPECT_EQ(std::get<4>(got[i]), std::get<4>(want[i])) << "round " << round << " slot " << i;
        }
        EXPECT_FALSE(index.frozen());
    }
}

TEST(SpanIndex, RebuildSortsLargeUnsortedInputsByStartThenId) {
    // Above the size where the view is radix sorted; starts over all four
    // bytes, many repeated.
    std::mt19937 rng(3);
    std::vector<ix::LabeledSpan> spans;
    for (uint32_t i = 0; i < 20000; ++i) {
        // A value below 8 is shifted into one of the four bytes, for example 5 << 16 = 327680.
        // This gives at most 29 distinct starts and therefore many repeats.
        const uint32_t start = draw(rng, 8) << (8 * draw(rng, 4));
        spans.push_back({0, start, start + draw(rng, 1000), 1.0f});
    }
    ix::SpanIndex index = ix::SpanIndex::from_spans(spans);
    ASSERT_TRUE(index.frozen());
    const auto& order = index.order();
    ASSERT_EQ(order.size(), spans.size());
    // Tracks the maximum end over order[0..k], which must match max_end[k].
    uint32_t m = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0) {
            const auto& p = spans[order[k - 1]];
            const auto& q = spans[order[k]];
            // Ids are positions in spans, so ties on start must come in ascending index order.
            ASSERT_TRUE(p.start < q.start || (p.start == q.start && order[k - 1] < order[k])) << k;
        }
        m = std::max(m, spans[order[k]].end);
        ASSERT_EQ(index.max_end()[k], m);
    }
}

TEST(SpanIndex, StateBytesFollowTheStoredLayout) {
    ix::SpanIndex index;
    index.add(7, 2, 5, 1.0f);
    EXPECT_EQ(state_of(index), std::string("\x01\x07\x02\x05\x00\x00\x80\x3f\x01\x00\x00\x00\x00", 13));
    index.freeze();
    // The frozen state is two bytes longer than the unfrozen one; it carries the stored view.
    EXPECT_EQ(state_of(index), std::string("\x01\x07\x02\x05\x00\x00\x80\x3f\x01\x00\x01\x00\x01\x05\x01", 15));
    EXPECT_EQ(c::encode(ix::LabeledSpan{7, 2, 5, 1.0f}), std::string("\x07\x02\x05\x00\x00\x80\x3f", 7));
}

TEST(SpanIndex, RestoredIdsAreSlotPositions) {
    // Two slots whose stored ids say 9 and 9: the ids are the positions.
    const std::string bytes(
        "\x02"
        "\x01\x00\x04\x00\x00\x80\x3f\x01\x09"
        "\x01\x02\x06\x00\x00\x80\x3f\x01\x09"
        "\x00\x00\x00",
        22);
    ix::SpanIndex index = c::decode<ix::SpanIndex>(bytes);
    EXPECT_EQ(index.slots()[0].id, 0u);
    EXPECT_EQ(index.slots()[1].id, 1u);
    // Position 3 lies in both [0, 4) and [2, 6); the expected order lists id 1 first.
    EXPECT_EQ(ids(index.containing(3)), (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(index.tombstone(1));
    // The next slot takes id 2, the count of decoded slots.
    EXPECT_EQ(index.add(1, 0, 1, 1.0f), 2u);
}

TEST(SpanIndex, InconsistentRestoredViewsAreRebuiltConsistentOnesKept) {
    // Slots [0, 4) id 0 and [2, 6) id 1, both live, with a stored view and
    // the frozen byte set.
    const std::string slots(
        "\x02"
        "\x01\x00\x04\x00\x00\x80\x3f\x01\x00"
        "\x01\x02\x06\x00\x00\x80\x3f\x01\x01",
        19);
    struct Case {
        const char* name;
        std::string view;  // order, max_end
        bool kept;
    };
    const std::vector<Case> cases = {
        {"consistent", std::string("\x02\x00\x01\x02\x04\x06", 6), true},
        {"wrong order", std::string("\x02\x01\x00\x02\x06\x06", 6), false},
        {"id out of range", std::string("\x02\x00\x07\x02\x04\x06", 6), false},
        {"wrong running maximum", std::string("\x02\x00\x01\x02\x09\x09", 6), false},
        {"max_end shorter than order", std::string("\x02\x00\x01\x01\x04", 5), false},
        {"a repeated id", std::string("\x02\x00\x00\x02\x04\x04", 6), false},
        {"empty view", std::string("\x00\x00", 2), false},
    };
    for (const Case& k : cases) {
        // The trailing byte is the frozen flag, set in every case.
        ix::SpanIndex index = c::decode<ix::SpanIndex>(slots + k.view + std::string("\x01", 1));
        EXPECT_EQ(index.frozen(), k.kept) << k.name;
        // The stored view is written back as it came, whether kept or not.
        EXPECT_EQ(state_of(index), slots + k.view + (k.kept ? std::string("\x01", 1) : std::string("\x00", 1)))
            << k.name;
        // Queries give the same answers whether the stored view was kept or dropped.
        EXPECT_EQ(ids(index.containing(3)), (std::vector<uint32_t>{1, 0})) << k.name;
        EXPECT_EQ(ids(index.overlapping(5, 100)), (std::vector<uint32_t>{1})) << k.name;
        // The index reports frozen after the queries even where the decoded view was dropped.
        EXPECT_TRUE(index.frozen()) << k.name;
    }
}

TEST(SpanIndex, DamagedStatesNeverCrashQueriesOrEdits) {
    // Every single-byte change and every cut of a real state either fails
    // to decode or gives an index on which every operation runs.
    std::mt19937 rng(11);
    ix::SpanIndex source = build(random_spans(rng, 12, 30, 2));
    source.tombstone(3);
    source.freeze();
    source.add(1, 4, 9, 0.25f);
    const std::string good = state_of(source);
    std::vector<std::string> damaged;
    // Each position yields its prefix plus six single-byte overwrites, seven states in all.
    for (size_t i = 0; i < good.size(); ++i) {
        damaged.push_back(good.substr(0, i));
        for (const unsigned char v : {0x00, 0x01, 0x02, 0x7f, 0x80, 0xff}) {
            std::string d = good;
            d[i] = static_cast<char>(v);
            damaged.push_back(d);
        }
    }
    size_t decoded = 0;
    for (const std::string& d : damaged) {
        // The only error kind accepted from a failed decode is Value.
        ix::SpanIndex index;
        try {
            index = c::decode<ix::SpanIndex>(d);
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
            continue;
        }
        ++decoded;
        // Results are ignored: the test asserts only that each call runs on whatever state
        // decoded.
        index.containing(5);
        index.overlapping(3, 40);
        index.merge_adjacent(0, 2);
        index.subtract(0, 1);
        index.resolve_overlaps_by_score(std::vector<uint32_t>{0, 1});
        index.compact();
        index.overlapping(0, UINT32_MAX);
        // get is also called with two ids past the slot count.
        for (uint32_t id = 0; id < index.slot_count() + 2; ++id) index.get(id);
    }
    // At least one damaged state must decode, so the operations above actually run.
    EXPECT_GT(decoded, 0u);
}

TEST(SpanIndex, AnInvalidSpanChangesNothing) {
    ix::SpanIndex index;
    index.add(0, 0, 1, 1.0f);
    index.freeze();
    try {
        // start 3 exceeds end 2, so this add must throw.
        index.add(0, 3, 2, 1.0f);
        FAIL() << "start > end accepted";
    } catch (const vesk::core::Error& e) {
        EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
        EXPECT_EQ(e.text(), "invalid span: start (3) > end (2)");
    }
    // The failed add leaves the slot count and the frozen view as they were.
    EXPECT_EQ(index.slot_count(), 1u);
    EXPECT_TRUE(index.frozen());
}
