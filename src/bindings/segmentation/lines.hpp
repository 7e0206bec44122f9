// Line records of submodule `segmentation`: the LineRecord class and the line
// functions.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/with_chars.hpp"
#include "core/layout/line_records.hpp"

namespace vesk::bind {

// A LineRecord object: the core record, in bytes, with start, end,
// stripped_start, stripped_end (offsets) and term_len (a length) in
// characters.
using LineRecordObject = py::WithChars<core::layout::LineRecord, 5>;

// Adds py_segment_lines.
void register_segment_lines(py::Submodule& m);

// Adds py_extract_line_records.
void register_extract_line_records(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::LineRecordObject, "LineRecord", "segmentation", /*frozen=*/false);
