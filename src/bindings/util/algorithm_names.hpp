// The names of the string measures, as the docstrings of the functions that
// take an algorithm name list them (submodules `algorithms` and `diff`), so
// that Python sees which names are accepted.
#pragma once

#include <string_view>

#include "core/similarity/similarity.hpp"

// A docstring is one literal, so the names are written out here; the check
// below holds them to the core's table.
#define VESK_ALGORITHM_NAMES                                                                 \
    "levenshtein, osa, damerau, damerau-levenshtein, hamming, lcs,\n"                        \
    "longest-common-substring, jaro, jaro-winkler, dice, sorensen-dice, ngram-jaccard,\n"    \
    "ngram-cosine, ngram-overlap, token-jaccard, token-ngram-jaccard, token-ngram-cosine,\n" \
    "token-ngram-overlap, soundex, metaphone"

// The docstring sentence of an `algorithm` argument.
#define VESK_ALGORITHM_ARGUMENT "`algorithm` is one of the measure names:\n" VESK_ALGORITHM_NAMES "."

namespace vesk::bind {

// Whether `list` holds exactly the core's algorithm names, in their order,
// separated by commas and white space.
consteval bool lists_algorithm_names(std::string_view list) {
    const auto skip = [&] {
        while (!list.empty() && (list.front() == ',' || list.front() == ' ' || list.front() == '\n'))
            list.remove_prefix(1);
    };
    for (const core::similarity::NamedAlgorithm& a : core::similarity::kAlgorithmNames) {
        skip();
        if (list.substr(0, a.name.size()) != a.name) return false;
        list.remove_prefix(a.name.size());
        if (!list.empty() && list.front() != ',') return false;
    }
    skip();
    return list.empty();
}
static_assert(lists_algorithm_names(VESK_ALGORITHM_NAMES), "the docstrings' algorithm names differ from the core's");

}  // namespace vesk::bind
