// The label aggregation rules: validation, per-label tables, ascending scans.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/chunking/chunking.hpp"
#include "core/chunking/detail/tables.hpp"
#include "core/chunking/detail/vector_loops.hpp"

namespace vesk::core::chunking {
namespace {

using detail::Tables;
using std::to_string;

// ---------------------------------------------------------------- validation

// The scans run in blocks whose inner loop has no early exit, so that it
// vectorises; only a block that holds a hit is searched again for the first.
constexpr size_t kBlock = 4096;

// Whether the loops take their AVX-512 forms: where the processor runs them,
// unless the caller asks for the portable loops.
bool vectors(const detail::Aggregator& how) {
#if defined(__x86_64__)
    static const bool available = detail::aggregation_avx512_available();
    return available && how.vector_loops;
#else
    return false;
#endif
}

// The first i >= 1 with v[i] < v[i - 1], or v.size().
size_t first_decrease(U32s v, bool vector) {
#if defined(__x86_64__)
    if (vector) return detail::first_decrease_avx512(v.data(), v.size());
#endif
    for (size_t b = 1; b < v.size(); b += kBlock) {
        const size_t e = std::min(v.size(), b + kBlock);
        bool any = false;
        for (size_t i = b; i < e; ++i) any |= v[i] < v[i - 1];
        if (any)
            for (size_t i = b; i < e; ++i)
                if (v[i] < v[i - 1]) return i;
    }
    return v.size();
}

// The first position of a value >= limit, or v.size().
size_t first_at_least(U32s v, uint32_t limit) {
    for (size_t b = 0; b < v.size(); b += kBlock) {
        const size_t e = std::min(v.size(), b + kBlock);
        uint32_t top = 0;
        for (size_t i = b; i < e; ++i) top = std::max(top, v[i]);
        if (top >= limit)
            for (size_t i = b; i < e; ++i)
                if (v[i] >= limit) return i;
    }
    return v.size();
}

void check_threshold(double t) {
    if (!(t > 0.0 && t <= 1.0)) throw_value("threshold must be in (0, 1], got " + format_float_positional(t));
}

[[noreturn]] void throw_label(uint32_t id, uint32_t n_labels) {
    throw_value("label id " + to_string(id) + " out of range (n_labels = " + to_string(n_labels) + ")");
}

void check_labels(U32s ids, uint32_t n_labels) {
    if (const size_t i = first_at_least(ids, n_labels); i < ids.size()) throw_label(ids[i], n_labels);
}

// The checks of the chunk offsets, in their order; n_chunks. The label check
// that follows them is made by the tables as they read the ids (LabelSpace).
// The ids are counted in 64 bits: an array of more than 4294967295 ids never
// matches a u32 last offset, rather than matching it modulo 2^32.
size_t check_offsets(U32s ids, U32s offsets, bool vector) {
    if (offsets.empty()) throw_value("chunk_offsets must have length >= 1, got " + to_string(offsets.size()));
    if (const size_t i = first_decrease(offsets, vector); i < offsets.size())
        throw_value("chunk_offsets not monotonic at index " + to_string(i) + ": " + to_string(offsets[i - 1]) + " > " +
                    to_string(offsets[i]));
    if (offsets.back() != ids.size())
        throw_value("last offset (" + to_string(offsets.back()) + ") must equal flat_ids length (" +
                    to_string(ids.size()) + ")");
    return offsets.size() - 1;
}

// The walks over the chunks index the ids and their own buffers with the
// chunk offsets, so they take a copy of them to check and to walk: another
// thread writing into the caller's array while the call runs (without the
// interpreter lock) can then change the result, never move a walk out of its
// arrays. The ids are copied span by span as they are read (checked_run).
std::vector<uint32_t> own_copy(U32s offsets) { return {offsets.begin(), offsets.end()}; }

// The ids are read in spans of kSpan positions. Within a span the positions
// where a chunk starts are flagged first, so that the loop over the positions
// steps into the next chunk by adding a flag: a loop per chunk would end at a
// length that varies from chunk to chunk, and so mispredict once per chunk.
// A span's flags and the buffers of its positions stay in the first-level cache.
constexpr size_t kSpan = 1024;

// Flags in starts[0, e - b) the positions of [b, e) where a chunk starts and
// calls started(chunk) for each such chunk, in chunk order; `chunk` is the
// first chunk not yet visited and moves past those visited. Empty chunks
// share their start with the next chunk, which is visited after them, and
// those at the end of the ids start at no position of a span.
template <class Started>
void flag_starts(U32s offsets, size_t& chunk, size_t b, size_t e, uint8_t* starts, Started&& started) {
    std::memset(starts, 0, e - b);
    const size_t n_chunks = offsets.size() - 1;
    for (; chunk < n_chunks && offsets[chunk] < e; ++chunk) {
        starts[offsets[chunk] - b] = 1;
        started(chunk);
    }
}

// The flags alone.
void flag_starts(U32s offsets, size_t& chunk, size_t b, size_t e, uint8_t* starts) {
    flag_starts(offsets, chunk, b, e, starts, [](size_t) {});
}

// ---------------------------------------------------------------- label space

// Where each id's table entry is, and which label each entry stands for.
//
// Dense tables are indexed by the ids themselves, so the ids are range-checked
// as the tables read them (slot()): the label check costs no pass of its own
// over the ids. Every rule reads the ids in position order, ids before the
// first offset first (check_before), so the first id out of range is the one
// reported. Ranked tables check every id before ranking them.
class LabelSpace {
  public:
    LabelSpace(U32s ids, uint32_t n_labels, const detail::Aggregator& how)
        : ids_(ids), slots_(ids), size_(n_labels), n_labels_(n_labels), vector_(vectors(how)) {
        const bool sparse = how.tables == Tables::Sparse ||
                            (how.tables == Tables::Auto && n_labels > 2 * static_cast<uint64_t>(ids.size()) + 65536);
        if (sparse) rank();
    }
    // Moves keep the ranks' buffer, and so the view of it; a copy would not.
    LabelSpace(LabelSpace&&) = default;
    LabelSpace(const LabelSpace&) = delete;
    LabelSpace& operator=(const LabelSpace&) = delete;

    size_t size() const { return size_; }

    // Whether the loops over the ids take their AVX-512 forms.
    bool vector() const { return vector_; }

    // The slots of the positions, for a loop that reads each once and checks
    // it against size() itself before indexing with it.
    const uint32_t* slot_data() const { return slots_.data(); }

    // The table entry of the id at position `pos` of flat_ids; an id out of
    // the label space is the label error. The entry is read once: the caller's
    // array may be written by another thread while the call runs, and the
    // value returned must be the one checked. Only dense entries can be out of
    // range (ranked ones are ours), and a dense entry is the id itself.
    uint32_t slot(size_t pos) const {
        const uint32_t s = slots_[pos];
        if (s >= size_) [[unlikely]]
            throw_label(s, n_labels_);
        return s;
    }

    // Checks the ids before position `end` (those before the first offset,
    // which no chunk walk reads).
    void check_before(size_t end) const {
        for (size_t p = 0; p < end; ++p) slot(p);
    }

    // The table entries of the positions [b, e) (at most kSpan), copied into
    // `run` and checked there at once before a loop reads them unchecked: one
    // maximum over a short run vectorises, where a check per position costs a
    // compare and a branch in that loop. The loop reads the copy, the values
    // checked, whatever another thread writes into the caller's array
    // meanwhile. Runs are checked in position order, so the first id out of
    // range is still the one reported.
    const uint32_t* checked_run(size_t b, size_t e, uint32_t* run) const {
        bool below = true;
#if defined(__x86_64__)
        if (vector_)
            below = detail::copy_slots_avx512(slots_.data(), b, e, slots_.size(), static_cast<uint32_t>(size_), run);
        else
#endif
        {
            uint32_t top = 0;
            for (size_t p = b; p < e; ++p) {
                run[p - b] = slots_[p];
                top = std::max(top, run[p - b]);
            }
            below = top < size_;
        }
        if (!below) [[unlikely]]
            for (size_t i = 0; i < e - b; ++i)
                if (run[i] >= size_) throw_label(run[i], n_labels_);
        return run;
    }

    // Asks for the slots (the ids, or their ranks) of the positions [b, e)
    // to be brought into the cache while the loop over the previous positions
    // runs: that loop does little else with memory, and the plain streaming
    // of the ids alone falls behind it.
    // (The vector copy asks for them itself, a little at a time.)
    void prefetch_run(size_t b, size_t e) const {
        if (vector_) return;
        for (size_t p = b; p < e; p += 64 / sizeof(uint32_t)) __builtin_prefetch(slots_.data() + p);
    }

    // Walks every label of the label space in ascending order: entry(label,
    // slot) for a label with a table entry, gap(first, end) for each run of
    // labels without one (only ranked tables have such runs).
    template <class Entry, class Gap>
    void scan(Entry&& entry, Gap&& gap) const {
        if (!ranked_) {
            for (size_t s = 0; s < size_; ++s) entry(static_cast<uint32_t>(s), s);
            return;
        }
        uint32_t next = 0;
        for (size_t s = 0; s < size_; ++s) {
            const uint32_t label = labels_[s];
            if (label > next) gap(next, label);
            entry(label, s);
            next = label + 1;  // label < n_labels <= 4294967295
        }
        if (next < n_labels_) gap(next, n_labels_);
    }

  private:
    // The rank of each id among the distinct ids; the sorted keys carry the
    // position (fewer than 2^31 ids reach here on their own). Each id is
    // read once and checked as it is keyed, so the labels ranked are the ids
    // checked.
    void rank() {
        VESK_CHECK(ids_.size() <= UINT32_MAX, "too many ids for ranked tables");
        std::vector<uint64_t> keyed(ids_.size());
        for (size_t i = 0; i < ids_.size(); ++i) {
            const uint32_t id = ids_[i];
            if (id >= n_labels_) throw_label(id, n_labels_);
            keyed[i] = static_cast<uint64_t>(id) << 32 | i;
        }
        std::sort(keyed.begin(), keyed.end());
        ranks_.resize(ids_.size());
        for (const uint64_t k : keyed) {
            const auto id = static_cast<uint32_t>(k >> 32);
            if (labels_.empty() || labels_.back() != id) labels_.push_back(id);
            ranks_[static_cast<uint32_t>(k)] = static_cast<uint32_t>(labels_.size() - 1);
        }
        slots_ = ranks_;
        size_ = labels_.size();
        ranked_ = true;
    }

    U32s ids_;
    U32s slots_;
    size_t size_;
    uint32_t n_labels_;
    bool vector_;
    bool ranked_ = false;
    std::vector<uint32_t> ranks_;   // ranked: the slot of each position
    std::vector<uint32_t> labels_;  // ranked: the label of each slot, ascending
};

// Rules whose tables' initial values never qualify skip the gaps.
constexpr auto kNoGap = [](uint32_t, uint32_t) {};

// ---------------------------------------------------------------- chunk counts

struct Presence {
    uint32_t mark = 0;    // the last chunk (its mark) that held the label
    uint32_t chunks = 0;  // the number of chunks that hold it
};

// Without a branch on repeats: a label repeated in a chunk adds 0. A chunk's
// mark is its rank among the chunks that hold ids (1, 2, ...), so it stays
// below 2^32 however many empty chunks there are.
std::vector<Presence> count_chunks(const LabelSpace& space, U32s offsets) {
    space.check_before(offsets[0]);
    std::vector<Presence> out(space.size());
    Presence* const table = out.data();
    uint32_t mark = 0;
    size_t chunk = 0;
    uint8_t starts[kSpan];
    uint32_t run[kSpan];
    for (size_t b = offsets[0], end = offsets.back(); b < end; b += kSpan) {
        const size_t e = std::min(end, b + kSpan);
        flag_starts(offsets, chunk, b, e, starts);
        const uint32_t* const slots = space.checked_run(b, e, run);
        space.prefetch_run(e, std::min(end, e + kSpan));
        for (size_t i = 0; i < e - b; ++i) {
            mark += starts[i];
            Presence& entry = table[slots[i]];
            const uint32_t fresh = entry.mark != mark;
            entry.mark = mark;
            entry.chunks += fresh;
        }
    }
    return out;
}

// Validation of the counting rules and their counts; nothing when the rule
// gives nothing whatever the counts (no labels or no chunks).
std::optional<std::pair<LabelSpace, std::vector<Presence>>> counted(U32s ids, U32s caller_offsets, uint32_t n_labels,
                                                                    const detail::Aggregator& how) {
    const std::vector<uint32_t> offsets = own_copy(caller_offsets);
    const size_t n_chunks = check_offsets(ids, offsets, vectors(how));
    if (n_labels == 0 || n_chunks == 0) {
        check_labels(ids, n_labels);
        return std::nullopt;
    }
    LabelSpace space(ids, n_labels, how);
    std::vector<Presence> counts = count_chunks(space, offsets);
    return std::make_pair(std::move(space), std::move(counts));
}

// ---------------------------------------------------------------- weighted scores

// How far ahead of a position its table entries are asked for, in tables of
// more than kNearTable bytes: those that do not fit the first-level cache
// would otherwise stall each position on its own entries. The weighted walk
// asks further ahead: each position has two entries (mark and score), and
// with the ids streaming through the same caches the entries of the 16th
// position ahead still arrive late.
constexpr size_t kAhead = 16;
constexpr size_t kAheadWeighted = 96;
constexpr size_t kNearTable = size_t{64} << 10;

struct Weighted {
    LabelSpace space;
    std::vector<double> score;  // the sum of the weights of the chunks holding the label
    double cutoff;
};

// Adds the weight of each chunk to the labels it holds, in chunk order,
// without a branch: every position adds to its label, a position whose label
// is not new to the chunk adds +0.0, which leaves every score unchanged (a
// score starts at +0.0, and a sum in round-to-nearest is -0.0 only when both
// terms are, so no score is ever -0.0, the one value that adding +0.0 would
// change). The weights of a span's chunks are listed by mark as the starts
// are flagged.
//
// Returns the sum of all the weights, added one after another in chunk order
// (empty chunks' weights included): a chain of dependent additions, one per
// chunk, that runs alongside the walk, which reads each weight once.
double add_weights(const LabelSpace& space, U32s offsets, F64s weights, std::vector<double>& score) {
    space.check_before(offsets[0]);
    double total = 0.0;
    uint8_t starts[kSpan];
    // By mark from the span's first: the chunk in hand at the span's start,
    // then each chunk holding ids that starts in the span; an empty chunk's
    // weight is written where the next chunk's goes, and so replaced.
    double weight_of[kSpan + 2];
    weight_of[0] = 0.0;  // no chunk is in hand before the first span
    uint32_t run[kSpan];
    std::vector<uint32_t> marks(space.size());
    uint32_t* const mark_of = marks.data();
    double* const sum = score.data();
    const bool far = score.size() * (sizeof(double) + sizeof(uint32_t)) > kNearTable;
    uint32_t mark = 0;
    size_t chunk = 0;
    for (size_t b = offsets[0], end = offsets.back(); b < end; b += kSpan) {
        const size_t e = std::min(end, b + kSpan);
        const uint32_t base = mark;
        uint32_t held = 0;  // the chunks holding ids that start in the span, so far
        flag_starts(offsets, chunk, b, e, starts, [&](size_t c) {
            const double w = weights[c];
            total += w;
            weight_of[held + 1] = w;
            held += offsets[c] != offsets[c + 1];
        });
        const uint32_t* const slots = space.checked_run(b, e, run);
        space.prefetch_run(e, std::min(end, e + kSpan));
        const size_t n = e - b;
        for (size_t i = 0; i < n; ++i) {
            if (far && i + kAheadWeighted < n) {
                __builtin_prefetch(mark_of + slots[i + kAheadWeighted]);
                __builtin_prefetch(sum + slots[i + kAheadWeighted]);
            }
            mark += starts[i];
            const uint32_t s = slots[i];
            const uint64_t fresh = mark_of[s] != mark;
            mark_of[s] = mark;
            // The chunk's weight where the label is new to it, +0.0 where it repeats.
            sum[s] += std::bit_cast<double>(std::bit_cast<uint64_t>(weight_of[mark - base]) & (0 - fresh));
        }
        weight_of[0] = weight_of[held];  // the chunk in hand at the next span's start
    }
    // The chunks that start at the end of the ids, all empty, which no span visits.
    for (; chunk < weights.size(); ++chunk) total += weights[chunk];
    return total;
}

// Validation and scores of the weighted rules; nothing when they give none.
std::optional<Weighted> weigh(U32s ids, U32s caller_offsets, F64s weights, uint32_t n_labels, double threshold,
                              const detail::Aggregator& how) {
    check_threshold(threshold);
    const std::vector<uint32_t> offsets = own_copy(caller_offsets);
    const size_t n_chunks = check_offsets(ids, offsets, vectors(how));
    const bool weights_fit = weights.size() == n_chunks;
    if (!weights_fit || n_labels == 0 || n_chunks == 0) check_labels(ids, n_labels);
    if (!weights_fit)
        throw_value("weights length (" + to_string(weights.size()) + ") must equal n_chunks (" + to_string(n_chunks) +
                    ")");
    if (n_labels == 0 || n_chunks == 0) return std::nullopt;
    // The total is summed by the walk, which also checks every id: when it
    // is not above 0 the scores are not needed, but the label check is.
    Weighted out{LabelSpace(ids, n_labels, how), {}, 0.0};
    out.score.resize(out.space.size());
    const double total = add_weights(out.space, offsets, weights, out.score);
    if (total <= 0.0) return std::nullopt;  // a NaN total goes on, and its NaN cutoff lets nothing through
    out.cutoff = threshold * total;
    return out;
}

// ---------------------------------------------------------------- maxima

using detail::kNoScore;

struct Maxima {
    LabelSpace space;
    std::vector<uint64_t> max;  // bits of doubles, as detail::fold_max keeps them

    bool has(size_t s) const { return max[s] != kNoScore; }
    double value(size_t s) const { return std::bit_cast<double>(max[s]); }
};

// Each label's first score, then each score greater than the one held. The
// vector loop takes the blocks of 16 positions it can; the rest (a tail, or
// everything from a block holding an id out of range on, which then raises)
// is read span by span into a buffer that is checked before the loop indexes
// with it. Past a label's first few occurrences a greater score is rare, so
// the one branch is seldom taken and seldom mispredicted, and a position
// writes nothing.
Maxima maxima(U32s ids, F64s scores, uint32_t n_labels, const detail::Aggregator& how) {
    if (scores.size() != ids.size())
        throw_value("flat_scores length (" + to_string(scores.size()) + ") must equal flat_ids length (" +
                    to_string(ids.size()) + ")");
    Maxima out{LabelSpace(ids, n_labels, how), {}};
    out.max.assign(out.space.size(), kNoScore);
    uint64_t* const max = out.max.data();
    const bool far = out.max.size() * sizeof(uint64_t) > kNearTable;
    const double* const values = scores.data();
    size_t start = 0;
#if defined(__x86_64__)
    if (out.space.vector())
        start = detail::fold_maxima_avx512(out.space.slot_data(), values, ids.size(),
                                           static_cast<uint32_t>(out.space.size()), max);
#endif
    uint32_t run[kSpan];
    for (size_t b = start, end = ids.size(); b < end; b += kSpan) {
        const size_t e = std::min(end, b + kSpan);
        const uint32_t* const slots = out.space.checked_run(b, e, run);
        out.space.prefetch_run(e, std::min(end, e + kSpan));
        for (size_t p = e; p < std::min(end, e + kSpan); p += 64 / sizeof(double)) __builtin_prefetch(values + p);
        const double* const v = values + b;
        const size_t n = e - b;
        for (size_t i = 0; i < n; ++i) {
            if (far && i + kAhead < n) __builtin_prefetch(max + slots[i + kAhead]);
            detail::fold_max(max, slots[i], v[i]);
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- the rules

namespace detail {

std::optional<uint32_t> Aggregator::vote(U32s ids, U32s offsets, uint32_t n_labels) const {
    const auto c = counted(ids, offsets, n_labels, *this);
    // Without an id inside a chunk no label is present anywhere.
    if (!c || offsets.front() == offsets.back()) return std::nullopt;
    // Plain references, not a structured binding: clang before 16 cannot
    // capture a structured binding in a lambda.
    const auto& space = c->first;
    const auto& counts = c->second;
    uint32_t best = 0;
    std::optional<uint32_t> out;
    space.scan(
        [&](uint32_t label, size_t s) {
            if (counts[s].chunks > best) {
                best = counts[s].chunks;
                out = label;
            }
        },
        kNoGap);  // a count of 0 never beats the start
    return out;
}

std::optional<uint32_t> Aggregator::majority(U32s ids, U32s offsets, uint32_t n_labels, double threshold) const {
    check_threshold(threshold);
    const auto c = counted(ids, offsets, n_labels, *this);
    if (!c) return std::nullopt;
    const auto& space = c->first;
    const auto& counts = c->second;
    // At least `threshold` of one chunk, so above 0: a label in no chunk never reaches it.
    const double quota = threshold * static_cast<double>(offsets.size() - 1);
    std::optional<uint32_t> out;
    space.scan(
        [&](uint32_t label, size_t s) {
            if (!out && static_cast<double>(counts[s].chunks) >= quota) out = label;
        },
        kNoGap);
    return out;
}

std::vector<uint32_t> Aggregator::label_union(U32s ids, U32s offsets, uint32_t n_labels) const {
    check_offsets(ids, offsets, vectors(*this));
    const LabelSpace space(ids, n_labels, *this);
    std::vector<uint8_t> seen(space.size());
    for (size_t i = 0; i < ids.size(); ++i) seen[space.slot(i)] = 1;
    std::vector<uint32_t> out;
    space.scan(
        [&](uint32_t label, size_t s) {
            if (seen[s]) out.push_back(label);
        },
        kNoGap);
    return out;
}

std::vector<uint32_t> Aggregator::intersection(U32s ids, U32s offsets, uint32_t n_labels) const {
    const auto c = counted(ids, offsets, n_labels, *this);
    if (!c) return {};
    const auto& space = c->first;
    const auto& counts = c->second;
    const size_t n_chunks = offsets.size() - 1;
    std::vector<uint32_t> out;
    space.scan(
        [&](uint32_t label, size_t s) {
            if (counts[s].chunks == n_chunks) out.push_back(label);
        },
        kNoGap);  // n_chunks >= 1
    return out;
}

// A label in no chunk scores 0.0. The cutoff is above 0 unless threshold *
// total underflows to 0 (a subnormal total); then every such label reaches it.

std::optional<uint32_t> Aggregator::weighted_single(U32s ids, U32s offsets, F64s weights, uint32_t n_labels,
                                                    double threshold) const {
    const std::optional<Weighted> w = weigh(ids, offsets, weights, n_labels, threshold, *this);
    if (!w) return std::nullopt;
    double best = -std::numeric_limits<double>::infinity();
    std::optional<uint32_t> out;
    auto consider = [&](uint32_t label, double score) {
        if (score >= w->cutoff && score > best) {
            best = score;
            out = label;
        }
    };
    // Of a run of labels in no chunk only the first can be taken: the others tie with it.
    w->space.scan([&](uint32_t label, size_t s) { consider(label, w->score[s]); },
                  [&](uint32_t first, uint32_t) { consider(first, 0.0); });
    return out;
}

std::vector<uint32_t> Aggregator::weighted_multi(U32s ids, U32s offsets, F64s weights, uint32_t n_labels,
                                                 double threshold) const {
    const std::optional<Weighted> w = weigh(ids, offsets, weights, n_labels, threshold, *this);
    if (!w) return {};
    std::vector<uint32_t> out;
    const bool zero_reaches = 0.0 >= w->cutoff;
    w->space.scan(
        [&](uint32_t label, size_t s) {
            if (w->score[s] >= w->cutoff) out.push_back(label);
        },
        [&](uint32_t first, uint32_t end) {
            if (zero_reaches)
                for (uint32_t l = first; l < end; ++l) out.push_back(l);
        });
    return out;
}

std::optional<uint32_t> Aggregator::max_score_single(U32s ids, F64s scores, uint32_t n_labels,
                                                     std::optional<double> threshold) const {
    const Maxima m = maxima(ids, scores, n_labels, *this);
    double best = -std::numeric_limits<double>::infinity();
    std::optional<uint32_t> out;
    m.space.scan(
        [&](uint32_t label, size_t s) {
            if (m.has(s) && m.value(s) > best) {
                best = m.value(s);
                out = label;
            }
        },
        kNoGap);                                                     // labels that never occur have no maximum
    if (out && threshold && best < *threshold) return std::nullopt;  // a NaN threshold rejects nothing
    return out;
}

std::vector<uint32_t> Aggregator::max_score_multi(U32s ids, F64s scores, uint32_t n_labels,
                                                  std::optional<double> threshold) const {
    const Maxima m = maxima(ids, scores, n_labels, *this);
    const double t = threshold.value_or(0.0);
    std::vector<uint32_t> out;
    m.space.scan(
        [&](uint32_t label, size_t s) {
            if (m.has(s) && m.value(s) > t) out.push_back(label);
        },
        kNoGap);
    return out;
}

}  // namespace detail

std::optional<uint32_t> vote(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) {
    return detail::Aggregator{}.vote(flat_ids, chunk_offsets, n_labels);
}
std::optional<uint32_t> majority(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels, double threshold) {
    return detail::Aggregator{}.majority(flat_ids, chunk_offsets, n_labels, threshold);
}
std::vector<uint32_t> label_union(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) {
    return detail::Aggregator{}.label_union(flat_ids, chunk_offsets, n_labels);
}
std::vector<uint32_t> intersection(U32s flat_ids, U32s chunk_offsets, uint32_t n_labels) {
    return detail::Aggregator{}.intersection(flat_ids, chunk_offsets, n_labels);
}
std::optional<uint32_t> weighted_single(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                        double threshold) {
    return detail::Aggregator{}.weighted_single(flat_ids, chunk_offsets, weights, n_labels, threshold);
}
std::vector<uint32_t> weighted_multi(U32s flat_ids, U32s chunk_offsets, F64s weights, uint32_t n_labels,
                                     double threshold) {
    return detail::Aggregator{}.weighted_multi(flat_ids, chunk_offsets, weights, n_labels, threshold);
}
std::optional<uint32_t> max_score_single(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                         std::optional<double> threshold) {
    return detail::Aggregator{}.max_score_single(flat_ids, flat_scores, n_labels, threshold);
}
std::vector<uint32_t> max_score_multi(U32s flat_ids, F64s flat_scores, uint32_t n_labels,
                                      std::optional<double> threshold) {
    return detail::Aggregator{}.max_score_multi(flat_ids, flat_scores, n_labels, threshold);
}

}  // namespace vesk::core::chunking
