// Submodule `spans`: eight frozen value classes, each derived from its
// record's field list (bindings/util/values.hpp).
#include "bindings/util/registry.hpp"
#include "bindings/util/values.hpp"
#include "core/values/values.hpp"

namespace vesk::bind {
namespace c = vesk::core;

void register_spans(py::Submodule& m) {
    m.cls<c::TokenSpan>()
        .cls<c::MatchSpan>()
        .cls<c::PatternMatchSpan>()
        .cls<c::RegexMatchSpan>()
        .cls<c::FstSearchResult>()
        .cls<c::ScoredDoc>()
        .cls<c::PostingEntry>()
        .cls<c::SegmentHit>();
}

}  // namespace vesk::bind
