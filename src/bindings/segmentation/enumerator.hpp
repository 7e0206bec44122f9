// Enumerator and py_parse_enumerator of submodule `segmentation`.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "bindings/util/with_chars.hpp"
#include "core/layout/enumerator.hpp"

namespace vesk::bind {

// An Enumerator object: the core record of a line's enumerator (byte
// offsets) with raw_start, raw_end and prefix_end in characters of that line.
using EnumeratorObject = py::WithChars<core::layout::Enumerator, 3>;

// Adds py_parse_enumerator.
void register_parse_enumerator(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::EnumeratorObject, "Enumerator", "segmentation", /*frozen=*/false);
