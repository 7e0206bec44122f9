// The inverted index core: the bookkeeping of lengths and counts (dense and
// sparse document ids, saturation), rankings against a per-document
// reference bit for bit, and states decoded from bytes the encoder would not
// write (unsorted lists, repeated entries, counters at their limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/inverted_index.hpp"
#include "core/persist/compact.hpp"

namespace {

namespace ix = vesk::core::index;
namespace compact = vesk::core::compact;
using vesk::core::ScoredDoc;

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

std::string varint(uint64_t v) {
    std::string out;
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& terms) { return {terms.begin(), terms.end()}; }

ix::InvertedIndex decode(const std::string& bytes) { return compact::decode<ix::InvertedIndex>(bytes); }

// The ranking as a per-document computation: every document holding a query
// term, scored by the one-document sum, dropped at or below 0, ordered by
// score then doc id.
template <class Score>
std::vector<ScoredDoc> reference_ranking(const ix::InvertedIndex& index, const std::vector<std::string_view>& q,
                                         uint64_t top_k, Score&& score) {
    std::vector<uint32_t> candidates = index.query_or(q);
    std::vector<ScoredDoc> all;
    for (const uint32_t d : candidates) {
        const double s = score(d);
        if (!(s <= 0.0)) all.push_back({d, s});
    }
    std::stable_sort(all.begin(), all.end(), [](const ScoredDoc& a, const ScoredDoc& b) {
        if (std::isnan(a.score) != std::isnan(b.score)) return std::isnan(b.score);
        if (a.score != b.score) return a.score > b.score;
        return a.doc_id < b.doc_id;
    });
    if (all.size() > top_k) all.resize(static_cast<size_t>(top_k));
    return all;
}

void expect_same_bits(const std::vector<ScoredDoc>& got, const std::vector<ScoredDoc>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].doc_id, want[i].doc_id) << "rank " << i;
        EXPECT_EQ(std::bit_cast<uint64_t>(got[i].score), std::bit_cast<uint64_t>(want[i].score)) << "rank " << i;
    }
}

// A corpus of Zipf-like terms over sparse, shuffled document ids.
ix::InvertedIndex random_index(std::mt19937& rng, std::vector<std::string>& vocab, size_t docs) {
    vocab.clear();
    for (int i = 0; i < 40; ++i) vocab.push_back("t" + std::to_string(i));
    std::vector<uint32_t> ids(docs);
    for (size_t i = 0; i < docs; ++i) ids[i] = static_cast<uint32_t>(i * 3 + (i % 7 == 0 ? 100000 : 0));
    std::shuffle(ids.begin(), ids.end(), rng);
    ix::InvertedIndex index;
    for (const uint32_t id : ids) {
        std::vector<std::string_view> terms;
        const size_t n = 1 + rng() % 12;
        for (size_t k = 0; k < n; ++k) {
            const size_t r = rng() % 40;
            terms.push_back(vocab[r * r / 40]);
        }
        index.add_document(id, terms);
    }
    return index;
}

TEST(InvertedIndexCore, LengthsAndCountsFollowEveryOccurrence) {
    // Ids dense, sparse and far beyond the dense table, added in a mixed
    // order so that the table grows over ids first held in the hash map.
    std::mt19937 rng(7);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 3000; ++i) ids.push_back(i);
    for (uint32_t i = 0; i < 200; ++i) ids.push_back(5000 + i * 37);
    for (uint32_t i = 0; i < 50; ++i) ids.push_back(kMax - i);
    std::shuffle(ids.begin(), ids.end(), rng);
    ix::InvertedIndex index;
    std::map<uint32_t, uint32_t> lengths;
    for (const uint32_t id : ids) {
        const uint32_t n = 1 + rng() % 4;
        for (uint32_t k = 0; k < n; ++k) index.add(k % 2 ? "odd" : "even", id);
        lengths[id] += n;
    }
    uint64_t total = 0;
    for (const auto& [id, len] : lengths) {
        ASSERT_EQ(index.doc_length(id), len) << id;
        total += len;
    }
    EXPECT_EQ(index.doc_length(4999), 0u);
    EXPECT_EQ(index.doc_count(), lengths.size());
    EXPECT_DOUBLE_EQ(index.avg_doc_length(), static_cast<double>(total) / static_cast<double>(lengths.size()));
    const ix::PostingList* even = index.postings("even");
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(even->size(), lengths.size());
    EXPECT_TRUE(std::is_sorted(even->begin(), even->end(),
                               [](const ix::Posting& a, const ix::Posting& b) { return a.doc_id < b.doc_id; }));
    // The state holds each document once with its length.
    const ix::InvertedIndex copy = decode(compact::encode(index));
    for (const auto& [id, len] : lengths) ASSERT_EQ(copy.doc_length(id), len) << id;
    EXPECT_EQ(copy.doc_count(), index.doc_count());
    EXPECT_EQ(copy.avg_doc_length(), index.avg_doc_length());
}

TEST(InvertedIndexCore, CountersSaturateInsteadOfWrapping) {
    // term "a": posting (7, 2^32 - 1); doc_count 1; document 7 of length 2^32 - 1.
    const std::string state = varint(1) + varint(1) + "a" + varint(1) + varint(7) + varint(kMax) + varint(1) +
                              varint(1) + varint(7) + varint(kMax);
    ix::InvertedIndex index = decode(state);
    index.add("a", 7);
    std::vector<std::string> more = {"a", "b"};
    index.add_document(7, views(more));
    EXPECT_EQ(index.postings("a")->at(0).term_freq, kMax);
    EXPECT_EQ(index.postings("b")->at(0).term_freq, 1u);
    EXPECT_EQ(index.doc_length(7), kMax);
    EXPECT_EQ(index.doc_count(), 1u);
    EXPECT_DOUBLE_EQ(index.avg_doc_length(), static_cast<double>(kMax));
}

TEST(InvertedIndexCore, RankingsEqualPerDocumentScoresBitForBit) {
    std::mt19937 rng(11);
    std::vector<std::string> vocab;
    const ix::InvertedIndex index = random_index(rng, vocab, 400);
    const double avgdl = index.avg_doc_length();
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string_view> q;
        const size_t n = 1 + rng() % 5;
        for (size_t k = 0; k < n; ++k) q.push_back(vocab[rng() % vocab.size()]);
        if (round % 10 == 0) q.push_back("absent");
        const uint64_t top_k = round % 3 == 0 ? 1000 : 1 + rng() % 12;
        const ix::Bm25Params p{0.5 + (rng() % 20) / 10.0, (rng() % 11) / 10.0};
        expect_same_bits(index.query_bm25(q, p, top_k), reference_ranking(index, q, top_k, [&](uint32_t d) {
                             double s = 0.0;
                             for (auto t : q) s += index.bm25_term(t, d, p, avgdl);
                             return s;
                         }));
        for (const auto tw : {ix::TfWeight::Raw, ix::TfWeight::Sublinear, ix::TfWeight::Boolean}) {
            for (const auto iw : {ix::IdfWeight::Standard, ix::IdfWeight::Smooth, ix::IdfWeight::Probabilistic}) {
                expect_same_bits(
                    index.query_tf_idf(q, tw, iw, top_k),
                    reference_ranking(index, q, top_k, [&](uint32_t d) { return index.score_tf_idf(q, d, tw, iw); }));
            }
        }
    }
}

TEST(InvertedIndexCore, DegenerateScoresStayOrdered) {
    // k1 = -1 and b = 0 make the BM25 contribution 0 / 0 for tf 1 and 0 for
    // any other tf: the NaN scores are kept while there is room (in doc id
    // order), the zeros dropped.
    ix::InvertedIndex index;
    std::vector<std::string> d0 = {"x"}, d1 = {"x", "x", "y"}, d2 = {"x", "x"}, d3 = {"y", "x"};
    index.add_document(0, views(d0));
    index.add_document(1, views(d1));
    index.add_document(2, views(d2));
    index.add_document(3, views(d3));
    const std::vector<std::string_view> q = {"x"};
    const auto all = index.query_bm25(q, {-1.0, 0.0}, 10);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].doc_id, 0u);
    EXPECT_EQ(all[1].doc_id, 3u);
    EXPECT_TRUE(std::isnan(all[0].score) && std::isnan(all[1].score));
    const auto one = index.query_bm25(q, {-1.0, 0.0}, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].doc_id, 0u);  // held first; a later NaN displaces nothing
    // A huge top_k reserves nothing.
    EXPECT_EQ(index.query_bm25(q, {}, std::numeric_limits<uint64_t>::max()).size(), 4u);
    // Equal scores: ascending doc ids, the cut keeping the lower ids.
    ix::InvertedIndex ties;
    for (uint32_t d : {9u, 4u, 6u}) ties.add("t", d);
    ties.add("u", 1);
    const std::vector<std::string_view> tq = {"t"};
    const auto two = ties.query_tf_idf(tq, ix::TfWeight::Raw, ix::IdfWeight::Smooth, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].doc_id, 4u);
    EXPECT_EQ(two[1].doc_id, 6u);
}

TEST(InvertedIndexCore, DecodedStatesOutsideTheInvariantsStaySafe) {
    // One term with postings 9, 3, 3 (unsorted, repeated, one tf 0), given
    // twice: the later list holds. doc_count 0 with lengths present.
    auto list = [](std::vector<std::pair<uint32_t, uint32_t>> ps) {
        std::string s = varint(ps.size());
        for (auto [d, tf] : ps) s += varint(d) + varint(tf);
        return s;
    };
    const std::string state = varint(3) + varint(1) + "z" + list({{1, 1}}) + varint(1) + "a" + list({{1, 1}}) +
                              varint(1) + "z" + list({{9, 2}, {3, 0}, {3, 4}}) + varint(0) + varint(3) + varint(9) +
                              varint(2) + varint(3) + varint(4) + varint(3) + varint(5);
    ix::InvertedIndex index = decode(state);
    EXPECT_EQ(index.term_count(), 2u);
    EXPECT_EQ(index.doc_freq("z"), 3u);
    EXPECT_EQ(index.doc_length(3), 5u);
    EXPECT_EQ(index.doc_count(), 0u);
    const std::vector<std::string_view> q = {"z", "a", "z"};
    // Without documents BM25 ranks nothing; standard idf of ln(0 / df) makes
    // every TF-IDF sum NaN, as the per-document sums are.
    EXPECT_TRUE(index.query_bm25(q, {}, 10).empty());
    const auto tfidf = index.query_tf_idf(q, ix::TfWeight::Raw, ix::IdfWeight::Standard, 10);
    ASSERT_FALSE(tfidf.empty());
    for (const ScoredDoc& s : tfidf) EXPECT_TRUE(std::isnan(s.score));
    EXPECT_TRUE(std::isnan(index.score_tf_idf(q, 1, ix::TfWeight::Raw, ix::IdfWeight::Standard)));
    EXPECT_EQ(index.query_or(q), (std::vector<uint32_t>{1, 3, 9}));
    (void)index.query_and(q);
    // Growing such an index keeps it usable; the document count catches up.
    index.add("z", 3);
    index.add("z", 5);
    EXPECT_EQ(index.doc_count(), 3u);
    EXPECT_FALSE(index.query_bm25(q, {}, 10).empty());
    (void)index.query_tf_idf(q, ix::TfWeight::Sublinear, ix::IdfWeight::Probabilistic, 2);
}

TEST(InvertedIndexCore, StateBytesAndDecodeErrors) {
    ix::InvertedIndex empty;
    EXPECT_EQ(compact::encode(empty), std::string("\x00\x00\x00", 3));
    ix::InvertedIndex one;
    one.add("a", 7);
    one.add("a", 7);
    const std::string ten(
        "\x01\x01"
        "a\x01\x07\x02\x01\x01\x07\x02",
        10);
    EXPECT_EQ(compact::encode(one), ten);
    ix::InvertedIndex far;
    far.add("a", 300);
    EXPECT_EQ(compact::encode(far), std::string("\x01\x01"
                                                "a\x01\xAC\x02\x01\x01\x01\xAC\x02\x01",
                                                12));
    const ix::InvertedIndex back = decode(ten + "trailing");
    EXPECT_EQ(back.postings("a")->at(0), (ix::Posting{7, 2}));
    EXPECT_EQ(back.doc_length(7), 2u);
    struct Case {
        std::string bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {std::string("\x01\x01", 2), "Hit the end of buffer, expected more data"},
        {std::string("\x01\x01\xFF", 3), "Tried to parse invalid utf-8"},
        {std::string("\x00\x80\x80\x80\x80\x10", 6), compact::error_text(compact::DecodeError::UnterminatedVarint)},
        {std::string("\x05\x01", 2), "Hit the end of buffer, expected more data"},
    };
    for (const Case& c : cases) {
        try {
            decode(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const vesk::core::Error& e) {
            EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
            EXPECT_EQ(std::string_view(e.what()), c.text);
        }
    }
}

}  // namespace
