// LabeledSpan and SpanIndex of submodule `structures`. No method releases the
// GIL except save and load: the work of each is a scan or a rebuild of the
// index's own arrays.
#include "bindings/structures/span_index.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/util/persist.hpp"
#include "bindings/util/record.hpp"
#include "core/base/float_text.hpp"

namespace vesk::bind {
using namespace vesk::py;
using core::index::LabeledSpan;
using core::index::SpanIndex;

// ---------------------------------------------------------------- LabeledSpan

VESK_CTOR(labeled_span_new, "LabeledSpan(label, start, end, score=1.0)",
          "One labeled half-open span `[start, end)`. Plain value object exposed\n"
          "to Python: `SpanIndex.get` returns a copy of a stored span as one.\n\n"
          "`label`, `start` and `end` are 32-bit unsigned integers; `score` is kept\n"
          "as a 32-bit float. start <= end is not required of a value.",
          [](uint32_t label, uint32_t start, uint32_t end, Def<float> score) {
              // Nothing checks start against end here; only from_tuples and add refuse start >
              // end. score is a float, so a Python float is narrowed to 32 bits.
              return LabeledSpan{label, start, end, *score};
          });

// A value of its own class rebuilds it; copy and pickle use these with the
// state below.
VESK_METHOD(labeled_span_getnewargs, "__getnewargs__($self)",
            "The constructor arguments (label, start, end, score) that rebuild this span.",
            [](const LabeledSpan& s) { return std::make_tuple(s.label, s.start, s.end, s.score); });

// Integer fields are printed with std::to_string; the score is appended in positional float32
// form, so the output reads like a constructor call.
std::string labeled_span_repr(const LabeledSpan& s) {
    std::string out = "LabeledSpan(label=" + std::to_string(s.label) + ", start=" + std::to_string(s.start) +
                      ", end=" + std::to_string(s.end) + ", score=";
    // Appends to out in place rather than returning a new string.
    core::append_float32_positional(out, s.score);
    out += ')';
    return out;
}

// ---------------------------------------------------------------- SpanIndex

VESK_CTOR(span_index_new, "SpanIndex()", "", []() { return SpanIndex(); });

// Span ids come from list positions: the third tuple gets id 2.
VESK_STATIC(span_index_from_tuples, "from_tuples(spans)",
            "A new index of (label, start, end, score) tuples, span i getting id i;\n"
            "a score of None is 1.0. Raises ValueError for a span whose start is\n"
            "after its end. The index is returned frozen.",
            [](std::vector<std::tuple<uint32_t, uint32_t, uint32_t, std::optional<float>>> spans) {
                // The tuples are copied into LabeledSpan values first; from_spans then checks them
                // and builds the index.
                std::vector<LabeledSpan> items;
                items.reserve(spans.size());
                for (const auto& [label, start, end, score] : spans)
                    items.push_back(LabeledSpan{label, start, end, score.value_or(1.0f)});
                return SpanIndex::from_spans(items);
            });

VESK_METHOD(span_index_add, "add($self, label, start, end, score=None)",
            "Append a span and return its id (the number of slots before it).\n"
            "A missing score is 1.0. Raises ValueError when start > end.",
            [](SpanIndex& self, uint32_t label, uint32_t start, uint32_t end, std::optional<float> score) {
                // The id returned is the slot count before the append, so ids keep rising even
                // after tombstones.
                return self.add(label, start, end, score.value_or(1.0f));
            });

// An unknown or deleted id gives an empty optional, which reaches Python as None.
VESK_METHOD(span_index_get, "get($self, id)", "A copy of the live span with this id, or None.",
            [](const SpanIndex& self, uint32_t id) { return self.get(id); });

VESK_METHOD(span_index_tombstone, "tombstone($self, id)",
            "Mark the live span with this id deleted (its id is never reused).\n"
            "Returns False, changing nothing, for an unknown or deleted id.",
            [](SpanIndex& self, uint32_t id) { return self.tombstone(id); });

// Calling this is optional: containing and overlapping rebuild the view themselves when needed.
VESK_METHOD(span_index_freeze, "freeze($self)",
            "Rebuild the sorted view of the live spans now (queries do it when needed).",
            [](SpanIndex& self) { self.freeze(); });

// The binding takes SpanIndex& rather than a const reference because a query may rebuild the
// sorted view.
VESK_METHOD(span_index_containing, "containing($self, offset)",
            "Ids of the live spans with start <= offset < end, the largest start\n"
            "first (equal starts: the larger id first).",
            [](SpanIndex& self, uint32_t offset) { return self.containing(offset); });

// Same as containing: a query may rebuild the sorted view, so self is not const.
VESK_METHOD(span_index_overlapping, "overlapping($self, start, end)",
            "Ids of the live spans s with s.start < end and start < s.end, the\n"
            "largest start first (equal starts: the larger id first).",
            [](SpanIndex& self, uint32_t start, uint32_t end) { return self.overlapping(start, end); });

VESK_METHOD(span_index_merge_adjacent, "merge_adjacent($self, label, gap)",
            "Merge the live spans of `label` that touch, overlap or lie at most `gap`\n"
            "positions apart into the first of each chain, whose end grows; the\n"
            "merged-away spans are deleted.",
            [](SpanIndex& self, uint32_t label, uint32_t gap) { self.merge_adjacent(label, gap); });

// Appending does not tombstone the cut spans, so a caller that replaces them must call tombstone
// on each one.
VESK_METHOD(span_index_subtract, "subtract($self, label_a, label_b)",
            "For each live span of label_a, append (with label_a and its score) the\n"
            "parts that no live span of label_b covers; returns the new ids. The\n"
            "spans cut stay live: delete them when the pieces replace them.",
            [](SpanIndex& self, uint32_t label_a, uint32_t label_b) { return self.subtract(label_a, label_b); });

// label_set is converted to a vector of uint32_t, so any Python sequence of non-negative ints
// fits.
VESK_METHOD(span_index_resolve, "resolve_overlaps_by_score($self, label_set)",
            "Resolve overlaps among the live spans whose label is in `label_set` (a\n"
            "sequence): of two overlapping spans the higher score wins (then the\n"
            "smaller start, then the smaller id); the loser is deleted and its parts\n"
            "outside the winner are appended. Returns the ids appended.",
            [](SpanIndex& self, std::vector<uint32_t> label_set) { return self.resolve_overlaps_by_score(label_set); });

// Ids held from before compact go stale; map each one through the returned list, where 4294967295
// (the largest uint32_t) marks a dropped slot.
VESK_METHOD(span_index_compact, "compact($self)",
            "Drop deleted slots and renumber the live spans 0, 1, 2, ... in slot\n"
            "order. Returns, for each old id, its new id or 4294967295 when dropped.",
            [](SpanIndex& self) { return self.compact(); });

// The path is read through load<SpanIndex>, the same helper the matrices use.
VESK_STATIC(span_index_load, "load(path)", "Load a SpanIndex saved with save() (a VNC container file).",
            &load<SpanIndex>);

// LabeledSpan is registered before SpanIndex.
void register_span_index(py::Submodule& m) { m.cls<LabeledSpan>().cls<SpanIndex>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::index::LabeledSpan, b) {
    using namespace vesk::bind;
    b.ctor<labeled_span_new>();
    // Exposes the span's fields as Python attributes through the shared record helper.
    add_field_getters(b);
    // __getnewargs__ together with the state methods lets copy and pickle rebuild a span through
    // its constructor.
    b.repr<&labeled_span_repr>()
        .method<GetState<LabeledSpan>>()
        .method<SetState<LabeledSpan>>()
        .method<labeled_span_getnewargs>();
}

VESK_CLASS_BUILD(vesk::core::index::SpanIndex, b) {
    using namespace vesk::bind;
    // save and the state methods come from the shared Save, GetState and SetState helpers.
    b.ctor<span_index_new>()
        .static_method<span_index_from_tuples>()
        .method<span_index_add>()
        .method<span_index_get>()
        .method<span_index_tombstone>()
        .method<span_index_freeze>()
        .method<span_index_containing>()
        .method<span_index_overlapping>()
        .method<span_index_merge_adjacent>()
        .method<span_index_subtract>()
        .method<span_index_resolve>()
        .method<span_index_compact>()
        .method<GetState<SpanIndex>>()
        .method<SetState<SpanIndex>>()
        .method<Save<SpanIndex>>()
        .static_method<span_index_load>()
        .len<[](const SpanIndex& s) { return s.size(); }>();
}
