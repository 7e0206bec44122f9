// SparseTermMatrix, SimilarityMatrix and _similarity_matrix_unpickle of
// submodule `structures`.
#include "bindings/structures/matrices.hpp"
#include "bindings/util/persist.hpp"
#include "core/index/similarity_matrix.hpp"
#include "core/index/term_matrix.hpp"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace index = vesk::core::index;
using index::SimilarityMatrix;
using index::SparseTermMatrix;

// Pastes the class name between string literals to form the docstring of each static load below;
// for example, "SimilarityMatrix" gives "Load a `SimilarityMatrix` from disk." followed by the
// pointer to `InvertedIndex.load` for the file format and size cap.
#define VESK_TRUSTED_LOAD(CLS)                                            \
    "Load a `" CLS                                                        \
    "` from disk.\n\n"                                                    \
    "**Trusted-source only** — see `InvertedIndex.load` for the format\n" \
    "+ size-cap details."

// ---------------------------------------------------------- SparseTermMatrix

VESK_CTOR(term_matrix_new, "SparseTermMatrix()",
          "Compressed Sparse Row (CSR) document-term matrix.\n\n"
          "Memory-efficient representation of document-term frequency data.\n"
          "Supports TF-IDF weighting and cosine similarity between documents.",
          []() { return SparseTermMatrix{}; });

// The Python list is turned into a vector of TermFreq before the lambda runs, so a malformed pair
// fails at conversion and the matrix is left unchanged; the call returns None to Python.
VESK_METHOD(term_matrix_add_document, "add_document($self, term_freqs)",
            "Add a document as a list of (term_id, frequency) pairs.",
            [](SparseTermMatrix& self, std::vector<index::TermFreq> term_freqs) { self.add_document(term_freqs); });

// Runs with the GIL held; the result is whatever term_freq returns for this (doc_id, term_id)
// pair.
VESK_METHOD(term_matrix_get_term_freq, "get_term_freq($self, doc_id, term_id)",
            "Get term frequency for a document and term.",
            [](const SparseTermMatrix& self, uint64_t doc_id, uint32_t term_id) {
                return self.term_freq(doc_id, term_id);
            });

// The docstring's ValueError comes from document_terms itself; the returned entries become
// (term_id, frequency) tuples.
VESK_METHOD(term_matrix_get_document_terms, "get_document_terms($self, doc_id)",
            "Get all non-zero terms for a document as list of (term_id, frequency) tuples.\n\n"
            "Raises `ValueError` when `doc_id` is out of range.",
            [](const SparseTermMatrix& self, uint64_t doc_id) { return self.document_terms(doc_id); });

VESK_METHOD(term_matrix_document_term_count, "document_term_count($self, doc_id)",
            "Number of unique terms in a document.",
            [](const SparseTermMatrix& self, uint64_t doc_id) { return self.document_term_count(doc_id); });

VESK_METHOD(term_matrix_document_length, "document_length($self, doc_id)",
            "Total tokens in a document (sum of frequencies).",
            [](const SparseTermMatrix& self, uint64_t doc_id) { return self.document_length(doc_id); });

// Document ids arrive as uint64_t, so a negative Python int is refused during argument conversion,
// before any lookup.
VESK_METHOD(term_matrix_cosine, "cosine_similarity($self, doc_a, doc_b)",
            "Cosine similarity between two documents using raw TF vectors.",
            [](const SparseTermMatrix& self, uint64_t doc_a, uint64_t doc_b) {
                // Only the computation runs without the GIL; the arguments are plain integers by
                // then, so nothing in the released section touches a Python object.
                return nogil([&] { return self.cosine(doc_a, doc_b); });
            });

// doc_freqs is converted from its Python sequence into a vector while the GIL is still held, so
// the IDF counts are plain integers before the GIL is released.
VESK_METHOD(term_matrix_cosine_tfidf, "cosine_similarity_tfidf($self, doc_a, doc_b, doc_freqs)",
            "Cosine similarity between two documents using TF-IDF weighted vectors.",
            [](const SparseTermMatrix& self, uint64_t doc_a, uint64_t doc_b, std::vector<uint32_t> doc_freqs) {
                // The lambda captures by reference; the vector and both ids live in this call's
                // frame until nogil returns.
                return nogil([&] { return self.cosine_tfidf(doc_a, doc_b, doc_freqs); });
            });

// num_docs and num_terms are read as fields, while nnz, density and memory_usage below are
// computed by method calls.
VESK_METHOD(term_matrix_num_docs, "num_docs($self)", "Number of documents.",
            [](const SparseTermMatrix& self) { return self.num_docs; });
VESK_METHOD(term_matrix_num_terms, "num_terms($self)", "Number of terms (columns).",
            [](const SparseTermMatrix& self) { return self.num_terms; });
VESK_METHOD(term_matrix_nnz, "nnz($self)", "Number of non-zero entries.",
            [](const SparseTermMatrix& self) { return self.nnz(); });
VESK_METHOD(term_matrix_density, "density($self)", "Density: fraction of non-zero cells.",
            [](const SparseTermMatrix& self) { return self.density(); });
VESK_METHOD(term_matrix_memory_usage, "memory_usage($self)", "Estimated memory usage in bytes.",
            [](const SparseTermMatrix& self) { return self.memory_usage(); });

// SparseTermMatrix pickles through __getstate__ and __setstate__ alone; SimilarityMatrix below
// adds __reduce__.
VESK_METHOD(term_matrix_getstate, "__getstate__($self)", "", &get_state<SparseTermMatrix>);
VESK_METHOD(term_matrix_setstate, "__setstate__($self, state)", "", &set_state<SparseTermMatrix>);
VESK_METHOD(term_matrix_save, "save($self, path)", "", &save<SparseTermMatrix>);
// load is static: it is called on the class with a path and returns a new matrix.
VESK_STATIC(term_matrix_load, "load(path)", VESK_TRUSTED_LOAD("SparseTermMatrix"), &load<SparseTermMatrix>);

// ---------------------------------------------------------- SimilarityMatrix

VESK_STATIC(similarity_from_sparse_vectors, "from_sparse_vectors(features, metric=\"cosine\")",
            "Build a similarity matrix from sparse feature vectors.\n\n"
            "Args:\n"
            "    features: List of sparse vectors, each as list of (term_id, value) tuples.\n"
            "    metric: Distance metric — \"euclidean\", \"cosine\", or \"manhattan\".",
            [](std::vector<index::FeatureVector> features, Def<Text> metric) {
                // The metric name is parsed while the GIL is held, so only the build from the
                // already converted features runs without it.
                const index::DistanceMetric m = index::parse_distance_metric(metric->s);
                // features were converted into a vector before this point; the capture by
                // reference keeps them in this frame for the whole build.
                return nogil([&] { return SimilarityMatrix::from_sparse_vectors(features, m); });
            });

// Unlike k_nearest_neighbors, this lookup keeps the GIL.
VESK_METHOD(similarity_get_distance, "get_distance($self, i, j)",
            "Get distance between two documents.\n"
            "Raises `ValueError` when either index is out of range.",
            [](const SimilarityMatrix& self, uint64_t i, uint64_t j) { return self.distance(i, j); });

// Reads the same pair of indices as get_distance but returns similarity; the ValueError for a bad
// index comes from similarity itself.
VESK_METHOD(similarity_get_similarity, "get_similarity($self, i, j)",
            "Get similarity between two documents.\n"
            "Raises `ValueError` when either index is out of range.",
            [](const SimilarityMatrix& self, uint64_t i, uint64_t j) { return self.similarity(i, j); });

VESK_METHOD(similarity_k_nearest, "k_nearest_neighbors($self, doc_idx, k)",
            "Find K nearest neighbors for a document.\n"
            "Returns list of (doc_index, distance) tuples sorted by distance ascending.\n"
            "Raises `ValueError` when `doc_idx` is out of range.",
            [](const SimilarityMatrix& self, uint64_t doc_idx, uint64_t k) {
                // k arrives as uint64_t, so a negative k is refused at conversion; the search
                // itself runs without the GIL.
                return nogil([&] { return self.nearest(doc_idx, k); });
            });

VESK_METHOD(similarity_n_docs, "n_docs($self)", "Number of documents.",
            [](const SimilarityMatrix& self) { return self.n_docs; });
// Computed by mean_distance on each call with the GIL held; nothing in this binding caches the
// value.
VESK_METHOD(similarity_mean_distance, "mean_distance($self)", "Average distance across all pairs.",
            [](const SimilarityMatrix& self) { return self.mean_distance(); });

VESK_METHOD(similarity_getstate, "__getstate__($self)", "", &get_state<SimilarityMatrix>);
VESK_METHOD(similarity_setstate, "__setstate__($self, state)", "", &set_state<SimilarityMatrix>);

// Pickles name the package's helper (a function of an importable module, which
// the submodule's own function is not), looked up anew on every call.
VESK_METHOD(similarity_reduce, "__reduce__($self)", "", [](const SimilarityMatrix& self) {
    // Ref::steal takes ownership of the new reference returned by the import.
    Ref module = Ref::steal(PyImport_ImportModule("vesk_nlp_core.structures"));
    // The attribute is looked up on the imported module at each call, so each pickle names
    // whatever that module holds under this name.
    Ref rebuild = Ref::steal(PyObject_GetAttrString(module.get(), "_unpickle_similarity_matrix"));
    // Follows the pickle protocol's (callable, args) form: unpickling calls rebuild(state) with
    // the bytes from get_state as the only argument.
    return std::make_tuple(std::move(rebuild), std::make_tuple(get_state(self)));
});

VESK_METHOD(similarity_save, "save($self, path)", "", &save<SimilarityMatrix>);
VESK_STATIC(similarity_load, "load(path)", VESK_TRUSTED_LOAD("SimilarityMatrix"), &load<SimilarityMatrix>);
#undef VESK_TRUSTED_LOAD

// Decoding the state into a new matrix runs without the GIL; the bytes are reached through
// state.s.
VESK_FN(similarity_unpickle, "_similarity_matrix_unpickle(state)",
        "Helper for SimilarityMatrix pickle deserialization.",
        [](Bytes state) { return nogil([&] { return StateCodec<SimilarityMatrix>::decode(state.s); }); });

// Registered separately from the classes; register_structures calls it last.
void add_similarity_matrix_unpickle(py::Submodule& m) { m.fn<similarity_unpickle>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::index::SparseTermMatrix, b) {
    using namespace vesk::bind;
    // Each method is registered by name; the ctor takes no arguments, so a new matrix starts
    // empty.
    b.ctor<term_matrix_new>()
        .method<term_matrix_add_document>()
        .method<term_matrix_get_term_freq>()
        .method<term_matrix_get_document_terms>()
        .method<term_matrix_document_term_count>()
        .method<term_matrix_document_length>()
        .method<term_matrix_cosine>()
        .method<term_matrix_cosine_tfidf>()
        .method<term_matrix_num_docs>()
        .method<term_matrix_num_terms>()
        .method<term_matrix_nnz>()
        .method<term_matrix_density>()
        .method<term_matrix_memory_usage>()
        .method<term_matrix_getstate>()
        .method<term_matrix_setstate>()
        .method<term_matrix_save>()
        .static_method<term_matrix_load>()
        .repr<[](const SparseTermMatrix& m) {
            // With 3 documents, 10 terms and 12 non-zero entries this prints
            // "SparseTermMatrix(num_docs=3, num_terms=10, nnz=12)".
            return "SparseTermMatrix(num_docs=" + std::to_string(m.num_docs) +
                   ", num_terms=" + std::to_string(m.num_terms) + ", nnz=" + std::to_string(m.nnz()) + ")";
        }>();
}

VESK_CLASS_BUILD(vesk::core::index::SimilarityMatrix, b) {
    using namespace vesk::bind;
    // SimilarityMatrix registers no ctor here; from_sparse_vectors, load and the unpickle path are
    // the shown ways to get one.
    b.doc(
         "Pairwise similarity/distance matrix (upper triangular storage).\n\n"
         "Computed from sparse feature vectors using Euclidean, Cosine, or Manhattan distance.")
        .static_method<similarity_from_sparse_vectors>()
        .method<similarity_get_distance>()
        .method<similarity_get_similarity>()
        .method<similarity_k_nearest>()
        .method<similarity_n_docs>()
        .method<similarity_mean_distance>()
        .method<similarity_getstate>()
        .method<similarity_setstate>()
        .method<similarity_reduce>()
        .method<similarity_save>()
        .static_method<similarity_load>()
        .repr<[](const SimilarityMatrix& m) { return "SimilarityMatrix(n_docs=" + std::to_string(m.n_docs) + ")"; }>();
}
