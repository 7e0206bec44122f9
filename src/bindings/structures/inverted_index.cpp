// InvertedIndex of submodule `structures`: terms to posting lists, scores,
// rankings, boolean queries and persistence.
#include "bindings/structures/inverted_index.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/values.hpp"
#include "bindings/util/word_tokenizer_class.hpp"
#include "core/base/errors.hpp"
#include "core/index/inverted_index_build.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace index = vesk::core::index;
using index::InvertedIndex;
using Terms = std::vector<std::string_view>;

// Each call returns a new, empty index.
VESK_CTOR(inverted_new, "InvertedIndex()",
          "Inverted index mapping terms to document posting lists.\n\n"
          "Supports boolean AND/OR queries, TF-IDF scoring variants, BM25 ranking,\n"
          "top-K retrieval and pickle support. Terms are matched byte for byte:\n"
          "tokenize and normalise before adding and before querying.",
          []() { return InvertedIndex(); });

// Runs with the lock held. Each call adds one occurrence, so two calls with the same term and
// doc_id give that term a frequency of 2 in the document.
VESK_METHOD(inverted_add, "add($self, term, doc_id)", "Add a single term occurrence for a document.",
            [](InvertedIndex& self, std::string_view term, uint32_t doc_id) { self.add(term, doc_id); });

VESK_METHOD(inverted_add_document, "add_document($self, doc_id, terms)", "Index a full document (list of terms).",
            [](InvertedIndex& self, uint32_t doc_id, Terms terms) {
                // Indexing a whole document runs with the lock released; the single-term add above
                // does not.
                nogil([&] { self.add_document(doc_id, terms); });
            });

VESK_METHOD(inverted_doc_freq, "doc_freq($self, term)", "Number of documents containing the term.",
            [](const InvertedIndex& self, std::string_view term) { return self.doc_freq(term); });

VESK_METHOD(inverted_idf, "idf($self, term)", "Inverse document frequency: ln(N / df).",
            [](const InvertedIndex& self, std::string_view term) {
                // The weighting is fixed to Standard, which is the ln(N / df) named in the
                // docstring.
                return self.idf(term, index::IdfWeight::Standard);
            });

VESK_METHOD(inverted_tf_idf, "tf_idf($self, term, doc_id)",
            "TF-IDF score for a term in a document (raw TF, standard IDF).",
            [](const InvertedIndex& self, std::string_view term, uint32_t doc_id) {
                // Fixed to raw TF and standard IDF; tf_idf_weighted takes both weightings by name.
                return self.tf_idf(term, doc_id, index::TfWeight::Raw, index::IdfWeight::Standard);
            });

VESK_METHOD(inverted_tf_idf_weighted,
            "tf_idf_weighted($self, term, doc_id, tf_weight=\"raw\", idf_weight=\"standard\")",
            "TF-IDF score with configurable weighting.",
            [](const InvertedIndex& self, std::string_view term, uint32_t doc_id, Def<Text> tf_weight,
               Def<Text> idf_weight) {
                // The weight names are parsed with the lock held, before any scoring starts.
                const index::TfWeight tw = index::parse_tf_weight(tf_weight->s);
                const index::IdfWeight iw = index::parse_idf_weight(idf_weight->s);
                // A single-term score runs with the lock held, while score_tf_idf releases it.
                return self.tf_idf(term, doc_id, tw, iw);
            });

VESK_METHOD(inverted_score_tf_idf, "score_tf_idf($self, terms, doc_id, tf_weight=\"raw\", idf_weight=\"standard\")",
            "Multi-term TF-IDF score for a document.",
            [](const InvertedIndex& self, Terms terms, uint32_t doc_id, Def<Text> tf_weight, Def<Text> idf_weight) {
                const index::TfWeight tw = index::parse_tf_weight(tf_weight->s);
                const index::IdfWeight iw = index::parse_idf_weight(idf_weight->s);
                return nogil([&] { return self.score_tf_idf(terms, doc_id, tw, iw); });
            });

VESK_METHOD(inverted_score_bm25, "score_bm25($self, terms, doc_id, k1=1.5, b=0.75)",
            "BM25 score for a multi-term query against a document.",
            [](const InvertedIndex& self, Terms terms, uint32_t doc_id, Def<double> k1, Def<double> b) {
                // k1 and b are packed into the BM25 parameter record, in that order.
                return nogil([&] { return self.score_bm25(terms, doc_id, {*k1, *b}); });
            });

VESK_METHOD(inverted_query_bm25, "query_bm25($self, terms, top_k=10, k1=1.5, b=0.75)",
            "Ranked retrieval: top-K documents by BM25 score.",
            [](const InvertedIndex& self, Terms terms, Def<uint64_t> top_k, Def<double> k1, Def<double> b) {
                // The core call takes the parameters before top_k, unlike the order of the Python
                // signature.
                return nogil([&] { return self.query_bm25(terms, {*k1, *b}, *top_k); });
            });

// The defaults differ from score_tf_idf: here sublinear TF and smooth IDF, there raw TF and
// standard IDF.
VESK_METHOD(inverted_query_tf_idf,
            "query_tf_idf($self, terms, top_k=10, tf_weight=\"sublinear\", idf_weight=\"smooth\")",
            "Ranked retrieval: top-K documents by TF-IDF score.",
            [](const InvertedIndex& self, Terms terms, Def<uint64_t> top_k, Def<Text> tf_weight, Def<Text> idf_weight) {
                const index::TfWeight tw = index::parse_tf_weight(tf_weight->s);
                const index::IdfWeight iw = index::parse_idf_weight(idf_weight->s);
                // The weightings are parsed before the lock is released; only the ranking runs
                // without it.
                return nogil([&] { return self.query_tf_idf(terms, tw, iw, *top_k); });
            });

VESK_METHOD(inverted_query_and, "query_and($self, terms)", "Boolean AND query: documents containing ALL terms.",
            [](const InvertedIndex& self, Terms terms) { return nogil([&] { return self.query_and(terms); }); });

VESK_METHOD(inverted_query_or, "query_or($self, terms)", "Boolean OR query: documents containing ANY term.",
            [](const InvertedIndex& self, Terms terms) { return nogil([&] { return self.query_or(terms); }); });

// The count is widened to uint64_t before it is returned to Python.
VESK_METHOD(inverted_term_count, "term_count($self)", "Number of unique terms indexed.",
            [](const InvertedIndex& self) { return uint64_t{self.term_count()}; });

VESK_METHOD(inverted_doc_count, "doc_count($self)", "Number of documents indexed.",
            [](const InvertedIndex& self) { return self.doc_count(); });

VESK_METHOD(inverted_doc_length, "doc_length($self, doc_id)", "Length (total token count) of a document.",
            [](const InvertedIndex& self, uint32_t doc_id) { return self.doc_length(doc_id); });

VESK_METHOD(inverted_avg_doc_length, "avg_doc_length($self)", "Average document length across all indexed documents.",
            [](const InvertedIndex& self) { return self.avg_doc_length(); });

VESK_METHOD(inverted_get_postings, "get_postings($self, term)",
            "Posting list of a term as `PostingEntry` objects with `doc_id` and `term_freq`,\n"
            "ascending by doc_id; None when the term is not indexed.",
            [](const InvertedIndex& self, std::string_view term) -> std::optional<index::PostingList> {
                // postings returns a pointer, which is null when the term is not indexed.
                const index::PostingList* list = self.postings(term);
                if (!list) return std::nullopt;
                // The posting list is copied into the optional, so the Python result does not
                // refer to the index's own storage.
                return *list;
            });

// ------------------------------------------------------------ on the pool

VESK_STATIC(inverted_build_batch, "build_batch(documents)",
            "Build a new index from (doc_id, terms) pairs on the worker pool.\n\n"
            "The result equals adding every document in order with add_document;\n"
            "a repeated doc_id adds to the same document.",
            [](std::vector<index::Document> documents) {
                // documents is converted in full with the lock held, and the index is then built
                // without it.
                return nogil([&] { return index::build_index(documents); });
            });

VESK_STATIC(inverted_build_from_texts, "build_from_texts(doc_ids, texts, tokenizer)",
            "Tokenize texts with a Tokenizer and build a new index on the worker pool.\n\n"
            "Document doc_ids[i] holds the words of texts[i]; both lists have the same length.",
            [](std::vector<uint32_t> doc_ids, std::vector<std::string_view> texts,
               Arg<core::tokenize::WordTokenizer> tokenizer) {
                // The lengths are checked before any work. The message names both lengths, for
                // example "doc_ids (3) and texts (2) must have the same length".
                if (doc_ids.size() != texts.size()) {
                    core::throw_value("doc_ids (" + std::to_string(doc_ids.size()) + ") and texts (" +
                                      std::to_string(texts.size()) + ") must have the same length");
                }
                // *tokenizer is the WordTokenizer held by the Python argument, and it is used
                // while the lock is released.
                return nogil([&] { return index::build_index_from_texts(doc_ids, texts, *tokenizer); });
            });

VESK_METHOD(inverted_query_bm25_batch, "query_bm25_batch($self, queries, top_k=10, k1=1.5, b=0.75)",
            "Ranked retrieval of many queries on the worker pool: one list of the\n"
            "top-K documents by BM25 score per query, in query order.",
            [](const InvertedIndex& self, std::vector<Terms> queries, Def<uint64_t> top_k, Def<double> k1,
               Def<double> b) {
                // A free function over self, with one result list per query, in query order.
                return nogil([&] { return index::query_bm25_batch(self, queries, {*k1, *b}, *top_k); });
            });

VESK_METHOD(inverted_query_tf_idf_batch,
            "query_tf_idf_batch($self, queries, top_k=10, tf_weight=\"sublinear\", idf_weight=\"smooth\")",
            "Ranked retrieval of many queries on the worker pool: one list of the\n"
            "top-K documents by TF-IDF score per query, in query order.",
            [](const InvertedIndex& self, std::vector<Terms> queries, Def<uint64_t> top_k, Def<Text> tf_weight,
               Def<Text> idf_weight) {
                const index::TfWeight tw = index::parse_tf_weight(tf_weight->s);
                const index::IdfWeight iw = index::parse_idf_weight(idf_weight->s);
                // Uses the same parsing and defaults as query_tf_idf, applied to every query.
                return nogil([&] { return index::query_tf_idf_batch(self, queries, tw, iw, *top_k); });
            });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::index::InvertedIndex, b) {
    using namespace vesk::bind;
    // GetState and SetState provide pickling, and Save and Load provide persistence. Load,
    // build_batch and build_from_texts are static and each returns a new index.
    b.ctor<inverted_new>()
        .method<inverted_add>()
        .method<inverted_add_document>()
        .method<inverted_doc_freq>()
        .method<inverted_idf>()
        .method<inverted_tf_idf>()
        .method<inverted_tf_idf_weighted>()
        .method<inverted_score_tf_idf>()
        .method<inverted_score_bm25>()
        .method<inverted_query_bm25>()
        .method<inverted_query_tf_idf>()
        .method<inverted_query_and>()
        .method<inverted_query_or>()
        .method<inverted_term_count>()
        .method<inverted_doc_count>()
        .method<inverted_doc_length>()
        .method<inverted_avg_doc_length>()
        .method<inverted_get_postings>()
        .method<GetState<InvertedIndex>>()
        .method<SetState<InvertedIndex>>()
        .method<Save<InvertedIndex>>()
        .static_method<Load<InvertedIndex>>()
        .static_method<inverted_build_batch>()
        .static_method<inverted_build_from_texts>()
        .method<inverted_query_bm25_batch>()
        .method<inverted_query_tf_idf_batch>();
}
