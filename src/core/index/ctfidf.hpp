// Class-based TF-IDF: the terms that characterise each class of a labelled
// collection of texts. The texts of a class are pooled, their word n-grams
// counted, and each n-gram weighted by its frequency inside the class against
// how common it is across all classes:
//
//   tf  = count in the class / occurrences of all terms in the class
//         (its square root with reduce_frequent_words)
//   idf = ln(A / N + 1), or ln(max((A - N + 0.5) / (N + 0.5) + 1, 1)) with
//         bm25_weighting, where N is the term's count over all classes and A
//         the average number of occurrences per class (total / n_classes)
//
// Counting and scoring run on the worker pool; the result never depends on
// the number of workers: counts are saturating integer sums, each weight
// depends on its own term alone, and every class's terms are ordered
// completely (weight descending, then term ascending by bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::core::index {

struct ClassTfidfOptions {
    uint64_t n_classes = 0;
    uint64_t ngram_min = 1, ngram_max = 1;  // inclusive range of n; 1 <= ngram_min <= ngram_max
    uint64_t top_k = 0;                     // most terms kept per class
    uint32_t min_df = 1;                    // a term counted fewer times over all classes is left out
    bool reduce_frequent_words = false;
    bool bm25_weighting = false;
    bool lowercase = true;
    uint64_t token_prefix = 0;  // words are cut to this many code points first; 0: whole words
};

struct WeightedTerm {
    std::string term;  // n words joined by one space
    double weight = 0;
    bool operator==(const WeightedTerm&) const = default;
};

// The ranked terms of one class.
struct ClassTerms {
    uint32_t class_id = 0;
    std::vector<WeightedTerm> terms;
};

// The best terms of each class that has texts, in ascending class order
// (every other class of [0, n_classes) has no terms). Words are the word
// tokenizer's (punctuation stripped, lowercased when asked, cut to
// token_prefix code points), kept when they have at least two code points
// and are not one of `stopwords` (compared with the word as normalised);
// an n-gram is a run of n consecutive kept words, so it spans the words left
// out between them.
//
// Refuses, in this order and before any work, with a ValueError: texts and
// class_ids of different lengths, an empty or reversed n-gram range, the
// first class id not below n_classes. An n_classes whose result lists could
// never fit in memory is refused as memory. Nothing fails after that but the
// allocator.
std::vector<ClassTerms> class_tfidf(std::span<const std::string_view> texts, std::span<const uint32_t> class_ids,
                                    std::span<const std::string_view> stopwords, const ClassTfidfOptions& options);

}  // namespace vesk::core::index
