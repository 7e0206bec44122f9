#include "core/index/term_matrix.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/base/errors.hpp"

namespace vesk::core::index {

void throw_index_out_of_range(uint64_t index, uint64_t n_docs) {
    throw_value("document index " + std::to_string(index) + " out of range (matrix has " + std::to_string(n_docs) +
                " documents)");
}

namespace {

// Room for `extra` more elements, growing geometrically: exact reservations
// row after row would copy the arrays once per row.
template <class V>
void reserve_more(V& v, size_t extra) {
    const size_t need = v.size() + extra;
    if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
}

// Calls f on the entries of v by term id, entries with equal ids in their
// order in v. Rows are short as a rule, and a comparison sort costs more than
// the rest of adding them: a row of up to 64 entries is ordered on the stack,
// each entry going to its rank (the count of entries before it in the stable
// order: smaller ids, and equal ids earlier), counted without branches; a
// longer one by a stable radix sort on the id's bytes, least significant
// first, as many passes as the largest id has bytes.
template <class V, class F>
void for_each_by_term(const V& v, F f) {
    using Entry = typename V::value_type;
    const auto by_term = [](const Entry& x, const Entry& y) { return x.first < y.first; };
    const size_t n = v.size();
    if (std::is_sorted(v.begin(), v.end(), by_term)) {
        for (const auto& e : v) f(e);
    } else if (n <= 64) {
        std::array<uint32_t, 64> ids{};
        std::array<Entry, 64> ordered{};
        for (size_t i = 0; i < n; ++i) ids[i] = v[i].first;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t id = ids[i];
            size_t rank = 0;
            for (size_t j = 0; j < i; ++j) rank += ids[j] <= id;
            for (size_t j = i + 1; j < n; ++j) rank += ids[j] < id;
            ordered[rank] = v[i];
        }
        for (size_t i = 0; i < n; ++i) f(ordered[i]);
    } else {
        uint32_t largest = 0;
        for (const auto& e : v) largest = std::max(largest, e.first);
        std::vector<Entry> from(v.begin(), v.end()), to(n);
        for (unsigned shift = 0; shift < 32 && (largest >> shift) != 0; shift += 8) {
            std::array<size_t, 257> start{};
            for (const auto& e : from) ++start[((e.first >> shift) & 0xFF) + 1];
            for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
            for (const auto& e : from) to[start[(e.first >> shift) & 0xFF]++] = e;
            from.swap(to);
        }
        for (const auto& e : from) f(e);
    }
}

}  // namespace

SparseTermMatrix::Row SparseTermMatrix::row(uint64_t doc) const {
    if (doc >= num_docs) return {};
    // A decoded state may hold any arrays: the row's offsets must exist, be in
    // order and lie inside both entry arrays.
    if (indptr.size() < 2 || doc > indptr.size() - 2)
        throw_value("matrix state is inconsistent: no row offsets for document " + std::to_string(doc));
    const uint64_t lo = indptr[doc];
    const uint64_t hi = indptr[doc + 1];
    if (lo > hi || hi > data.size() || hi > indices.size())
        throw_value("matrix state is inconsistent: the row of document " + std::to_string(doc) +
                    " lies outside the stored entries");
    return {indices.data() + lo, data.data() + lo, static_cast<size_t>(hi - lo)};
}

void SparseTermMatrix::add_document(const std::vector<TermFreq>& term_freqs) {
    // Room first, so that the appends below cannot fail halfway.
    const size_t n = term_freqs.size();
    reserve_more(indices, n);
    reserve_more(data, n);
    reserve_more(indptr, indptr.empty() ? 2 : 1);
    uint64_t terms = num_terms;
    for_each_by_term(term_freqs, [&](const TermFreq& e) {
        indices.push_back(e.first);
        data.push_back(e.second);
        terms = std::max(terms, uint64_t{e.first} + 1);
    });
    num_terms = terms;
    ++num_docs;
    if (indptr.empty()) indptr.push_back(0);  // only a decoded state lacks the leading 0
    indptr.push_back(data.size());
}

uint32_t SparseTermMatrix::term_freq(uint64_t doc, uint32_t term) const {
    const Row r = row(doc);
    if (r.size == 0) return 0;
    // The last position whose term id is at most `term`.
    size_t base = 0, size = r.size;
    while (size > 1) {
        const size_t half = size / 2;
        if (r.terms[base + half] <= term) base += half;
        size -= half;
    }
    return r.terms[base] == term ? r.freqs[base] : 0;
}

std::vector<TermFreq> SparseTermMatrix::document_terms(uint64_t doc) const {
    if (doc >= num_docs) throw_index_out_of_range(doc, num_docs);
    const Row r = row(doc);
    std::vector<TermFreq> out;
    out.reserve(r.size);
    for (size_t i = 0; i < r.size; ++i) out.emplace_back(r.terms[i], r.freqs[i]);
    return out;
}

uint64_t SparseTermMatrix::document_term_count(uint64_t doc) const { return row(doc).size; }

uint64_t SparseTermMatrix::document_length(uint64_t doc) const {
    const Row r = row(doc);
    uint64_t sum = 0;
    for (size_t i = 0; i < r.size; ++i) sum += r.freqs[i];
    return sum;
}

double SparseTermMatrix::cosine(uint64_t a, uint64_t b) const {
    if (a >= num_docs || b >= num_docs) return 0.0;
    const Row ra = row(a), rb = row(b);
    double dot = 0.0, sq_a = 0.0, sq_b = 0.0;
    size_t i = 0, j = 0;
    while (i < ra.size && j < rb.size) {
        const double fa = ra.freqs[i], fb = rb.freqs[j];
        if (ra.terms[i] == rb.terms[j]) {
            dot += fa * fb;
            sq_a += fa * fa;
            sq_b += fb * fb;
            ++i, ++j;
        } else if (ra.terms[i] < rb.terms[j]) {
            sq_a += fa * fa;
            ++i;
        } else {
            sq_b += fb * fb;
            ++j;
        }
    }
    for (; i < ra.size; ++i) sq_a += static_cast<double>(ra.freqs[i]) * static_cast<double>(ra.freqs[i]);
    for (; j < rb.size; ++j) sq_b += static_cast<double>(rb.freqs[j]) * static_cast<double>(rb.freqs[j]);
    const double product = sq_a * sq_b;
    if (product == 0.0) return 0.0;
    return dot / std::sqrt(product);
}

std::vector<TermWeight> SparseTermMatrix::tfidf_vector(uint64_t doc, std::span<const uint32_t> doc_freqs) const {
    const Row r = row(doc);
    std::vector<TermFreq> entries;
    entries.reserve(r.size);
    for (size_t i = 0; i < r.size; ++i) entries.emplace_back(r.terms[i], r.freqs[i]);
    // Rows that add_document stored are sorted already; a decoded one need not be.
    // Of entries with one term id the later one counts.
    std::vector<TermFreq> last;
    last.reserve(r.size);
    for_each_by_term(entries, [&](const TermFreq& e) {
        if (!last.empty() && last.back().first == e.first) last.back() = e;
        else last.push_back(e);
    });
    const double n = static_cast<double>(num_docs);
    std::vector<TermWeight> out;
    out.reserve(last.size());
    for (const auto& [term, freq] : last) {
        const double tf = freq > 0 ? std::log(static_cast<double>(freq)) + 1.0 : 0.0;
        const uint32_t df = term < doc_freqs.size() ? doc_freqs[term] : 0;
        const double idf = df > 0 ? std::log((n + 1.0) / (static_cast<double>(df) + 1.0)) + 1.0 : 0.0;
        out.emplace_back(term, tf * idf);
    }
    return out;
}

double SparseTermMatrix::cosine_tfidf(uint64_t a, uint64_t b, std::span<const uint32_t> doc_freqs) const {
    const std::vector<TermWeight> va = tfidf_vector(a, doc_freqs);
    const std::vector<TermWeight> vb = tfidf_vector(b, doc_freqs);
    // Each vector holds a term id once, ascending: the dot product is one
    // merge walk in term order, the same sums whichever row comes first.
    double dot = 0.0;
    for (size_t i = 0, j = 0; i < va.size() && j < vb.size();) {
        if (va[i].first == vb[j].first) {
            dot += va[i].second * vb[j].second;
            ++i, ++j;
        } else if (va[i].first < vb[j].first) {
            ++i;
        } else {
            ++j;
        }
    }
    double sq_a = 0.0, sq_b = 0.0;
    for (const auto& [term, w] : va) sq_a += w * w;
    for (const auto& [term, w] : vb) sq_b += w * w;
    const double product = sq_a * sq_b;
    if (product == 0.0) return 0.0;
    // Rounding can carry a row's cosine with itself a hair past 1.
    return std::clamp(dot / std::sqrt(product), -1.0, 1.0);
}

double SparseTermMatrix::density() const noexcept {
    if (num_docs == 0 || num_terms == 0) return 0.0;
    // The cell count in 128 bits: num_docs x num_terms can pass 2^64.
    const unsigned __int128 cells = static_cast<unsigned __int128>(num_docs) * num_terms;
    return static_cast<double>(data.size()) / static_cast<double>(cells);
}

uint64_t SparseTermMatrix::memory_usage() const noexcept {
    return 8 * uint64_t{indptr.size()} + 4 * (uint64_t{data.size()} + uint64_t{indices.size()});
}

}  // namespace vesk::core::index
