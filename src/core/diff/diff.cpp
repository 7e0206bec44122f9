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

// Best score first; equal scores by left index, then right index. Scores
// are never NaN here (a NaN never reaches the modify threshold), so the
// order is total.
bool before(const Candidate& x, const Candidate& y) noexcept {
    if (x.score != y.score) return x.score > y.score;
    if (x.left != y.left) return x.left < y.left;
    return x.right < y.right;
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

    // Candidates: the pairs at or above the modify threshold, row by row.
    // With no units on one side there are none, and nothing is scored: every
    // unit then comes out removed or added below.
    using Rows = std::vector<std::vector<sim::ColumnScore>>;
    const Rows rows = na != 0 && nb != 0 ? sim::pairs_at_least(algorithm, config.measure, unit_texts(a, d.left_units),
                                                               unit_texts(b, d.right_units), config.modify_threshold)
                                         : Rows(na);
    std::vector<Candidate> candidates;
    size_t count = 0;
    for (const auto& row : rows) count += row.size();
    candidates.reserve(count);
    for (uint64_t i = 0; i < na; ++i)
        for (const sim::ColumnScore& c : rows[i]) candidates.push_back({c.score, i, c.column});
    std::sort(candidates.begin(), candidates.end(), before);

    // Greedy one-to-one matching, best first.
    constexpr uint64_t kNone = UINT64_MAX;
    std::vector<uint64_t> match_of_left(na, kNone);  // index into candidates
    std::vector<uint8_t> right_taken(nb, 0);
    for (uint64_t c = 0; c < candidates.size(); ++c) {
        const Candidate& x = candidates[c];
        if (match_of_left[x.left] != kNone || right_taken[x.right]) continue;
        match_of_left[x.left] = c;
        right_taken[x.right] = 1;
    }

    // Every left unit in order, by its match or as removed; then the right
    // units nobody matched.
    d.ops.reserve(na + nb);
    for (uint64_t i = 0; i < na; ++i) {
        if (match_of_left[i] == kNone) {
            d.ops.push_back({DiffSide{i}, std::nullopt, 0.0f, DiffKind::Removed});
            continue;
        }
        const Candidate& m = candidates[match_of_left[i]];
        d.ops.push_back({DiffSide{i}, DiffSide{m.right}, m.score, classify(config, m, na, nb)});
    }
    for (uint64_t j = 0; j < nb; ++j)
        if (!right_taken[j]) d.ops.push_back({std::nullopt, DiffSide{j}, 0.0f, DiffKind::Added});
    return d;
}

}  // namespace vesk::core::diff
