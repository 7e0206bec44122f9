// The inverted index: each term's posting list (doc_id, term_freq), strictly
// ascending by doc_id, the length of every document and a document count;
// document frequencies, idf, TF-IDF and BM25 scores of single documents, and
// top-k rankings by BM25 or TF-IDF.
//
// Terms are opaque byte strings: the index neither tokenizes nor normalises.
// Document ids are the caller's; they need not be dense, start at 0 or arrive
// in order. The index only grows; a decoded state replaces it whole.
//
// Numbers. Every score is f64 and is computed by the formulas below in the
// stated grouping, with the sums in query-term order, so that a ranking gives
// the very bits of the per-document scores. term_freq and the document
// lengths are u32 counters that saturate at 2^32 - 1 instead of wrapping (a
// decoded state may start them anywhere), and the document count saturates
// the same way.
//
// Decoded states. The state is read as written: posting lists are not sorted
// and repeated ids not merged. Every operation stays safe on such an index
// (searches probe and merge without ever leaving a list); its answers are then
// those of the lists as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/hash_tables.hpp"
#include "core/base/string_map.hpp"
#include "core/persist/compact.hpp"
#include "core/values/values.hpp"

namespace vesk::core::index {

// Weight of a term frequency tf: raw tf; sublinear ln(tf) + 1 (0 for tf 0);
// boolean 1 for tf > 0, else 0.
enum class TfWeight : uint8_t { Raw, Sublinear, Boolean };
// Inverse document frequency with N documents and document frequency df:
// standard ln(N / df); smooth ln((N + 1) / (df + 1)) + 1; probabilistic
// ln((N - df + 0.5) / (df + 0.5) + 1).
enum class IdfWeight : uint8_t { Standard, Smooth, Probabilistic };

// The weightings by their Python names: "raw", "log", "sublinear", "bool",
// "boolean" and "standard", "smooth", "probabilistic", "bm25". Any other name
// is Error(Value) "unknown tf_weight: {name}. Expected: raw, sublinear,
// boolean" (or the idf_weight text), which lists the canonical names only.
TfWeight parse_tf_weight(std::string_view name);
IdfWeight parse_idf_weight(std::string_view name);

double tf_weight(TfWeight w, uint32_t tf) noexcept;
double idf_value(IdfWeight w, uint32_t doc_count, uint32_t df) noexcept;

using Posting = PostingEntry;
using PostingList = std::vector<Posting>;
using Terms = std::span<const std::string_view>;

// The BM25 parameters of one query.
struct Bm25Params {
    double k1 = 1.5;
    double b = 0.75;
};

class InvertedIndex {
  public:
    InvertedIndex() = default;

    // ------------------------------------------------------------ growing
    // One occurrence of `term` in document `doc_id`.
    void add(std::string_view term, uint32_t doc_id);
    // One occurrence of every term, in order. A failure (memory) keeps what
    // was added before it, with the document's length to match.
    void add_document(uint32_t doc_id, Terms terms);
    // The same for the terms that next(term) hands over one by one (a view
    // valid until the next call; false at the end).
    template <class Next>
    void add_terms(uint32_t doc_id, Next&& next) {
        std::string_view term;
        if (!next(term)) return;
        docs_.prepare(doc_id);
        struct Count {
            InvertedIndex& index;
            uint32_t doc_id;
            uint64_t n = 0;
            ~Count() {
                if (n) index.count_document(doc_id, n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n));
            }
        } count{*this, doc_id};
        do {
            occur(term, doc_id);
            ++count.n;
        } while (next(term));
    }

    // ------------------------------------------------------------ statistics
    size_t term_count() const noexcept { return postings_.size(); }
    uint32_t doc_count() const noexcept { return doc_count_; }
    uint32_t doc_length(uint32_t doc_id) const noexcept { return docs_.get(doc_id); }
    // Sum of the document lengths over doc_count; 0.0 without documents.
    double avg_doc_length() const noexcept;
    // The length of the term's list (saturated to u32), 0 when absent.
    uint32_t doc_freq(std::string_view term) const noexcept;
    // The term's list, or null when the term was never added.
    const PostingList* postings(std::string_view term) const noexcept;

    // ------------------------------------------------------------ scores
    double idf(std::string_view term, IdfWeight w) const noexcept;
    double tf_idf(std::string_view term, uint32_t doc_id, TfWeight tw, IdfWeight iw) const noexcept;
    double bm25_term(std::string_view term, uint32_t doc_id, Bm25Params p, double avgdl) const noexcept;
    // Sums over the terms in order, from -0.0 (an empty query gives -0.0).
    double score_tf_idf(Terms terms, uint32_t doc_id, TfWeight tw, IdfWeight iw) const noexcept;
    // 0.0 for an index without documents or whose lengths sum to 0.
    double score_bm25(Terms terms, uint32_t doc_id, Bm25Params p) const noexcept;

    // ------------------------------------------------------------ rankings
    // At most top_k documents with a score above 0 (or NaN), best first;
    // equal scores by ascending doc id.
    std::vector<ScoredDoc> query_bm25(Terms terms, Bm25Params p, uint64_t top_k) const;
    std::vector<ScoredDoc> query_tf_idf(Terms terms, TfWeight tw, IdfWeight iw, uint64_t top_k) const;

    // ------------------------------------------------------------ boolean
    // Documents holding every term (probed from the rarest term), ascending.
    std::vector<uint32_t> query_and(Terms terms) const;
    // Documents holding any term, ascending, each once.
    std::vector<uint32_t> query_or(Terms terms) const;

    // ------------------------------------------------------------ state
    // postings (term count, then term, posting count, (doc_id, term_freq)...),
    // doc_count, doc_lengths (count, then (doc_id, length)...); a repeated term
    // or document keeps its later entry.
    void write_state(compact::Writer& w) const;
    void read_state(compact::Reader& r);
    bool validate() const noexcept { return true; }

  private:
    friend void absorb(InvertedIndex& into, InvertedIndex& from);

    // Document lengths: a dense table for the ids below its size (which
    // stays within a few times the number of documents), a hash map for ids
    // beyond. Rankings read a length per posting, so the common case of
    // dense ids costs an array load.
    class DocLengths {
      public:
        uint32_t get(uint32_t id) const noexcept {
            if (id < dense_n_) return dense_[id];
            if (sparse_.empty()) return 0;
            const auto it = sparse_.find(id);
            return it == sparse_.end() ? 0 : it->second;
        }
        bool contains(uint32_t id) const noexcept;
        uint64_t size() const noexcept { return count_; }
        uint64_t total() const noexcept { return total_; }
        // Makes room for `id`, so that add(id, ..) cannot fail.
        void prepare(uint32_t id);
        // Adds n to the length of `id` (saturating), entering it when new.
        // After prepare(id).
        void add(uint32_t id, uint32_t n) noexcept;
        // Sets the length of `id`, entering it when new.
        void set(uint32_t id, uint32_t length);
        template <class F>
        void for_each(F&& f) const {
            for (size_t i = 0; i < dense_n_; ++i)
                if (present_[i]) f(static_cast<uint32_t>(i), dense_[i]);
            for (const auto& [id, len] : sparse_) f(id, len);
        }

      private:
        void grow_dense(uint32_t id);

        // The dense table covers the ids below dense_n_; both vectors hold at
        // least that many entries (a failed growth leaves it as it was).
        size_t dense_n_ = 0;
        std::vector<uint32_t> dense_;  // length of id, 0 when absent
        std::vector<bool> present_;
        HashMap<uint32_t, uint32_t, IntHash> sparse_;  // document ids the caller gave
        uint64_t count_ = 0;
        uint64_t total_ = 0;
        uint32_t sparse_min_ = UINT32_MAX;  // smallest id in sparse_
    };

    // One occurrence in the term's list, the term entered when new; the
    // index unchanged on failure.
    void occur(std::string_view term, uint32_t doc_id);
    void count_document(uint32_t doc_id, uint32_t occurrences) noexcept;

    StringMap<PostingList> postings_;
    uint32_t doc_count_ = 0;
    DocLengths docs_;
};

// The compact encoding reads and writes the index through its state
// functions, which lay the tables out as the stored form has them.
template <class Archive>
void fields(Archive& ar, InvertedIndex& index) {
    if constexpr (std::is_same_v<Archive, compact::Writer>) index.write_state(ar);
    else if constexpr (std::is_same_v<Archive, compact::Reader>) index.read_state(ar);
}

}  // namespace vesk::core::index
