// The InvertedIndex class of submodule `structures`.
#pragma once

#include "bindings/util/instance.hpp"
#include "core/index/inverted_index.hpp"

VESK_CLASS_INFO(vesk::core::index::InvertedIndex, "InvertedIndex", "structures", /*frozen=*/false);
