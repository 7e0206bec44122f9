// The value classes of submodule `spans`, visible to every binding that
// returns them (return a core::MatchSpan etc. and it becomes an instance).
#pragma once

#include "bindings/util/bind.hpp"
#include "core/values/values.hpp"

VESK_CLASS_INFO(vesk::core::MatchSpan, "PyMatchSpan", "spans", true);
VESK_CLASS_INFO(vesk::core::TokenSpan, "PyTokenSpan", "spans", true);
VESK_CLASS_INFO(vesk::core::ScoredDoc, "PyScoredDoc", "spans", true);
VESK_CLASS_INFO(vesk::core::SegmentHit, "PySegmentHit", "spans", true);
VESK_CLASS_INFO(vesk::core::PostingEntry, "PyPostingEntry", "spans", true);
VESK_CLASS_INFO(vesk::core::RegexMatchSpan, "PyRegexMatchSpan", "spans", true);
VESK_CLASS_INFO(vesk::core::FstSearchResult, "PyFstSearchResult", "spans", true);
VESK_CLASS_INFO(vesk::core::PatternMatchSpan, "PyPatternMatchSpan", "spans", true);
