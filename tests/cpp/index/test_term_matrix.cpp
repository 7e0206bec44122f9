#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/index/term_matrix.hpp"
#include "core/persist/compact.hpp"

namespace ix = vesk::core::index;
namespace compact = vesk::core::compact;

namespace {

std::string bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(TermMatrix, StateBytesOfANewMatrixAndOfOneRow) {
    ix::SparseTermMatrix m;
    EXPECT_EQ(compact::encode(m), bytes({0, 0, 1, 0, 0, 0}));
    m.add_document({{3, 2}, {1, 5}});
    EXPECT_EQ(compact::encode(m), bytes({2, 5, 2, 2, 1, 3, 2, 0, 2, 1, 4}));
    const auto back = compact::decode<ix::SparseTermMatrix>(compact::encode(m));
    EXPECT_EQ(back.data, m.data);
    EXPECT_EQ(back.indices, m.indices);
    EXPECT_EQ(back.indptr, m.indptr);
}

TEST(TermMatrix, RowsAreSortedStablyAndRepeatsKept) {
    ix::SparseTermMatrix m;
    m.add_document({{3, 2}, {1, 5}, {3, 7}});
    EXPECT_EQ(m.document_terms(0), (std::vector<ix::TermFreq>{{1, 5}, {3, 2}, {3, 7}}));
    EXPECT_EQ(m.term_freq(0, 3), 7u);  // the later entry of the term
    EXPECT_EQ(m.term_freq(0, 2), 0u);
    EXPECT_EQ(m.document_length(0), 14u);
    m.add_document({{4294967295u, 1}});
    EXPECT_EQ(m.num_terms, uint64_t{4294967296});
}

// Rows of every length (each length class is ordered its own way), with ids
// of one to four bytes, come out as a stable sort by term id orders them.
TEST(TermMatrix, RowsOfAnyLengthAreOrderedStably) {
    std::mt19937 rng(3);
    ix::SparseTermMatrix m;
    std::vector<ix::TermFreq> expected_all;
    for (size_t len : {0u, 1u, 2u, 17u, 63u, 64u, 65u, 128u, 600u, 70000u}) {
        std::vector<ix::TermFreq> row(len);
        for (size_t i = 0; i < len; ++i)
            row[i] = {static_cast<uint32_t>(len == 600 ? (rng() % 40) << 24 | rng() % 3 : rng() % (len / 3 + 1)),
                      static_cast<uint32_t>(i)};
        std::vector<ix::TermFreq> expected = row;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const ix::TermFreq& x, const ix::TermFreq& y) { return x.first < y.first; });
        m.add_document(row);
        EXPECT_EQ(m.document_terms(m.num_docs - 1), expected) << len;
    }
}

// Each row's TF-IDF vector counts a term once (its later entry), so a row
// that repeats a term is still at cosine 1 with itself and the cosine is the
// same both ways round.
TEST(TermMatrix, TfidfCosineCountsRepeatedTermsOnce) {
    ix::SparseTermMatrix m;
    m.add_document({{2, 3}, {2, 3}});
    m.add_document({{2, 1}, {5, 4}, {2, 9}});
    m.add_document({{5, 2}});
    const std::vector<uint32_t> df = {0, 0, 2, 0, 0, 2};
    EXPECT_DOUBLE_EQ(m.cosine_tfidf(0, 0, df), 1.0);
    for (uint64_t a = 0; a < 3; ++a)
        for (uint64_t b = 0; b < 3; ++b) {
            EXPECT_EQ(m.cosine_tfidf(a, b, df), m.cosine_tfidf(b, a, df));
            EXPECT_LE(m.cosine_tfidf(a, b, df), 1.0);
        }
    const auto v = m.tfidf_vector(1, df);
    const double idf = std::log(4.0 / 3.0) + 1.0;
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].first, 2u);
    EXPECT_EQ(v[0].second, (std::log(9.0) + 1.0) * idf);
}

// Decoded states are not checked: whatever the arrays hold, every query gives
// a value or a ValueError, and never reads outside the arrays (the sanitizer
// build watches the reads).
TEST(TermMatrix, ArbitraryStatesNeverReadOutsideTheArrays) {
    std::mt19937_64 rng(7);
    auto small = [&](uint64_t n) { return rng() % n; };
    for (int round = 0; round < 2000; ++round) {
        ix::SparseTermMatrix m;
        m.data.resize(small(6));
        m.indices.resize(small(6));
        m.indptr.resize(small(5));
        for (auto& x : m.data) x = static_cast<uint32_t>(small(4));
        for (auto& x : m.indices) x = static_cast<uint32_t>(small(4));
        for (auto& x : m.indptr) x = small(8);
        m.num_docs = small(6);
        if (round % 50 == 0) m.num_docs = UINT64_MAX;
        m.num_terms = small(5);
        for (uint64_t d = 0; d < 6; ++d) {
            for (auto query : {0, 1, 2, 3, 4, 5, 6}) {
                try {
                    switch (query) {
                        case 0: (void)m.term_freq(d, static_cast<uint32_t>(small(4))); break;
                        case 1: (void)m.document_terms(d); break;
                        case 2: (void)m.document_term_count(d); break;
                        case 3: (void)m.document_length(d); break;
                        case 4: (void)m.cosine(d, small(6)); break;
                        case 5: (void)m.cosine_tfidf(d, small(6), std::vector<uint32_t>{1, 2, 3}); break;
                        case 6: m.add_document({{1, 1}}); break;
                    }
                } catch (const vesk::core::Error& e) {
                    EXPECT_EQ(e.kind(), vesk::core::ErrorKind::Value);
                }
            }
        }
        (void)m.density();
        (void)m.memory_usage();
    }
}

TEST(TermMatrix, DensityDoesNotWrapAtLargeCounts) {
    ix::SparseTermMatrix m;
    m.data.assign(3, 1);
    m.num_docs = uint64_t{1} << 40;
    m.num_terms = uint64_t{1} << 40;  // 2^80 cells: the 64-bit product would be 0
    EXPECT_EQ(m.density(), 3.0 / std::ldexp(1.0, 80));
}
