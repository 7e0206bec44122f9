// Parallel builds and batch rankings: the same index and the same rankings
// as the sequential road whatever the number of workers, on documents whose
// ids interleave and repeat across the runs of a build.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/pool.hpp"
#include "core/index/inverted_index_build.hpp"
#include "core/persist/compact.hpp"

namespace {

namespace ix = vesk::core::index;
namespace pool = vesk::core::pool;

// The state of an index with its tables in a fixed order: terms and
// documents as the sequential road and a parallel one hold them.
std::string canonical(const ix::InvertedIndex& index, const std::vector<std::string>& vocab) {
    std::string out = std::to_string(index.doc_count()) + "|" + std::to_string(index.term_count()) + "|";
    for (const std::string& t : vocab) {
        if (const ix::PostingList* list = index.postings(t)) {
            out += t + ":";
            for (const ix::Posting& p : *list)
                out += std::to_string(p.doc_id) + "x" + std::to_string(p.term_freq) + ",";
        }
    }
    for (uint32_t d = 0; d < 5000; ++d) out += std::to_string(index.doc_length(d)) + ",";
    return out;
}

TEST(InvertedIndexBuild, ParallelEqualsSequential) {
    std::mt19937 rng(3);
    std::vector<std::string> vocab;
    for (int i = 0; i < 300; ++i) vocab.push_back("w" + std::to_string(i));
    for (const bool ascending : {true, false}) {
        std::vector<ix::Document> docs;
        for (uint32_t i = 0; i < 6000; ++i) {
            const uint32_t id = ascending ? i / 2 : static_cast<uint32_t>(rng() % 4000);  // repeats, interleaved
            std::vector<std::string_view> terms;
            const size_t n = rng() % 25;  // some documents are empty
            for (size_t k = 0; k < n; ++k) terms.push_back(vocab[(rng() % 300) * (rng() % 300) / 300]);
            docs.emplace_back(id, std::move(terms));
        }
        ix::InvertedIndex sequential;
        for (const auto& [id, terms] : docs) sequential.add_document(id, terms);
        const std::string want = canonical(sequential, vocab);
        std::vector<std::string> texts;
        std::vector<std::string_view> views;
        std::vector<uint32_t> ids;
        for (const auto& [id, terms] : docs) {
            std::string text;
            for (auto t : terms) text += std::string(t) + (rng() % 2 ? " " : "\n ");
            texts.push_back(text);
            ids.push_back(id);
        }
        views.assign(texts.begin(), texts.end());
        const vesk::core::tokenize::WordTokenizer tokenizer;
        std::vector<std::vector<std::string_view>> queries;
        for (int q = 0; q < 50; ++q) queries.push_back({vocab[rng() % 300], vocab[rng() % 30], vocab[rng() % 300]});
        for (const size_t workers : {1, 2, 3, 8}) {
            pool::Pin pin(workers);
            EXPECT_EQ(canonical(ix::build_index(docs), vocab), want) << workers;
            EXPECT_EQ(canonical(ix::build_index_from_texts(ids, views, tokenizer), vocab), want) << workers;
            const auto bm25 = ix::query_bm25_batch(sequential, queries, {}, 7);
            const auto tfidf =
                ix::query_tf_idf_batch(sequential, queries, ix::TfWeight::Sublinear, ix::IdfWeight::Smooth, 7);
            ASSERT_EQ(bm25.size(), queries.size());
            for (size_t q = 0; q < queries.size(); ++q) {
                EXPECT_EQ(bm25[q], sequential.query_bm25(queries[q], {}, 7));
                EXPECT_EQ(tfidf[q],
                          sequential.query_tf_idf(queries[q], ix::TfWeight::Sublinear, ix::IdfWeight::Smooth, 7));
            }
        }
    }
}

TEST(InvertedIndexBuild, MergeAddsUpRepeatedDocuments) {
    // Three partial indexes whose documents overlap: frequencies and lengths
    // add up, every list ends ascending, the count is of distinct documents.
    std::vector<ix::InvertedIndex> parts(3);
    parts[0].add("a", 5);
    parts[0].add("a", 9);
    parts[1].add("a", 5);
    parts[1].add("a", 1);
    parts[1].add("b", 7);
    parts[2].add("a", 7);
    parts[2].add("a", 9);
    const ix::InvertedIndex merged = ix::merge_partial_indexes(parts);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(*merged.postings("a"), (ix::PostingList{{1, 1}, {5, 2}, {7, 1}, {9, 2}}));
    EXPECT_EQ(*merged.postings("b"), (ix::PostingList{{7, 1}}));
    EXPECT_EQ(merged.doc_count(), 4u);
    EXPECT_EQ(merged.doc_length(7), 2u);
    EXPECT_EQ(merged.doc_length(5), 2u);
}

}  // namespace
