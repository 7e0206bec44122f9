// The document diff: two texts cut into units (sentences, paragraphs or
// lines), every pair of units scored by a named string measure, the pairs
// matched one to one, best score first, and every unit reported as
// unchanged, modified, moved, removed or added.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::diff {

enum class DiffKind : uint8_t {
    Unchanged,  // matched, score at or above the match threshold
    Modified,   // matched, score below the match threshold
    Moved,      // unchanged, but its position shifted by more than the move ratio
    Added,      // a unit of the second text that matched nothing
    Removed,    // a unit of the first text that matched nothing
};

// The names Python sees, by kind number.
inline constexpr std::array<std::string_view, 5> kDiffKindNames = {"unchanged", "modified", "moved", "added",
                                                                   "removed"};

// The granularity of "sentence", "paragraph", "line" and "paragraph_simple"
// (exactly); any other name is Error(Value) 'unknown granularity "{name}";
// valid options: sentence, paragraph, line, paragraph_simple', the name in its
// quoted, escaped form.
punkt::Granularity granularity_from_name(std::string_view name);

struct DiffConfig {
    punkt::Granularity granularity = punkt::Granularity::Sentence;
    std::string_view algorithm = "token-jaccard";  // a name of compare_by_algorithm
    similarity::SimilarityConfig measure{.n = 2, .prefix_weight = 0.1, .lowercase = true};
    float match_threshold = 0.85f;
    float modify_threshold = 0.4f;
    bool detect_moves = false;
    float move_distance_ratio = 0.1f;
};
VESK_FIELDS(DiffConfig, granularity, algorithm, measure, match_threshold, modify_threshold, detect_moves,
            move_distance_ratio)

// One unit in an operation: its index among its text's units (its offsets
// are those of that unit in left_units or right_units).
struct DiffSide {
    uint64_t index = 0;
};

// A matched pair has both sides and its score; a removed unit only the left
// side and an added unit only the right, both with score 0.
struct DiffOp {
    std::optional<DiffSide> left;
    std::optional<DiffSide> right;
    float score = 0;
    DiffKind kind = DiffKind::Unchanged;
};

struct Diff {
    std::vector<punkt::Segment> left_units;   // of the first text, in text order
    std::vector<punkt::Segment> right_units;  // of the second text
    // The first unit with the text of each unit, of either text (none when
    // nothing was matched: one side has no units).
    std::vector<uint64_t> left_first, right_first;
    // Every left unit in index order (matched or removed), then the added
    // right units in index order.
    std::vector<DiffOp> ops;
};

// The diff of a against b. The measure is tried on two empty texts first:
// its refusal (an unknown name, a parameter out of range) is Error(Value,
// its text) before either text is cut. Units come from
// segment_by_granularity with `tokenizer` (none: the embedded default model
// for the sentence and paragraph granularities). A pair's score is its
// similarity rounded to single precision, 0 when the measure refuses the
// pair; pairs at or above the modify threshold are matched greedily by
// score, then left index, then right index. Pair scoring runs on the worker
// pool; the result does not depend on it.
Diff diff_documents(std::string_view a, std::string_view b, const DiffConfig& config,
                    const punkt::SentenceTokenizer* tokenizer);

}  // namespace vesk::core::diff
