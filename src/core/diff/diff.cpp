// Units, pair scores, greedy one-to-one matching and the operations.
#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/base/string_map.hpp"
#include "core/diff/diff.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/similarity/similarity.hpp"
#include "core/text/quoted.hpp"

#include <algorithm>
#include <array>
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
// matched yet. That is: the first pair in that order whose units are both
// free is taken, again and again.
//
// Units with one text score alike against everything, so each side's units
// are gathered into runs of one text, and the texts of the runs are scored
// once. A run's units are taken in index order: of two free units of one run,
// the first makes the earlier pair with any unit. So a run is its first free
// unit, and a pair of runs stands for the pair of their first free units.
//
// Listing every pair of runs that reaches the threshold would hold a number
// of pairs that grows with the square of the texts when many of them are
// alike, so each left run keeps only its first few right runs, by score and
// then by their first free unit, and a heap over the left runs yields the
// pairs in the order of the whole list. What a left run left out came after
// its last kept pair when it was scored, and only moves later as units are
// taken; while a kept pair comes before the first left out, it is the run's
// next pair. Once none does, the run scores its text again against the right
// runs with a free unit left (a run with no free unit never has one again).

// A run of units of one side with one text: its units ascending, and the
// first of them still free.
struct Run {
    std::vector<uint64_t> units;
    size_t next = 0;

    bool exhausted() const { return next == units.size(); }
    uint64_t first_free() const { return units[next]; }
};

// The runs of equal texts among `texts`, in the order of their first units,
// the text of each, and the first unit of each unit's run.
std::vector<Run> runs_of(const std::vector<std::string_view>& texts, std::vector<std::string_view>& run_text,
                         std::vector<uint64_t>& first) {
    StringViewMap<size_t> run_of;
    run_of.reserve(texts.size());
    std::vector<Run> runs;
    run_text.clear();
    first.resize(texts.size());
    for (uint64_t i = 0; i < texts.size(); ++i) {
        const auto [it, fresh] = run_of.try_emplace(texts[i], runs.size());
        if (fresh) {
            runs.emplace_back();
            run_text.push_back(texts[i]);
        }
        runs[it->second].units.push_back(i);
        first[i] = runs[it->second].units[0];
    }
    return runs;
}

// A right run in a left run's row, with its score and its first free unit
// when it was last looked at.
struct Entry {
    uint64_t run;
    float score;
    uint64_t unit;
};

// Best score first, then the smaller unit.
bool entry_before(const Entry& x, const Entry& y) noexcept {
    if (x.score != y.score) return x.score > y.score;
    return x.unit < y.unit;
}
bool entry_later(const Entry& x, const Entry& y) noexcept { return entry_before(y, x); }

// Most units of an edited document have an equal partner on the other
// side, and a pair of equal texts scores 1; most of the rest have an edited
// one, which scores high. The Jaccard measures read far fewer pairs the
// higher the least score they look for (at 1, one key of each text), so a
// row is scored in steps: first among the pairs scoring 1, then among
// those scoring at least the next floor, then down to the modify
// threshold, each step only when the one before holds fewer units than
// the run (at once, on the pool) or when those are taken.
constexpr std::array<float, 2> kFloors = {1.0f, 0.7f};

// Right runs kept per left run: at first, and at most after a rescoring
// (each rescoring doubles what the run keeps, up to kMostKept while the runs
// together keep no more than kKeptBudget).
constexpr size_t kFirstKept = 16;
constexpr size_t kMostKept = 1024;
constexpr size_t kKeptBudget = size_t{4} << 20;

struct LeftRun {
    Run run;
    std::vector<Entry> kept;  // a heap, the first pair on top (a sorted list is one)
    Entry bound{};            // an entry before every one left out when the row was kept
    float floor = 0;          // the least score the row was scored for
    bool complete = false;    // nothing was left out
    size_t rescored = 0;      // how many times the row was scored again
};

// Keeps of `row` (right runs with a free unit, scored for `floor`) the
// first `limit` entries in entry order, each with its run's first free
// unit. A row scored above the modify threshold (not `whole`) left out
// every pair scoring below its floor: those come after the entry of the
// float below the floor, which no kept entry reaches.
void keep_first(LeftRun& g, std::vector<sim::ColumnScore>& row, const std::vector<Run>& right, size_t limit,
                float floor, bool whole) {
    g.kept.clear();
    g.kept.reserve(std::min(row.size(), limit + 1));
    std::vector<Entry> entries;
    entries.reserve(row.size());
    for (const sim::ColumnScore& c : row) entries.push_back({c.column, c.score, right[c.column].first_free()});
    std::vector<sim::ColumnScore>().swap(row);
    const bool over = entries.size() > limit;
    g.floor = floor;
    g.complete = !over && whole;
    if (over) {
        std::nth_element(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(limit), entries.end(), entry_before);
        g.bound = entries[limit];
        entries.resize(limit);
    } else if (!whole) {
        g.bound = Entry{0, std::nextafter(floor, -INFINITY), 0};
    }
    std::sort(entries.begin(), entries.end(), entry_before);
    g.kept.assign(entries.begin(), entries.end());
}

// Whether the kept runs of a row scored above a floor hold fewer units than
// its left run, with none left out for the limit: some of its units then
// find their pairs below the floor, whatever the other runs take.
bool short_of_units(const LeftRun& g, const std::vector<Run>& right) {
    if (g.complete || g.bound.score >= g.floor) return false;
    size_t units = 0;
    for (const Entry& e : g.kept) units += right[e.run].units.size();
    return units < g.run.units.size();
}

void match_greedily(sim::Algorithm algorithm, const DiffConfig& config, const std::vector<std::string_view>& left,
                    const std::vector<std::string_view>& right, std::vector<Match>& match_of_left,
                    std::vector<uint8_t>& right_taken, std::vector<uint64_t>& left_first,
                    std::vector<uint64_t>& right_first) {
    // The two sides' runs at once.
    std::vector<std::string_view> texts_of[2];
    std::vector<std::vector<Run>> sides = pool::parallel_map(2, pool::kGrainBlock, [&](size_t k) {
        return k == 0 ? runs_of(left, texts_of[0], left_first) : runs_of(right, texts_of[1], right_first);
    });
    const std::vector<std::string_view>&left_texts = texts_of[0], &right_texts = texts_of[1];
    std::vector<LeftRun> groups;
    for (Run& r : sides[0]) groups.emplace_back().run = std::move(r);
    std::vector<Run> rights = std::move(sides[1]);
    std::vector<uint8_t> right_gone(rights.size(), 0);  // runs with no free unit
    const size_t most_kept = std::max(kFirstKept, std::min(kMostKept, kKeptBudget / groups.size()));

    const sim::PairScorer scorer(algorithm, config.measure, left_texts, right_texts, config.modify_threshold);
    // Each run's first pairs, its row never held whole (nothing is taken yet).
    const float threshold = config.modify_threshold;
    const bool staged = scorer.skips_below_floor() && threshold < kFloors[0];
    // The floor after `floor`: the next step above the modify threshold, or
    // the threshold; a row scored for the threshold (or a NaN one) is whole.
    auto below = [&](float floor) {
        for (const float f : kFloors)
            if (f < floor && f > threshold) return f;
        return threshold;
    };
    auto whole = [&](float floor) { return !(floor > threshold); };
    const float first = staged ? kFloors[0] : threshold;
    scorer.rows(
        [&](size_t gi, std::vector<sim::ColumnScore>& row) {
            LeftRun& g = groups[gi];
            keep_first(g, row, rights, kFirstKept, first, whole(first));
            // A run that its pairs above a floor cannot serve whole will
            // need the pairs below: its row is scored further now, on the
            // pool, rather than alone while the pairs are taken.
            while (short_of_units(g, rights)) {
                const float floor = below(g.floor);
                row = scorer.row(gi, {}, floor);
                keep_first(g, row, rights, kFirstKept, floor, whole(floor));
            }
        },
        first);

    // Brings a left run's kept entries up to date; whether it has a next
    // pair (then on top of kept), rescoring its row when it cannot tell:
    // with more entries when the limit left some out, else a step lower.
    auto settle = [&](size_t gi) {
        LeftRun& g = groups[gi];
        for (;;) {
            while (!g.kept.empty()) {
                Entry& top = g.kept.front();
                const Run& r = rights[top.run];
                if (!r.exhausted() && r.first_free() == top.unit) break;
                std::pop_heap(g.kept.begin(), g.kept.end(), entry_later);
                if (r.exhausted()) {
                    g.kept.pop_back();
                } else {
                    g.kept.back().unit = r.first_free();
                    std::push_heap(g.kept.begin(), g.kept.end(), entry_later);
                }
            }
            if (!g.kept.empty() && (g.complete || entry_before(g.kept.front(), g.bound))) return true;
            if (g.complete) return false;
            const float floor = g.bound.score >= g.floor ? g.floor : below(g.floor);
            std::vector<sim::ColumnScore> row = scorer.row(gi, right_gone, floor);
            ++g.rescored;
            keep_first(g, row, rights, std::min(most_kept, kFirstKept << std::min<size_t>(g.rescored, 20)), floor,
                       whole(floor));
        }
    };
    auto pair_of = [&](size_t gi) {
        const LeftRun& g = groups[gi];
        return Candidate{g.kept.front().score, g.run.first_free(), g.kept.front().unit};
    };

    // The heap of the left runs by their next pair as it was when pushed:
    // pairs only move later as units are taken, so a run whose pair is the
    // same when it comes to the top has the first pair of all.
    struct Pending {
        Candidate pair;
        size_t run;
    };
    auto later = [](const Pending& x, const Pending& y) { return before(y.pair, x.pair); };
    std::vector<Pending> heap;
    for (size_t gi = 0; gi < groups.size(); ++gi)
        if (settle(gi)) heap.push_back({pair_of(gi), gi});
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t gi = heap.back().run;
        const Candidate was = heap.back().pair;
        heap.pop_back();
        LeftRun& g = groups[gi];
        if (!settle(gi)) {
            std::vector<Entry>().swap(g.kept);
            continue;
        }
        const Candidate x = pair_of(gi);
        if (x.score == was.score && x.left == was.left && x.right == was.right) {
            match_of_left[x.left] = Match{x.right, x.score};
            right_taken[x.right] = 1;
            Run& r = rights[g.kept.front().run];
            ++r.next;
            if (r.exhausted()) right_gone[g.kept.front().run] = 1;
            ++g.run.next;
            if (g.run.exhausted() || !settle(gi)) {
                std::vector<Entry>().swap(g.kept);
                continue;
            }
        }
        heap.push_back({pair_of(gi), gi});
        std::push_heap(heap.begin(), heap.end(), later);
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
                       right_taken, d.left_first, d.right_first);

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
