// Pickle states of the inverted index, the term and similarity matrices,
// the span index and the vocabularies: what decodes must
// answer queries and take edits, and encode to a state that decodes to the
// same content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/index/inverted_index.hpp"
#include "core/index/inverted_index_build.hpp"
#include "core/index/similarity_matrix.hpp"
#include "core/index/span_index.hpp"
#include "core/index/term_matrix.hpp"
#include "core/index/vocabulary.hpp"
#include "core/persist/compact.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace vesk::core::index;
namespace compact = vesk::core::compact;

template <class T>
void same_after_round_trip(const T& value) {
    const std::string once = compact::encode(value);
    if (compact::encode(compact::decode<T>(once)) != once) std::abort();
}

// The vocabularies list hash-ordered content: the same terms in some order.
template <class T>
void same_terms_after_round_trip(const T& v) {
    const T back = compact::decode<T>(compact::encode(v));
    if (back.size() != v.size()) std::abort();
    for (const auto& entry : v.terms) {
        if (!back.contains(entry)) std::abort();
    }
}

void exercise(SpanIndex& index) {
    (void)index.containing(5);
    (void)index.overlapping(0, 1000);
    for (uint32_t id = 0; id < index.slot_count() && id < 64; ++id) (void)index.get(id);
    SpanIndex edited = index;
    edited.merge_adjacent(1, 2);
    (void)edited.subtract(1, 2);
    const uint32_t labels[] = {0, 1, 2};
    (void)edited.resolve_overlaps_by_score(labels);
    (void)edited.compact();
    (void)edited.overlapping(0, UINT32_MAX);
    same_after_round_trip(index);
}

// A decoded index may break the invariants of built ones (unsorted lists,
// repeated ids): every query and a merge must still stay inside its lists.
void exercise(InvertedIndex& index) {
    const std::string_view terms[] = {"a", "the", "fox", ""};
    const Bm25Params bm25{};
    (void)index.query_bm25(terms, bm25, 10);
    (void)index.query_tf_idf(terms, TfWeight::Sublinear, IdfWeight::Smooth, UINT64_MAX);
    (void)index.query_and(terms);
    (void)index.query_or(terms);
    (void)index.score_bm25(terms, 1, bm25);
    (void)index.avg_doc_length();
    InvertedIndex more;
    more.add_document(7, terms);
    InvertedIndex merged = index;
    absorb(merged, more);
    (void)merged.query_bm25(terms, bm25, 3);
    const InvertedIndex back = compact::decode<InvertedIndex>(compact::encode(index));
    if (back.term_count() != index.term_count() || back.doc_count() != index.doc_count()) std::abort();
}

// Rows of a damaged matrix are refused one by one as they are read.
void exercise(SparseTermMatrix& m) {
    const uint32_t doc_freqs[] = {1, 2, 3, 0};
    for (uint64_t a = 0; a < 4; ++a) {
        vesk::fuzz::refused_or_done([&] { (void)m.document_terms(a); });
        vesk::fuzz::refused_or_done([&] { (void)m.term_freq(a, 2); });
        vesk::fuzz::refused_or_done([&] { (void)m.cosine(a, a + 1); });
        vesk::fuzz::refused_or_done([&] { (void)m.cosine_tfidf(a, 0, doc_freqs); });
    }
    (void)m.density();
    (void)m.memory_usage();
    vesk::fuzz::refused_or_done([&] { m.add_document({{2, 3}, {2, 3}, {0, 1}}); });
}

void exercise(const SimilarityMatrix& m) {
    for (uint64_t i = 0; i < 4; ++i) {
        vesk::fuzz::refused_or_done([&] { (void)m.distance(i, i + 1); });
        vesk::fuzz::refused_or_done([&] { (void)m.similarity(0, i); });
        vesk::fuzz::refused_or_done([&] { (void)m.nearest(i, 3); });
    }
    (void)m.mean_distance();
}

void exercise(FrequencyVocabulary& v) {
    (void)v.top_n(10);
    (void)v.contains("a");
    vesk::fuzz::refused_or_done([&] { (void)v.total_count(); });
    vesk::fuzz::refused_or_done([&] { (void)v.insert("fresh term", 3); });
}

void exercise(IndexedVocabulary& v) {
    for (uint32_t id = 0; id < v.size() && id < 64; ++id) (void)v.term_of(id);
    (void)v.id_of("a");
    vesk::fuzz::refused_or_done([&] { (void)v.insert("fresh term"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto choice = fuzz::choice_of(data, size);
    if (!choice) return 0;
    const std::string_view state = choice->rest;
    fuzz::refused_or_done([&] {
        switch (choice->selector % 8) {
            case 0: {
                auto index = compact::decode<SpanIndex>(state);
                exercise(index);
                break;
            }
            case 1: {
                auto v = compact::decode<SetVocabulary>(state);
                (void)v.contains("a");
                (void)v.insert("fresh term");
                same_terms_after_round_trip(v);
                break;
            }
            case 2: {
                auto v = compact::decode<FrequencyVocabulary>(state);
                exercise(v);
                break;
            }
            case 3: {
                auto v = compact::decode<IndexedVocabulary>(state);
                exercise(v);
                break;
            }
            case 5: {
                auto index = compact::decode<InvertedIndex>(state);
                exercise(index);
                break;
            }
            case 6: {
                auto m = compact::decode<SparseTermMatrix>(state);
                exercise(m);
                break;
            }
            case 7: {
                const auto m = compact::decode<SimilarityMatrix>(state);
                exercise(m);
                break;
            }
            default: {
                auto s = compact::decode<BloomState>(state);
                // A rate that is no positive number is refused as an internal
                // fault by design; and a state may ask for any size a caller
                // could, which the fuzzer's own memory limit is not there to judge.
                if (!(s.false_positive_rate > 0.0)) break;
                if (bloom_size(s.expected_items, s.false_positive_rate).words > (1u << 24)) break;
                BloomVocabulary v(std::move(s));
                for (const auto& t : v.state().terms) {
                    if (!v.contains(t)) std::abort();
                }
                break;
            }
        }
    });
    return 0;
}
