#include "core/index/inverted_index_build.hpp"

#include <algorithm>
#include <string>

#include "core/base/pool.hpp"

namespace vesk::core::index {

namespace {

// Documents per run of a build: runs much smaller than this cost more in
// merging than they gain in parallel adding.
constexpr size_t kMinRun = 256;
// Terms per task when one partial index absorbs another.
constexpr size_t kGrainTerms = 4096;
// Queries per task of a batch ranking.
constexpr size_t kGrainQuery = 4;

uint32_t add_saturating(uint32_t a, uint32_t b) noexcept {
    const uint64_t s = uint64_t{a} + b;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// `from` merged into `into`, both ascending by doc_id: the frequencies of a
// document in both are added. Runs of ascending ids only append.
void merge_lists(PostingList& into, PostingList& from) {
    if (from.empty()) return;
    if (into.empty() || into.back().doc_id < from.front().doc_id) {
        into.insert(into.end(), from.begin(), from.end());
        return;
    }
    PostingList out;
    out.reserve(into.size() + from.size());
    size_t i = 0, j = 0;
    while (i < into.size() && j < from.size()) {
        if (into[i].doc_id < from[j].doc_id) {
            out.push_back(into[i++]);
        } else if (from[j].doc_id < into[i].doc_id) {
            out.push_back(from[j++]);
        } else {
            out.push_back({into[i].doc_id, add_saturating(into[i].term_freq, from[j].term_freq)});
            ++i, ++j;
        }
    }
    out.insert(out.end(), into.begin() + static_cast<std::ptrdiff_t>(i), into.end());
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(j), from.end());
    into = std::move(out);
}

// Partial indexes of the runs of n documents, add(i, index) adding document
// i, merged; one run, the plain sequential build, when the pool has one
// worker or the list is short.
template <class Add>
InvertedIndex build_runs(size_t n, Add&& add) {
    const size_t workers = pool::workers();
    const size_t runs = std::min(n / kMinRun, workers);
    if (runs <= 1 || workers <= 1) {
        InvertedIndex index;
        for (size_t i = 0; i < n; ++i) {
            add(i, index);
            pool::fork_point();
        }
        return index;
    }
    std::vector<InvertedIndex> parts(runs);
    pool::parallel_for(runs, pool::kGrainBlock, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            for (size_t i = n * r / runs; i < n * (r + 1) / runs; ++i) {
                add(i, parts[r]);
                pool::fork_point();
            }
        }
    });
    return merge_partial_indexes(parts);
}

}  // namespace

InvertedIndex merge_partial_indexes(std::vector<InvertedIndex>& parts) {
    // Neighbours merge pairwise, level by level, the pairs of a level in
    // parallel: each part absorbs the one after it, so every merge sees the
    // earlier documents on its left.
    for (size_t step = 1; step < parts.size(); step *= 2) {
        const size_t pairs = (parts.size() - step + 2 * step - 1) / (2 * step);
        pool::parallel_for(pairs, pool::kGrainBlock, [&](size_t begin, size_t end) {
            for (size_t k = begin; k < end; ++k) {
                const size_t left = k * 2 * step;
                if (left + step < parts.size()) absorb(parts[left], parts[left + step]);
            }
        });
    }
    InvertedIndex out = parts.empty() ? InvertedIndex() : std::move(parts[0]);
    parts.clear();
    return out;
}

void absorb(InvertedIndex& into, InvertedIndex& from) {
    // Terms both hold merge on the pool (lookups only read `into`, and each
    // term's lists belong to one task); new terms are entered afterwards.
    std::vector<std::pair<const std::string*, PostingList*>> entries;
    entries.reserve(from.postings_.size());
    for (auto& [term, list] : from.postings_) entries.emplace_back(&term, &list);
    std::vector<uint8_t> fresh(entries.size(), 0);
    pool::parallel_for(entries.size(), kGrainTerms, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const auto it = into.postings_.find(*entries[i].first);
            if (it == into.postings_.end()) {
                fresh[i] = 1;
            } else {
                merge_lists(it->second, *entries[i].second);
                PostingList().swap(*entries[i].second);  // freed here rather than by one thread later
            }
            pool::fork_point();
        }
    });
    size_t added = 0;
    for (const uint8_t f : fresh) added += f;
    into.postings_.reserve(into.postings_.size() + added);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (fresh[i]) into.postings_.emplace(*entries[i].first, std::move(*entries[i].second));
        pool::fork_point();
    }
    from.docs_.for_each([&](uint32_t id, uint32_t length) {
        into.docs_.prepare(id);
        into.docs_.add(id, length);
    });
    into.doc_count_ = into.docs_.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(into.docs_.size());
    from = InvertedIndex();
}

InvertedIndex build_index(std::span<const Document> documents) {
    return build_runs(documents.size(), [&](size_t i, InvertedIndex& into) {
        into.add_document(documents[i].first, documents[i].second);
    });
}

InvertedIndex build_index_from_texts(std::span<const uint32_t> ids, std::span<const std::string_view> texts,
                                     const tokenize::WordTokenizer& tokenizer) {
    // Each text is tokenized as its run adds it, straight into the run's index.
    return build_runs(texts.size(), [&](size_t i, InvertedIndex& into) {
        tokenize::TokenStream stream(texts[i], tokenizer);
        tokenize::TokenView token;
        into.add_terms(ids[i], [&](std::string_view& term) {
            if (!stream.next(token)) return false;
            term = token.text;
            return true;
        });
    });
}

std::vector<std::vector<ScoredDoc>> query_bm25_batch(const InvertedIndex& index,
                                                     std::span<const std::vector<std::string_view>> queries,
                                                     Bm25Params p, uint64_t top_k) {
    return pool::parallel_map(queries.size(), kGrainQuery,
                              [&](size_t i) { return index.query_bm25(queries[i], p, top_k); });
}

std::vector<std::vector<ScoredDoc>> query_tf_idf_batch(const InvertedIndex& index,
                                                       std::span<const std::vector<std::string_view>> queries,
                                                       TfWeight tw, IdfWeight iw, uint64_t top_k) {
    return pool::parallel_map(queries.size(), kGrainQuery,
                              [&](size_t i) { return index.query_tf_idf(queries[i], tw, iw, top_k); });
}

}  // namespace vesk::core::index
