// MultiPatternMatcher of submodule `matching`.
#pragma once

#include "bindings/util/bind.hpp"
#include "core/matching/matching.hpp"

VESK_CLASS_INFO(vesk::core::matching::MultiPatternMatcher, "MultiPatternMatcher", "matching", /*frozen=*/false);
