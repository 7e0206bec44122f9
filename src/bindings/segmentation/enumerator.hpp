// Enumerator and py_parse_enumerator of submodule `segmentation`.
#pragma once

#include <cstdint>

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/base/fields.hpp"
#include "core/layout/enumerator.hpp"

namespace vesk::bind {

// An Enumerator object: the core record of a line's enumerator (byte
// offsets) and the same three offsets in characters of that line, which are
// what Python reads (a line is shorter than 2^32 bytes, so they are 32-bit
// like the byte offsets). The record's fields, then the character offsets,
// are the pickled state.
struct EnumeratorObject {
    core::layout::Enumerator record;
    uint32_t raw_start = 0;
    uint32_t raw_end = 0;
    uint32_t prefix_end = 0;

    // The kind is checked by its decoding; nothing else is indexed with, so
    // every decoded state is one the object can hold.
    bool validate() const { return true; }
};
VESK_FIELDS(EnumeratorObject, record, raw_start, raw_end, prefix_end)

// Adds py_parse_enumerator.
void register_parse_enumerator(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::EnumeratorObject, "Enumerator", "segmentation", /*frozen=*/false);
