// Submodule `ctfidf`: class-based TF-IDF.
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/index/ctfidf.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace idx = core::index;

VESK_FN(class_tfidf_fn,
        "class_tfidf(texts, class_ids, n_classes, ngram_min, ngram_max, top_k, min_df=1, "
        "reduce_frequent_words=False, bm25_weighting=False, lowercase=True, token_prefix=0, stopwords=None)",
        "Rank the terms that characterise each class of a labelled collection.\n"
        "\n"
        "The texts of a class are pooled and their word n-grams counted; each\n"
        "n-gram is weighted by its frequency in the class (tf) against how common\n"
        "it is over all classes (idf = ln(A / N + 1), A the average number of term\n"
        "occurrences per class, N the term's count over all classes). Words are\n"
        "split at whitespace with punctuation trimmed, lowercased when asked and\n"
        "cut to token_prefix characters; words of one character and stopwords\n"
        "are left out, and n-grams run over the words that are kept. Counting and\n"
        "scoring run on the worker pool with the interpreter lock released.\n"
        "\n"
        "Args:\n"
        "    texts: the texts, one per item.\n"
        "    class_ids: the class of each text, each below n_classes.\n"
        "    n_classes: the number of classes, the length of the result.\n"
        "    ngram_min, ngram_max: inclusive range of n; 1 <= min <= max.\n"
        "    top_k: most terms kept per class.\n"
        "    min_df: terms counted fewer times over all classes are left out.\n"
        "    reduce_frequent_words: take the square root of the class frequency.\n"
        "    bm25_weighting: use ln(max((A - N + 0.5) / (N + 0.5) + 1, 1)) as idf.\n"
        "    lowercase: lowercase words before counting.\n"
        "    token_prefix: cut words to this many characters; 0 keeps them whole.\n"
        "    stopwords: words to leave out, matched after lowercasing and cutting.\n"
        "\n"
        "Returns:\n"
        "    A list of n_classes lists of (term, weight) tuples, by weight\n"
        "    descending, equal weights by term.\n"
        "\n"
        "Raises:\n"
        "    ValueError: texts and class_ids of different lengths, an invalid\n"
        "        n-gram range, or a class id not below n_classes.",
        [](std::vector<std::string_view> texts, std::vector<uint32_t> class_ids, uint64_t n_classes, uint64_t ngram_min,
           uint64_t ngram_max, uint64_t top_k, Def<uint32_t> min_df, Def<bool> reduce_frequent_words,
           Def<bool> bm25_weighting, Def<bool> lowercase, Def<uint64_t> token_prefix,
           std::optional<std::vector<std::string_view>> stopwords) {
            // The designated initialisers follow the member order of ClassTfidfOptions, and each
            // Def is unwrapped with *. Stopwords are not part of the options; they are passed to
            // class_tfidf separately.
            const idx::ClassTfidfOptions options{.n_classes = n_classes,
                                                 .ngram_min = ngram_min,
                                                 .ngram_max = ngram_max,
                                                 .top_k = top_k,
                                                 .min_df = *min_df,
                                                 .reduce_frequent_words = *reduce_frequent_words,
                                                 .bm25_weighting = *bm25_weighting,
                                                 .lowercase = *lowercase,
                                                 .token_prefix = *token_prefix};
            // An empty vector stands in when stopwords is None, so class_tfidf always gets a
            // vector. It is declared in this scope, so it outlives the nogil call that reads it.
            const std::vector<std::string_view> none;
            // classes is not const, because list_of below reads the terms of each class out of it.
            std::vector<idx::ClassTerms> classes =
                nogil([&] { return idx::class_tfidf(texts, class_ids, stopwords ? *stopwords : none, options); });
            // Only classes with texts come back, in class order; the others get empty lists.
            size_t next = 0;
            // Walks the class ids from 0 up to n_classes - 1 with one cursor, next, into classes,
            // which relies on classes arriving in ascending class_id order. Example: n_classes = 4
            // and ids {1, 3}. c = 0 gives an empty list; c = 1 matches and next becomes 1; c = 2
            // meets id 3 and gives an empty list; c = 3 matches and next becomes 2.
            return list_of_indices(0, n_classes, [&](size_t c) {
                // The next == classes.size() test comes first, so classes[next] is never read past
                // the end once every returned class has been used.
                if (next == classes.size() || classes[next].class_id != c) return Ref::steal(PyList_New(0));
                // next advances only on a match, so each returned class fills exactly one slot of
                // the result.
                return list_of(classes[next++].terms, [](const idx::WeightedTerm& t) {
                    // Each term becomes a (term, weight) tuple, with the term viewed from the
                    // string held in classes.
                    return to_py(std::make_tuple(std::string_view(t.term), t.weight));
                });
            });
        });

// class_tfidf is the only function in this submodule.
void register_ctfidf(py::Submodule& m) { m.fn<class_tfidf_fn>(); }

}  // namespace vesk::bind
