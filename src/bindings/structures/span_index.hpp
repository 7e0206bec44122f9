// LabeledSpan and SpanIndex of submodule `structures`.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/index/span_index.hpp"

VESK_CLASS_INFO(vesk::core::index::LabeledSpan, "LabeledSpan", "structures", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::index::SpanIndex, "SpanIndex", "structures", /*frozen=*/false);

namespace vesk::bind {

// Adds LabeledSpan, then SpanIndex.
void register_span_index(py::Submodule& m);

}  // namespace vesk::bind
