// Submodule `algorithms`: string measures of one pair, the phonetic codes,
// and the batches: many pairs, and choices ranked against a query.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/algorithm_names.hpp"
#include "bindings/util/bind.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/registry.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace sim = core::similarity;
using sim::Algorithm;

namespace {

// A float for a result value. Whole values below 256 (edit distances, and
// the 0.0 and 1.0 of equal or disjoint texts) come from a table made once:
// a float is immutable, so one object serves every result that holds it.
Ref result_float(double v) {
    // The static local is initialised once, on the first call, by running the lambda; every later
    // call reuses the same table of 256 float objects.
    static PyObject* const* table = [] {
        // The array is static itself, so the pointer the lambda returns stays valid once the
        // lambda has finished.
        static PyObject* t[256];
        // Each entry keeps the reference PyFloat_FromDouble returned and nothing here releases it,
        // so the table's floats stay alive for the rest of the process; an entry that came back
        // null is skipped by the check below.
        for (size_t i = 0; i < 256; ++i) t[i] = PyFloat_FromDouble(static_cast<double>(i));
        return t;
    }();
    // signbit keeps -0.0 out: it compares equal to 0.0 and would otherwise come back as the
    // table's +0.0. NaN fails both comparisons and falls through to to_py.
    if (v >= 0.0 && v < 256.0 && !std::signbit(v)) {
        // The cast truncates toward zero. For example, 2.5 gives i = 2, and since 2.0 differs from
        // 2.5 the value is made fresh; 3.0 gives i = 3 and is taken from the table.
        const auto i = static_cast<size_t>(v);
        // The shared object from the table is returned, so equal whole results are one object
        // rather than a new float on each call.
        if (static_cast<double>(i) == v && table[i]) return Ref::borrow(table[i]);
    }
    // Fractions, negatives, values of 256 and above, NaN, and any null table slot are made fresh
    // here.
    return to_py(v);
}

// The result dict: "distance", "normalized", "similarity", all floats. Each
// caller names a table of templates of its own, so that a measure whose
// values rarely repeat (Jaro's) does not crowd out the templates of one whose
// values do (an edit distance's).
template <class Table>
Ref metric_result_to_dict(const sim::SimilarityResult& r) {
    // The static belongs to each instantiation of the template, so every distinct Table type gets
    // its own FloatDicts. Table is used only to tell those statics apart.
    static const FloatDicts<3> dicts({"distance", "normalized", "similarity"});
    // The values are given in key order, and result_float makes each one, so whole values come
    // from the shared table.
    return dicts.make({r.distance, r.normalized, r.similarity}, result_float);
}

// The table of compare_batch, whose results may come from any measure.
struct CompareBatchTable;

// The one road from a Python function of one pair to its measure: the
// result dict (what the measure refuses is its ValueError).
template <Algorithm A>
Ref run_metric(Utf8 a, Utf8 b, const sim::SimilarityConfig& config = {}) {
    // The Table type is std::integral_constant<Algorithm, A>, one per measure. Functions without
    // options pass a value-initialised SimilarityConfig.
    return metric_result_to_dict<std::integral_constant<Algorithm, A>>(sim::measure(A, config, a.s, b.s));
}

// Hamming of two texts of one length, not both ASCII, compared as the
// code points the interpreter widens. Out of line: the buffers would enlarge
// the frame of every call.
[[gnu::noinline]] Ref hamming_of_code_points(const WideText& a, const WideText& b) {
    // w is built from both texts and hands its two code-point sequences to
    // sim::hamming_code_points.
    const CodePointPair w(a, b);
    // Uses the same Table type as run_metric<Algorithm::Hamming>, so both of hamming_fn's roads
    // share one set of dict templates.
    return metric_result_to_dict<std::integral_constant<Algorithm, Algorithm::Hamming>>(
        sim::hamming_code_points(w.first(), w.second()));
}

using Config = Options<sim::SimilarityConfig>;

// most_similar and least_similar: the ranking runs without the GIL; the
// kept choices become (str, float) tuples after it.
template <sim::RankOrder Order>
Ref ranked(Utf8 query, std::vector<std::string_view> choices, Def<Text> algorithm, Def<uint64_t> k, Config config,
           std::optional<double> threshold) {
    // choices holds views, and each RankedChoice refers back to them by index, so choices must
    // stay alive until list_of below has read them.
    const std::vector<sim::RankedChoice> best =
        nogil([&] { return sim::rank_choices(query.s, choices, algorithm->s, *k, threshold, Order, *config); });
    // The text of each kept choice is looked up by r.index in the input vector, so the ranking
    // itself carries only indices and scores.
    return list_of(best, [&](const sim::RankedChoice& r) {
        return to_py(std::pair<std::string_view, double>(choices[r.index], r.similarity));
    });
}

}  // namespace

// Appended to the docstring of each measure that returns the three-key dict; it is undefined after
// the last of them.
#define VESK_RETURNS_DICT "\n\nReturns a dict with keys: distance, normalized, similarity."

VESK_FN(levenshtein_fn, "levenshtein(a, b)",
        "Levenshtein distance: the fewest character insertions, deletions and substitutions." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Levenshtein>(a, b); });
VESK_FN(damerau_levenshtein_fn, "damerau_levenshtein(a, b)",
        "Damerau-Levenshtein distance: edits and transpositions of adjacent characters.\n\n"
        "A transposed pair may be edited again." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::DamerauLevenshtein>(a, b); });
VESK_FN(osa_fn, "osa(a, b)",
        "Optimal string alignment distance: edits and transpositions of adjacent characters.\n\n"
        "No substring is edited twice." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Osa>(a, b); });
VESK_FN(hamming_fn, "hamming(a, b)",
        "Hamming distance: the positions at which two strings of equal length differ." VESK_RETURNS_DICT,
        [](WideText a, WideText b) {
            // Texts the UTF-8 road suits (short, all ASCII, copies with
            // edits) take it, and so do texts of different lengths, which
            // it refuses.
            if (sim::hamming_prefers_code_points(a.s, b.s)) {
                // n counts a's characters. ascii holds only when that count equals the byte length
                // of both texts. For example, "abc" and "abd" give n = 3 and sizes 3 and 3, so the
                // pair is ASCII; "héllo" gives n = 5 but 6 bytes, so it is not.
                const size_t n = a.chars();
                const bool ascii = n == a.s.size() && n == b.s.size();
                // Only a pair that is not all ASCII and has equal character counts leaves for the
                // out-of-line code-point path.
                if (!ascii && n == b.chars()) return hamming_of_code_points(a, b);
            }
            // Every other case, including any pair for which hamming_prefers_code_points is false,
            // goes through run_metric like the other measures.
            return run_metric<Algorithm::Hamming>(Utf8{a.s}, Utf8{b.s});
        });
VESK_FN(jaro_fn, "jaro(a, b)", "Jaro similarity." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Jaro>(a, b); });
// Config gathers the keyword options into a SimilarityConfig; *config passes that config, with its
// prefix_weight, to the measure.
VESK_FN(jaro_winkler_fn, "jaro_winkler(a, b, prefix_weight=0.1)",
        "Jaro-Winkler similarity: Jaro raised for up to four leading characters in common.\n\n"
        "prefix_weight must lie in [0.0, 0.25]." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::JaroWinkler>(a, b, *config); });
VESK_FN(sorensen_dice_fn, "sorensen_dice(a, b)",
        "Sørensen-Dice similarity over character bigrams, white space removed." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::SorensenDice>(a, b); });
VESK_FN(soundex_distance_fn, "soundex_distance(a, b)",
        "Similarity of the Soundex codes: the share of the four positions that agree." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Soundex>(a, b); });
// Returns the code from sim::soundex_code itself rather than a result dict.
VESK_FN(soundex_encode_fn, "soundex_encode(a)",
        "The Soundex code: a letter and three digits, from the ASCII letters only; \"0000\" without any.",
        [](Utf8 a) { return sim::soundex_code(a.s); });
VESK_FN(metaphone_distance_fn, "metaphone_distance(a, b)",
        "Similarity of the Metaphone codes: agreeing positions over the longer code." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Metaphone>(a, b); });
VESK_FN(metaphone_encode_fn, "metaphone_encode(a)",
        "The Metaphone code (at most 7 characters), from the ASCII letters only.",
        [](Utf8 a) { return sim::metaphone_code(a.s); });
VESK_FN(lcs_distance_fn, "lcs_distance(a, b)",
        "Longest common subsequence distance: the longer length minus the subsequence length." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::Lcs>(a, b); });
// Returns the bare length from sim::lcs_len, with no dict.
VESK_FN(lcs_length_fn, "lcs_length(a, b)", "Length of the longest common subsequence.",
        [](Utf8 a, Utf8 b) { return sim::lcs_len(a.s, b.s); });
VESK_FN(longest_common_substring_fn, "longest_common_substring(a, b)",
        "Longest common substring over the longer length; 1.0 for two empty strings." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b) { return run_metric<Algorithm::LongestCommonSubstring>(a, b); });
VESK_FN(longest_common_substring_length_fn, "longest_common_substring_length(a, b)",
        "Length of the longest common substring.",
        [](Utf8 a, Utf8 b) { return sim::longest_common_substring_len(a.s, b.s); });
// The n-gram measures take Config, so the n keyword reaches the measure through *config.
VESK_FN(ngram_jaccard_fn, "ngram_jaccard(a, b, n=2)",
        "Jaccard similarity of the multisets of character n-grams (no padding)." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::NgramJaccard>(a, b, *config); });
VESK_FN(ngram_cosine_fn, "ngram_cosine(a, b, n=2)",
        "Cosine similarity of the character n-gram counts (no padding)." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::NgramCosine>(a, b, *config); });
VESK_FN(ngram_overlap_fn, "ngram_overlap(a, b, n=2)",
        "Overlap coefficient of the character n-gram counts (no padding)." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::NgramOverlap>(a, b, *config); });

// The token measures also read lowercase, and the n-gram ones n, from the same Config.
VESK_FN(token_jaccard_fn, "token_jaccard(a, b, lowercase=False)",
        "Jaccard similarity of the multisets of words.\n\n"
        "The words are those of the default tokenizer: split at white space, punctuation stripped\n"
        "from both ends." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::TokenJaccard>(a, b, *config); });
VESK_FN(token_ngram_jaccard_fn, "token_ngram_jaccard(a, b, n=2, lowercase=False)",
        "Jaccard similarity of the multisets of word n-grams." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::TokenNgramJaccard>(a, b, *config); });
VESK_FN(token_ngram_cosine_fn, "token_ngram_cosine(a, b, n=2, lowercase=False)",
        "Cosine similarity of the word n-gram counts." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::TokenNgramCosine>(a, b, *config); });
VESK_FN(token_ngram_overlap_fn, "token_ngram_overlap(a, b, n=2, lowercase=False)",
        "Overlap coefficient of the word n-gram counts." VESK_RETURNS_DICT,
        [](Utf8 a, Utf8 b, Config config) { return run_metric<Algorithm::TokenNgramOverlap>(a, b, *config); });

#undef VESK_RETURNS_DICT

// The implementation is a pointer to ranked<MostSimilar>; least_similar_fn differs from it only in
// that template argument.
VESK_FN(most_similar_fn,
        "most_similar(query, choices, algorithm=\"jaro-winkler\", k=1, *, n=2, lowercase=False, prefix_weight=0.1, "
        "threshold=None)",
        "The k choices most similar to the query, as (choice, similarity) tuples, best first.\n\n"
        "Equal similarities keep the order of the choices. Choices the measure refuses (hamming\n"
        "over different lengths) are left out, and with a threshold so are those below it.\n\n" VESK_ALGORITHM_ARGUMENT
        "\nn, lowercase and prefix_weight are the measure's options.",
        &ranked<sim::RankOrder::MostSimilar>);
VESK_FN(least_similar_fn,
        "least_similar(query, choices, algorithm=\"jaro-winkler\", k=1, *, n=2, lowercase=False, prefix_weight=0.1, "
        "threshold=None)",
        "The k choices least similar to the query, as (choice, similarity) tuples, least similar first.\n\n"
        "Equal similarities keep the order of the choices. Choices the measure refuses are left out,\n"
        "and with a threshold so are those above it.\n\n" VESK_ALGORITHM_ARGUMENT
        "\nn, lowercase and prefix_weight are the measure's options.",
        &ranked<sim::RankOrder::LeastSimilar>);
// pairs is converted into a vector of string_view pairs before nogil, so the batch reads no Python
// objects while it runs.
VESK_FN(compare_batch_fn, "compare_batch(pairs, algorithm=\"jaro-winkler\", n=2, lowercase=False, prefix_weight=0.1)",
        "Score every (a, b) tuple of pairs with one algorithm, in order.\n\n"
        "Returns a list of dicts with keys distance, normalized, similarity. The first pair the\n"
        "measure refuses raises ValueError.\n\n" VESK_ALGORITHM_ARGUMENT
        "\nn, lowercase and prefix_weight are the measure's options.",
        [](std::vector<std::pair<std::string_view, std::string_view>> pairs, Def<Text> algorithm, Config config) {
            // The whole batch is scored before any dict is built.
            const std::vector<sim::SimilarityResult> results =
                nogil([&] { return sim::compare_batch(pairs, algorithm->s, *config); });
            // All results share CompareBatchTable, because the measure is picked at run time by
            // name and so has no per-measure table type.
            return list_of(results, metric_result_to_dict<CompareBatchTable>);
        });

// Registers the twenty-two single-pair and encoding functions, then the two ranking functions and
// compare_batch, one fn call per statement.
void register_algorithms(py::Submodule& m) {
    m.fn<levenshtein_fn>();
    m.fn<damerau_levenshtein_fn>();
    m.fn<osa_fn>();
    m.fn<hamming_fn>();
    m.fn<jaro_fn>();
    m.fn<jaro_winkler_fn>();
    m.fn<sorensen_dice_fn>();
    m.fn<soundex_distance_fn>();
    m.fn<soundex_encode_fn>();
    m.fn<metaphone_distance_fn>();
    m.fn<metaphone_encode_fn>();
    m.fn<lcs_distance_fn>();
    m.fn<lcs_length_fn>();
    m.fn<longest_common_substring_fn>();
    m.fn<longest_common_substring_length_fn>();
    m.fn<ngram_jaccard_fn>();
    m.fn<ngram_cosine_fn>();
    m.fn<ngram_overlap_fn>();
    m.fn<token_jaccard_fn>();
    m.fn<token_ngram_jaccard_fn>();
    m.fn<token_ngram_cosine_fn>();
    m.fn<token_ngram_overlap_fn>();
    m.fn<most_similar_fn>();
    m.fn<least_similar_fn>();
    m.fn<compare_batch_fn>();
}

}  // namespace vesk::bind
