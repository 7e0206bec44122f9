// The sparse document-term matrix: documents are rows, appended one at a time
// in compressed-row form (three flat arrays and two counters); term ids are
// columns. Each stored entry is a term id with its frequency, kept exactly as
// given: zero frequencies stay, a repeated term id is stored once per
// occurrence. The matrix keeps no vocabulary: term ids and document
// frequencies come from the caller.
//
// A decoded state is taken as it is (the encoding does not check the
// invariants), so every row access checks the row it reads: its offsets must
// be in order and inside the stored entries, or the query is a ValueError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/base/fields.hpp"

namespace vesk::core::index {

// A document index outside a matrix: ValueError "document index {index} out
// of range (matrix has {n_docs} documents)". The similarity matrix raises it too.
[[noreturn]] void throw_index_out_of_range(uint64_t index, uint64_t n_docs);

// (term id, frequency)
using TermFreq = std::pair<uint32_t, uint32_t>;
// (term id, weight)
using TermWeight = std::pair<uint32_t, double>;

struct SparseTermMatrix {
    std::vector<uint32_t> data;       // the frequency of each stored entry
    std::vector<uint32_t> indices;    // the term id of each stored entry
    std::vector<uint64_t> indptr{0};  // row d: positions indptr[d] up to indptr[d + 1]
    uint64_t num_docs = 0;
    uint64_t num_terms = 0;  // one more than the largest term id added

    // Decoded states are accepted as they are; rows are checked when read.
    bool validate() const noexcept { return true; }

    // Appends one row: the pairs sorted by term id, stably, so that entries
    // of one term id keep their input order. Nothing changes when it throws.
    void add_document(const std::vector<TermFreq>& term_freqs);

    // The per-document queries answer 0 (or nothing) for a document index at
    // or beyond num_docs, except document_terms, which refuses it.
    uint32_t term_freq(uint64_t doc, uint32_t term) const;  // the last stored entry of the term
    std::vector<TermFreq> document_terms(uint64_t doc) const;
    uint64_t document_term_count(uint64_t doc) const;
    uint64_t document_length(uint64_t doc) const;

    // Cosine of two rows' raw frequencies, merging the rows in term order.
    double cosine(uint64_t a, uint64_t b) const;
    // Cosine of two rows' TF-IDF weights: (ln f + 1) x (ln((N + 1) / (df + 1)) + 1),
    // 0 for f = 0 or a term without a positive document frequency. Both rows
    // count each term id once, its later entry, so the result is symmetric
    // and within [-1, 1].
    double cosine_tfidf(uint64_t a, uint64_t b, std::span<const uint32_t> doc_freqs) const;
    // The TF-IDF weights of one row by that rule, ascending by term id; empty
    // for a document index at or beyond num_docs.
    std::vector<TermWeight> tfidf_vector(uint64_t doc, std::span<const uint32_t> doc_freqs) const;

    uint64_t nnz() const noexcept { return data.size(); }
    // Stored entries over cells; can exceed 1 when term ids repeat.
    double density() const noexcept;
    // The bytes of the three arrays' elements.
    uint64_t memory_usage() const noexcept;

  private:
    struct Row {
        const uint32_t* terms = nullptr;
        const uint32_t* freqs = nullptr;
        size_t size = 0;
    };
    // Row `doc`, checked against the arrays; empty when doc >= num_docs.
    Row row(uint64_t doc) const;
};
VESK_FIELDS(SparseTermMatrix, data, indices, indptr, num_docs, num_terms)

}  // namespace vesk::core::index
