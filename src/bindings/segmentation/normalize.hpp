// Text normalisation of submodule `segmentation`: the NormalizedText class and
// py_normalize.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bindings/util/bind.hpp"
#include "core/layout/normalize.hpp"

namespace vesk::bind {

// A NormalizedText object: the output text and, unless the input came back
// unchanged, the source character index of every output character.
struct NormalizedTextObject {
    std::string text;
    std::optional<core::layout::OffsetRuns> offsets;
    uint64_t chars = 0;  // characters of `text`
};

// Adds py_normalize.
void register_normalize(py::Submodule& m);

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::NormalizedTextObject, "NormalizedText", "segmentation", /*frozen=*/false);
