#include "core/index/inverted_index_build.hpp"

#include <algorithm>
#include <string>

#include "core/base/pool.hpp"

namespace vesk::core::index {

namespace {

// Documents per run of a build: runs much smaller than this cost more in
// merging than they gain in parallel adding.
constexpr size_t kMinRun = 256;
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
    const size_t runs = std::min(n / kMinRun, workers * 4);
    if (runs <= 1 || workers <= 1) {
        InvertedIndex index;
        for (size_t i = 0; i < n; ++i) add(i, index);
        return index;
    }
    std::vector<InvertedIndex> parts(runs);
    pool::parallel_for(runs, pool::kGrainBlock, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            for (size_t i = n * r / runs; i < n * (r + 1) / runs; ++i) add(i, parts[r]);
        }
    });
    return merge_partial_indexes(parts);
}

}  // namespace

InvertedIndex merge_partial_indexes(std::vector<InvertedIndex>& parts) {
    InvertedIndex out;
    if (parts.empty()) return out;
    if (parts.size() == 1) {
        out = std::move(parts[0]);
        parts.clear();
        return out;
    }
    // Each part's terms, shared out by hash into shards.
    const size_t shards = std::max<size_t>(1, pool::workers() * 4);
    struct Entry {
        const std::string* term;
        PostingList* list;
    };
    std::vector<std::vector<std::vector<Entry>>> buckets(parts.size());  // part -> shard -> entries
    pool::parallel_for(parts.size(), pool::kGrainBlock, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p) {
            auto& by_shard = buckets[p];
            by_shard.resize(shards);
            for (auto& [term, list] : parts[p].postings_) {
                by_shard[StringHash{}(term) % shards].push_back({&term, &list});
            }
        }
    });
    // Each shard's terms merged over the parts in list order.
    std::vector<StringMap<PostingList>> merged(shards);
    pool::parallel_for(shards, pool::kGrainBlock, [&](size_t begin, size_t end) {
        for (size_t s = begin; s < end; ++s) {
            StringMap<PostingList>& terms = merged[s];
            for (auto& by_shard : buckets) {
                for (const Entry& e : by_shard[s]) {
                    auto [it, fresh] = terms.try_emplace(*e.term);
                    if (fresh) it->second = std::move(*e.list);
                    else merge_lists(it->second, *e.list);
                }
            }
        }
    });
    buckets.clear();
    size_t total = 0;
    for (const auto& m : merged) total += m.size();
    out.postings_.reserve(total);
    for (auto& m : merged) {
        for (auto& [term, list] : m) out.postings_.emplace(term, std::move(list));
        StringMap<PostingList>().swap(m);
    }
    // Lengths are added up over the parts.
    for (InvertedIndex& part : parts) {
        part.docs_.for_each([&](uint32_t id, uint32_t length) {
            out.docs_.prepare(id);
            out.docs_.add(id, length);
        });
        part = InvertedIndex();
    }
    out.doc_count_ = out.docs_.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(out.docs_.size());
    parts.clear();
    return out;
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
