// The value classes of submodule `spans`, visible to every binding that
// returns them (return a core::MatchSpan etc. and it becomes an instance;
// search results take the road of match_list.hpp).
#pragma once

#include "bindings/util/record.hpp"
#include "core/values/values.hpp"

VESK_RECORD_CLASS(vesk::core::MatchSpan, "PyMatchSpan", "spans",
                  "A substring or pattern match with character offsets.");
VESK_RECORD_CLASS(vesk::core::TokenSpan, "PyTokenSpan", "spans",
                  "A token with its character offset span in the source text.");
VESK_RECORD_CLASS(vesk::core::ScoredDoc, "PyScoredDoc", "spans", "A scored document from `InvertedIndex` retrieval.",
                  .eq = vesk::py::RecordEq::OwnRule);
VESK_RECORD_CLASS(vesk::core::SegmentHit, "PySegmentHit", "spans",
                  "A sentence/paragraph/line search hit with character offsets and a score.",
                  .eq = vesk::py::RecordEq::OwnRule, .hash = false);
VESK_RECORD_CLASS(vesk::core::PostingEntry, "PyPostingEntry", "spans", "A term posting in an `InvertedIndex`.");
VESK_RECORD_CLASS(vesk::core::RegexMatchSpan, "PyRegexMatchSpan", "spans", "A regex match with capture groups.",
                  .hash = false);
VESK_RECORD_CLASS(vesk::core::FstSearchResult, "PyFstSearchResult", "spans", "A fuzzy FST search result.");
VESK_RECORD_CLASS(vesk::core::PatternMatchSpan, "PyPatternMatchSpan", "spans",
                  "A multi-pattern (Aho-Corasick) match with pattern index.");
