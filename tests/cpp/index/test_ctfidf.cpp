#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/index/ctfidf.hpp"

namespace idx = vesk::core::index;
namespace pool = vesk::core::pool;

namespace {

struct Corpus {
    std::vector<std::string> owned;
    std::vector<std::string_view> texts;
    std::vector<uint32_t> ids;
};

// Texts of words drawn from a small vocabulary with a skewed distribution, so
// that many terms are shared between blocks and classes and many weights tie;
// a few words are non-ASCII or carry punctuation.
Corpus random_corpus(uint32_t seed, size_t n_texts, uint32_t n_classes) {
    static const char* const kWords[] = {"alpha", "beta",  "Gamma", "delta", "eps,", "zeta", "éta",  "theta",
                                         "iota",  "kappa", "λάμδα", "mu",    "nu",   "(xi)", "omik", "pi",
                                         "rho",   "sigma", "tau",   "ups",   "phi!", "chi",  "psi",  "o"};
    std::mt19937 rng(seed);
    std::geometric_distribution<size_t> word(0.15);
    std::uniform_int_distribution<size_t> length(0, 40);
    std::uniform_int_distribution<uint32_t> cls(0, n_classes - 1);
    Corpus c;
    for (size_t i = 0; i < n_texts; ++i) {
        std::string t;
        for (size_t k = length(rng); k > 0; --k) {
            t += kWords[word(rng) % std::size(kWords)];
            t += ' ';
        }
        c.owned.push_back(std::move(t));
        c.ids.push_back(cls(rng));
    }
    for (const auto& t : c.owned) c.texts.push_back(t);
    return c;
}

std::vector<idx::ClassTerms> run(const Corpus& c, const idx::ClassTfidfOptions& o,
                                 const std::vector<std::string_view>& stopwords = {}) {
    return idx::class_tfidf(c.texts, c.ids, stopwords, o);
}

void expect_same(const std::vector<idx::ClassTerms>& a, const std::vector<idx::ClassTerms>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].class_id, b[i].class_id);
        EXPECT_EQ(a[i].terms, b[i].terms);  // weights compared exactly
    }
}

}  // namespace

// Counting is split into blocks and shards by the number of workers; the
// result must not show it, down to the last bit of every weight.
TEST(ClassTfidf, ResultDoesNotDependOnWorkers) {
    const std::vector<idx::ClassTfidfOptions> cases = {
        {.n_classes = 7, .ngram_min = 1, .ngram_max = 2, .top_k = 1000},
        {.n_classes = 7, .ngram_min = 1, .ngram_max = 3, .top_k = 5, .min_df = 3, .bm25_weighting = true},
        {.n_classes = 50,
         .ngram_min = 2,
         .ngram_max = 2,
         .top_k = 20,
         .reduce_frequent_words = true,
         .lowercase = false,
         .token_prefix = 2},
    };
    for (uint32_t seed : {1u, 2u}) {
        for (const auto& o : cases) {
            const Corpus c = random_corpus(seed, 700, static_cast<uint32_t>(o.n_classes));
            std::vector<idx::ClassTerms> one;
            {
                pool::Pin pin(1);
                one = run(c, o, {"beta", "mu"});
            }
            size_t terms = 0;
            for (const auto& k : one) terms += k.terms.size();
            EXPECT_GT(terms, o.n_classes);
            for (size_t workers : {2, 3, 8}) {
                pool::Pin pin(workers);
                expect_same(run(c, o, {"beta", "mu"}), one);
            }
        }
    }
}

// Within a class, weights descend and equal weights come in byte order of
// the terms; every class with texts comes back once, in class order.
TEST(ClassTfidf, OrderWithinAndAcrossClasses) {
    const Corpus c = random_corpus(3, 400, 5);
    pool::Pin pin(4);
    const auto result = run(c, {.n_classes = 5, .ngram_min = 1, .ngram_max = 2, .top_k = 100000});
    ASSERT_EQ(result.size(), 5u);
    size_t ties = 0;
    for (size_t k = 0; k < result.size(); ++k) {
        EXPECT_EQ(result[k].class_id, k);
        const auto& terms = result[k].terms;
        for (size_t i = 1; i < terms.size(); ++i) {
            EXPECT_GE(terms[i - 1].weight, terms[i].weight);
            if (terms[i - 1].weight == terms[i].weight) {
                ++ties;
                EXPECT_LT(terms[i - 1].term, terms[i].term);
            }
        }
    }
    EXPECT_GT(ties, 10u);
}

// Only classes that have texts get tables and results.
TEST(ClassTfidf, ClassesWithoutTextsAreNotMaterialised) {
    const std::vector<std::string_view> texts = {"alpha beta", "gamma delta", "alpha"};
    const std::vector<uint32_t> ids = {4'000'000, 17, 4'000'000};
    const auto result = idx::class_tfidf(texts, ids, {}, {.n_classes = 5'000'000, .ngram_min = 1, .top_k = 9});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].class_id, 17u);
    EXPECT_EQ(result[1].class_id, 4'000'000u);
    ASSERT_EQ(result[1].terms.size(), 2u);
    EXPECT_EQ(result[1].terms[0].term, "alpha");
}

TEST(ClassTfidf, RefusesBeforeWork) {
    const std::vector<std::string_view> texts = {"alpha"};
    const std::vector<uint32_t> ids = {0};
    auto text_of = [&](const idx::ClassTfidfOptions& o) -> std::string {
        try {
            idx::class_tfidf(texts, ids, {}, o);
        } catch (const vesk::core::Error& e) {
            return std::to_string(static_cast<int>(e.kind())) + ":" + e.text();
        }
        return "no error";
    };
    EXPECT_EQ(text_of({.n_classes = 1, .ngram_min = 2, .ngram_max = 1}),
              "0:invalid ngram range: (2, 1); require 1 <= min <= max");
    EXPECT_EQ(text_of({.n_classes = 0}), "0:class id 0 is out of range for n_classes 0");
    EXPECT_EQ(text_of({.n_classes = uint64_t{1} << 62}),
              std::to_string(static_cast<int>(vesk::core::ErrorKind::Memory)) + ":");
}
