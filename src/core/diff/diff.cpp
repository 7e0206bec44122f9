// Units, pair scores, greedy one-to-one matching and the operations.
#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/diff/diff.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/similarity/similarity.hpp"
#include "core/text/quoted.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::diff {

namespace {

namespace sim = similarity;

struct Candidate {
    float score;
    uint64_t left;
    uint64_t right;
};

// Best score first; equal scores by left index, then right index.
bool before(const Candidate& x, const Candidate& y) noexcept {
    if (x.score != y.score) return x.score > y.score;
    if (x.left != y.left) return x.left < y.left;
    return x.right < y.right;
}

constexpr uint64_t kNone = UINT64_MAX;

// The right unit a left unit was matched with (kNone: none), and the score.
struct Match {
    uint64_t right = kNone;
    float score = 0;
};

// ------------------------------------------------------------ the matching
//
// The pairs are taken best first: by score, then left index, then right
// index (scores are never NaN here: a NaN never reaches the modify
// threshold, so the order is total); a pair is taken when neither unit is
// matched yet. Listing every pair that reaches the threshold would hold a
// number of pairs that grows with the square of the units when many of them
// are alike, so each left text keeps only its next few candidates in that
// order, and a merge over the left texts yields the pairs in the order of
// the whole list. Candidates whose right unit is taken are passed over, as
// the list would pass over them; a left text that has passed over all it
// kept scores its row again for the next ones among the right units still
// free (a taken unit never becomes free again).
//
// Left units with one text have one row of candidates, so they share it: of
// a group's free units the first takes the group's next candidate, and the
// group stands in the merge for that unit. This keeps many equal units (the
// same line over and over) from each passing over what the others took.

// Within one row: best score first, then right index.
bool row_before(const sim::ColumnScore& x, const sim::ColumnScore& y) noexcept {
    if (x.score != y.score) return x.score > y.score;
    return x.column < y.column;
}

// Candidates kept per left text: at first, and at most after a rescoring
// (each rescoring doubles what the text keeps, up to kMostKept while the
// texts together keep no more than kKeptBudget).
constexpr size_t kFirstKept = 16;
constexpr size_t kMostKept = 1024;
constexpr size_t kKeptBudget = size_t{4} << 20;

struct Group {
    std::vector<uint64_t> units;  // the left units with this text, ascending
    size_t next_unit = 0;         // the first of them still free
    std::vector<sim::ColumnScore> kept;
    size_t next = 0;        // the first of kept not yet passed
    bool complete = false;  // kept holds all the candidates not yet passed
    size_t rescored = 0;    // how many times the row was scored again
};

// Replaces `row` (ascending right indices) by its first `limit` candidates
// in row order among those after `after` (when given) whose right unit is
// free; `complete` tells whether none was left out.
void keep_first(std::vector<sim::ColumnScore>& row, const sim::ColumnScore* after,
                const std::vector<uint8_t>& right_taken, size_t limit, bool& complete) {
    std::erase_if(
        row, [&](const sim::ColumnScore& c) { return right_taken[c.column] || (after && !row_before(*after, c)); });
    complete = row.size() <= limit;
    if (!complete) {
        std::nth_element(row.begin(), row.begin() + static_cast<ptrdiff_t>(limit), row.end(), row_before);
        row.resize(limit);
    }
    std::sort(row.begin(), row.end(), row_before);
    row.shrink_to_fit();
}

void match_greedily(sim::Algorithm algorithm, const DiffConfig& config, const std::vector<std::string_view>& left,
                    const std::vector<std::string_view>& right, std::vector<Match>& match_of_left,
                    std::vector<uint8_t>& right_taken) {
    const float threshold = config.modify_threshold;
    // The groups of equal left texts.
    std::vector<uint64_t> order(left.size());
    for (uint64_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint64_t x, uint64_t y) { return left[x] < left[y]; });
    std::vector<Group> groups;
    std::vector<std::string_view> group_text;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || left[order[k]] != left[order[k - 1]]) {
            groups.emplace_back();
            group_text.push_back(left[order[k]]);
        }
        groups.back().units.push_back(order[k]);  // ascending: the sort is stable
    }
    const size_t most_kept = std::max(kFirstKept, std::min(kMostKept, kKeptBudget / groups.size()));

    // Each group's first candidates, its row never held whole (nothing is
    // taken yet).
    sim::pairs_at_least(algorithm, config.measure, group_text, right, threshold,
                        [&](size_t g, std::vector<sim::ColumnScore>& row) {
                            keep_first(row, nullptr, right_taken, kFirstKept, groups[g].complete);
                            groups[g].kept = std::move(row);
                            row = {};
                        });

    // The next candidate of a group not yet passed whose right unit is free,
    // rescoring its row when it has passed all it kept; false when none is left.
    std::vector<std::string_view> free_texts;
    std::vector<uint64_t> free_units;
    auto advance = [&](Group& g, size_t gi) {
        for (;;) {
            while (g.next < g.kept.size() && right_taken[g.kept[g.next].column]) ++g.next;
            if (g.next < g.kept.size()) return true;
            if (g.complete || g.kept.empty()) return false;
            const sim::ColumnScore last = g.kept.back();
            free_texts.clear();
            free_units.clear();
            for (uint64_t j = 0; j < right.size(); ++j)
                if (!right_taken[j]) free_texts.push_back(right[j]), free_units.push_back(j);
            std::vector<std::vector<sim::ColumnScore>> rows =
                sim::pairs_at_least(algorithm, config.measure, std::span(&group_text[gi], 1), free_texts, threshold);
            for (sim::ColumnScore& c : rows[0]) c.column = free_units[c.column];  // still ascending
            ++g.rescored;
            const size_t limit = std::min(most_kept, kFirstKept << std::min<size_t>(g.rescored, 20));
            keep_first(rows[0], &last, right_taken, limit, g.complete);
            g.kept = std::move(rows[0]);
            g.next = 0;
        }
    };

    // The merge: a heap of the groups by their next pair in the order of the
    // list; a group whose next pair lost its right unit since it was pushed
    // is passed over it and pushed again.
    auto pair_of = [&](size_t gi) {
        const Group& g = groups[gi];
        return Candidate{g.kept[g.next].score, g.units[g.next_unit], g.kept[g.next].column};
    };
    auto later = [&](size_t x, size_t y) { return before(pair_of(y), pair_of(x)); };
    std::vector<size_t> heap;
    for (size_t gi = 0; gi < groups.size(); ++gi)
        if (advance(groups[gi], gi)) heap.push_back(gi);
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t gi = heap.back();
        Group& g = groups[gi];
        const Candidate x = pair_of(gi);
        if (!right_taken[x.right]) {
            match_of_left[x.left] = Match{x.right, x.score};
            right_taken[x.right] = 1;
            ++g.next;
            ++g.next_unit;
        }
        if (g.next_unit < g.units.size() && advance(g, gi)) {
            std::push_heap(heap.begin(), heap.end(), later);
        } else {
            heap.pop_back();
            std::vector<sim::ColumnScore>().swap(g.kept);
        }
    }
}

std::vector<std::string_view> unit_texts(std::string_view text, const std::vector<punkt::Segment>& units) {
    std::vector<std::string_view> out;
    out.reserve(units.size());
    for (const punkt::Segment& u : units) out.push_back(text.substr(u.start, u.end - u.start));
    return out;
}

// Unchanged or modified by the match threshold (a NaN threshold makes every
// match modified); an unchanged match whose relative shift, in single
// precision, exceeds the move ratio is moved.
DiffKind classify(const DiffConfig& config, const Candidate& m, uint64_t na, uint64_t nb) {
    if (!(m.score >= config.match_threshold)) return DiffKind::Modified;
    if (!config.detect_moves) return DiffKind::Unchanged;
    const auto units = static_cast<float>(std::max<uint64_t>({na, nb, 1}));
    const float distance = std::fabs(static_cast<float>(m.left) - static_cast<float>(m.right)) / units;
    return distance > config.move_distance_ratio ? DiffKind::Moved : DiffKind::Unchanged;
}

}  // namespace

punkt::Granularity granularity_from_name(std::string_view name) {
    std::string valid;
    for (size_t i = 0; i < punkt::kGranularityNames.size(); ++i) {
        if (name == punkt::kGranularityNames[i]) return static_cast<punkt::Granularity>(i);
        valid += i ? ", " : "";
        valid += punkt::kGranularityNames[i];
    }
    throw_value("unknown granularity " + quoted_text(name) + "; valid options: " + valid);
}

Diff diff_documents(std::string_view a, std::string_view b, const DiffConfig& config,
                    const punkt::SentenceTokenizer* tokenizer) {
    const sim::Algorithm algorithm = sim::probe_algorithm(config.algorithm, config.measure);

    // The two texts are cut at once; each cut is its own.
    std::vector<std::vector<punkt::Segment>> cut = pool::parallel_map(2, pool::kGrainBlock, [&](size_t k) {
        return punkt::segment_by_granularity(k == 0 ? a : b, config.granularity, tokenizer);
    });
    Diff d;
    d.left_units = std::move(cut[0]);
    d.right_units = std::move(cut[1]);
    const uint64_t na = d.left_units.size(), nb = d.right_units.size();

    // Greedy one-to-one matching over the pairs at or above the modify
    // threshold, best first. With no units on one side there are none, and
    // nothing is scored: every unit then comes out removed or added below.
    std::vector<Match> match_of_left(na);
    std::vector<uint8_t> right_taken(nb, 0);
    if (na != 0 && nb != 0)
        match_greedily(algorithm, config, unit_texts(a, d.left_units), unit_texts(b, d.right_units), match_of_left,
                       right_taken);

    // Every left unit in order, by its match or as removed; then the right
    // units nobody matched.
    d.ops.reserve(na + nb);
    for (uint64_t i = 0; i < na; ++i) {
        const Match& m = match_of_left[i];
        if (m.right == kNone) {
            d.ops.push_back({DiffSide{i}, std::nullopt, 0.0f, DiffKind::Removed});
            continue;
        }
        d.ops.push_back({DiffSide{i}, DiffSide{m.right}, m.score, classify(config, {m.score, i, m.right}, na, nb)});
    }
    for (uint64_t j = 0; j < nb; ++j)
        if (!right_taken[j]) d.ops.push_back({std::nullopt, DiffSide{j}, 0.0f, DiffKind::Added});
    return d;
}

}  // namespace vesk::core::diff
