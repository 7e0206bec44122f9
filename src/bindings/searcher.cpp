// Submodule `searcher`: BM25 search over the sentences and paragraphs of a text.
#include <cstdint>
#include <optional>

#include "bindings/util/bind.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/registry.hpp"
#include "bindings/util/sentence_tokenizer_class.hpp"
#include "core/index/passage_search.hpp"
#include "core/punkt/parameters.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace punkt = vesk::core::punkt;
using core::index::PassageUnit;

namespace {

// The hits as dicts "text", "start", "end", "score"; the model is the one
// given or, for None, an empty model made for the call.
template <PassageUnit unit>
Ref search(const Haystack& text, Text query, const std::optional<Arg<punkt::SentenceTokenizer>>& tokenizer,
           uint64_t top_k, bool lowercase) {
    // `own` lives until search returns, so `model` stays valid during the search when it refers to
    // the model made for this call.
    std::optional<punkt::SentenceTokenizer> own;
    const punkt::SentenceTokenizer& model =
        tokenizer ? tokenizer->get()
                  : own.emplace(std::make_shared<const punkt::Parameters>(punkt::empty_parameters()));
    const auto hits = nogil([&] {
        // The text's ASCII flag is passed along with the bytes.
        return core::index::search_passages(text.text.s, text.text.ascii(), query.s, model, unit, top_k, lowercase);
    });
    // The static keys are built once and shared by every later call.
    static const DictKeys<4> keys({"text", "start", "end", "score"});
    return list_of(hits, [&](const core::index::PassageHit& h) {
        // Each hit is sliced from the original Python string by h.start and h.end, which the
        // docstring gives as character offsets.
        const Ref slice = substring(text.source, h.start, h.end);
        const Ref start = to_py(h.start), end = to_py(h.end), score = to_py(h.score);
        // Each dict holds the keys text, start, end and score in that order.
        return keys.make({slice.get(), start.get(), end.get(), score.get()});
    });
}

}  // namespace

// The two functions differ only in the PassageUnit given to search.
VESK_FN(search_sentences_fn, "py_search_sentences(text, query, tokenizer=None, top_k=10, lowercase=True)",
        "Search within a document's sentences using BM25 scoring.\n\n"
        "The document is segmented into sentences, a temporary inverted index is\n"
        "built over them and queried with the query's words. `tokenizer` is the\n"
        "PunktTokenizer that finds the sentences; None uses an empty model.\n"
        "Returns dicts with the sentence's text, its character offsets start and\n"
        "end, and its score, best first.",
        [](Haystack text, Text query, std::optional<Arg<punkt::SentenceTokenizer>> tokenizer, Def<uint64_t> top_k,
           Def<bool> lowercase) { return search<PassageUnit::Sentences>(text, query, tokenizer, *top_k, *lowercase); });

VESK_FN(search_paragraphs_fn, "py_search_paragraphs(text, query, tokenizer=None, top_k=10, lowercase=True)",
        "Search within a document's paragraphs using BM25 scoring.\n\n"
        "The document is segmented into paragraphs, a temporary inverted index is\n"
        "built over them and queried with the query's words. `tokenizer` is the\n"
        "PunktTokenizer that finds the sentences; None uses an empty model.\n"
        "Returns dicts with the paragraph's text, its character offsets start and\n"
        "end, and its score, best first.",
        [](Haystack text, Text query, std::optional<Arg<punkt::SentenceTokenizer>> tokenizer, Def<uint64_t> top_k,
           Def<bool> lowercase) {
            // top_k and lowercase are unwrapped from their defaults (10 and True) before the call.
            return search<PassageUnit::Paragraphs>(text, query, tokenizer, *top_k, *lowercase);
        });

// Only these two functions are registered; search itself is not exposed.
void register_searcher(py::Submodule& m) { m.fn<search_sentences_fn>().fn<search_paragraphs_fn>(); }

}  // namespace vesk::bind
