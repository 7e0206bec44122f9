// The vocabulary classes of submodule `structures`.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/index/vocabulary.hpp"

VESK_CLASS_INFO(vesk::core::index::SetVocabulary, "SetVocabulary", "structures", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::index::FrequencyVocabulary, "FrequencyVocabulary", "structures", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::index::IndexedVocabulary, "IndexedVocabulary", "structures", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::index::BloomVocabulary, "BloomVocabulary", "structures", /*frozen=*/false);

namespace vesk::bind {

// Adds SetVocabulary, FrequencyVocabulary, IndexedVocabulary and
// BloomVocabulary, in this order.
void add_vocabularies(py::Submodule& m);

}  // namespace vesk::bind
