// Line records of submodule `segmentation`: the LineRecord class and the line
// functions.
#pragma once

#include <cstdint>

#include "bindings/util/bind.hpp"
#include "core/base/fields.hpp"
#include "core/layout/line_records.hpp"

namespace vesk::bind {

// A LineRecord object: the core record, in bytes, and five of its offsets in
// characters. Its pickle state is the record's fifteen fields, then the five
// character offsets.
struct LineRecordObject {
    core::layout::LineRecord record;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t stripped_start = 0;
    uint32_t stripped_end = 0;
    uint32_t term_len = 0;

    // A state is refused only when it does not decode (its end, a varint, a
    // bool or an enumeration out of range): nothing reads text through a
    // LineRecord object's offsets, so any decoded combination of values is
    // safe to hold and hand back.
    bool validate() const noexcept { return true; }
};
VESK_FIELDS(LineRecordObject, record, start, end, stripped_start, stripped_end, term_len)

// Adds py_segment_lines.
void register_segment_lines(py::Submodule& m);

// Adds py_extract_line_records.
void register_extract_line_records(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::LineRecordObject, "LineRecord", "segmentation", /*frozen=*/false);
