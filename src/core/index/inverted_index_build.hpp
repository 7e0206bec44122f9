// Whole indexes built on the worker pool, and many queries ranked at once.
//
// A build cuts the document list into contiguous runs, one per worker,
// builds one partial index per run (tokenizing the texts, when they are
// texts, as each run adds them) and merges neighbouring partial indexes
// pairwise, in parallel, level by level: a term's lists merge by one linear
// pass over the two sorted lists, which only appends when the later run's
// documents all come after the earlier's. The result holds what adding every
// document in list order to a fresh index would hold; only the order of its
// hash tables may differ. Batch rankings run one query per task and equal
// the single rankings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/inverted_index.hpp"
#include "core/tokenize/tokenize.hpp"

namespace vesk::core::index {

using Document = std::pair<uint32_t, std::vector<std::string_view>>;

// The partial indexes, each over a run of documents later in the list than
// the one before, merged into one; `parts` is left empty.
InvertedIndex merge_partial_indexes(std::vector<InvertedIndex>& parts);
// `from`, a partial index of documents after those of `into`, added to
// `into`; `from` is left empty.
void absorb(InvertedIndex& into, InvertedIndex& from);

InvertedIndex build_index(std::span<const Document> documents);

// Document i holds the words of texts[i] (tokenize_to_words with `tokenizer`)
// under ids[i]; ids and texts have the same length.
InvertedIndex build_index_from_texts(std::span<const uint32_t> ids, std::span<const std::string_view> texts,
                                     const tokenize::WordTokenizer& tokenizer);

std::vector<std::vector<ScoredDoc>> query_bm25_batch(const InvertedIndex& index,
                                                     std::span<const std::vector<std::string_view>> queries,
                                                     Bm25Params p, uint64_t top_k);
std::vector<std::vector<ScoredDoc>> query_tf_idf_batch(const InvertedIndex& index,
                                                       std::span<const std::vector<std::string_view>> queries,
                                                       TfWeight tw, IdfWeight iw, uint64_t top_k);

}  // namespace vesk::core::index
