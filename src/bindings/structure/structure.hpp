// Submodule `structure`: its two classes, and the readers of its options
// dicts.
#pragma once

#include "bindings/util/bind.hpp"
#include "core/layout/decoder.hpp"
#include "core/layout/heading.hpp"
#include "core/layout/structure.hpp"

VESK_CLASS_INFO(vesk::core::layout::HeadingFeatureVector, "HeadingFeatureVector", "structure", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::layout::HeadingCandidate, "HeadingCandidate", "structure", /*frozen=*/false);

namespace vesk::bind {

// The heading-scoring options of a `scoring` dict (null: every default).
// Keys are read in a fixed order and the first error ends the reading; a
// lexicon value that does not convert counts as not given.
core::layout::ScoringConfig scoring_config(PyObject* dict);

// The decoder options of a `decoder` dict (null: every default).
core::layout::DecoderConfig decoder_config(PyObject* dict);

}  // namespace vesk::bind
