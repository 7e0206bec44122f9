// Segments on their way to Python, for every function of submodule
// `segmentation` that returns them.
#pragma once

#include <vector>

#include "bindings/util/match_list.hpp"
#include "bindings/util/registry.hpp"
#include "core/punkt/segments.hpp"

namespace vesk::bind {

// A new list with one dict per segment, keys "start", "end", "text" and
// "confidence" in this order, offsets in characters of `text`, "text" the
// segment's piece of it. Needs the GIL and keeps it throughout.
py::Ref segments_to_pylist(const py::Haystack& text, const std::vector<core::punkt::Segment>& segments);

// Adds py_segment_sentences, py_segment_paragraphs and
// py_segment_paragraphs_simple, in this order.
void register_segment_functions(py::Submodule& m);

}  // namespace vesk::bind
