#include "core/index/inverted_index.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/base/errors.hpp"

namespace vesk::core::index {

namespace {

constexpr uint32_t kMaxCount = std::numeric_limits<uint32_t>::max();
// Ids below twice the number of documents plus this many go to the dense
// table of lengths.
constexpr uint64_t kDenseSlack = 1024;

uint32_t saturate_u32(uint64_t n) noexcept { return n > kMaxCount ? kMaxCount : static_cast<uint32_t>(n); }

// The first position whose doc_id is not below doc_id, by binary search.
// Probes stay inside the list whatever order a decoded list has.
size_t lower_position(const PostingList& list, uint32_t doc_id) noexcept {
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (list[mid].doc_id < doc_id) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The posting of doc_id, or null.
const Posting* find_posting(const PostingList& list, uint32_t doc_id) noexcept {
    const size_t at = lower_position(list, doc_id);
    return at < list.size() && list[at].doc_id == doc_id ? &list[at] : nullptr;
}

uint32_t df_of(const PostingList& list) noexcept { return saturate_u32(list.size()); }

// One term's BM25 contribution to a document holding it tf times (tf > 0),
// grouped as the formula is written.
inline double bm25(double idf, uint32_t tf, uint32_t dl, double k1, double b, double avgdl) noexcept {
    const double t = static_cast<double>(tf);
    return idf * ((k1 + 1.0) * t) / (k1 * ((1.0 - b) + b * static_cast<double>(dl) / avgdl) + t);
}

// ---------------------------------------------------------------- ranking

// The held entries of a ranking: a binary heap whose top is the entry that
// ranks lowest. The order is total: a higher score first, NaN after every
// number, then the smaller doc id.
class TopK {
  public:
    explicit TopK(uint64_t k) : k_(k) {}

    static bool ranks_below(const ScoredDoc& a, const ScoredDoc& b) noexcept {
        const bool an = std::isnan(a.score), bn = std::isnan(b.score);
        if (an != bn) return an;
        if (!an && a.score != b.score) return a.score < b.score;
        return a.doc_id > b.doc_id;
    }

    // A candidate scoring at or below 0 is dropped (NaN is not). A full heap
    // takes a candidate only in place of an entry that ranks below it, so an
    // equal score never displaces an earlier document and a NaN never
    // displaces anything.
    void offer(uint32_t doc_id, double score) {
        if (score <= 0.0) return;
        const ScoredDoc c{doc_id, score};
        if (held_.size() >= k_) {
            // Most candidates of a long list lose to the lowest held entry.
            const double low = held_.front().score;
            if (score < low || score == low || !ranks_below(held_.front(), c)) return;
            std::pop_heap(held_.begin(), held_.end(), worse_on_top);
            held_.back() = c;
            std::push_heap(held_.begin(), held_.end(), worse_on_top);
        } else {
            held_.push_back(c);  // grows with the entries, never reserved for k
            std::push_heap(held_.begin(), held_.end(), worse_on_top);
        }
    }

    std::vector<ScoredDoc> take() {
        std::sort(held_.begin(), held_.end(), worse_on_top);
        return std::move(held_);
    }

  private:
    // The heap's order: a ranks before b, so the top is the lowest ranked.
    static bool worse_on_top(const ScoredDoc& a, const ScoredDoc& b) noexcept { return ranks_below(b, a); }

    uint64_t k_;
    std::vector<ScoredDoc> held_;
};

// One query term that has postings: where the merge stands in its list, and
// what the term adds to a document that does not hold it (0, but NaN where
// the term's idf is not finite, which only a decoded index can make).
struct Cursor {
    const Posting* at;
    const Posting* end;
    double idf;
    double miss;
};

// Document-at-a-time: the lists are merged by doc id and each document's
// score is summed over the query terms in query order, so that it equals the
// per-document sum exactly. A term that misses the document adds nothing
// unless its `miss` is NaN (`with_misses`).
template <bool with_misses, class Contribution>
void merge_rank(std::vector<Cursor>& cursors, TopK& top, Contribution&& contribution) {
    if (cursors.size() == 1 && !with_misses) {
        const Cursor& c = cursors[0];
        for (const Posting* p = c.at; p != c.end; ++p) top.offer(p->doc_id, contribution(c, *p));
        return;
    }
    for (;;) {
        uint32_t doc = kMaxCount;
        bool any = false;
        for (const Cursor& c : cursors) {
            if (c.at != c.end) {
                any = true;
                doc = std::min(doc, c.at->doc_id);
            }
        }
        if (!any) return;
        double score = -0.0;
        for (Cursor& c : cursors) {
            if (c.at != c.end && c.at->doc_id == doc) {
                score += contribution(c, *c.at);
                ++c.at;
            } else if constexpr (with_misses) {
                score += c.miss;
            }
        }
        top.offer(doc, score);
    }
}

// ln(tf) + 1 of the small frequencies, computed once by the same expression.
constexpr uint32_t kSublinearTable = 256;
const std::array<double, kSublinearTable> kSublinear = [] {
    std::array<double, kSublinearTable> t{};
    for (uint32_t tf = 1; tf < kSublinearTable; ++tf) t[tf] = std::log(static_cast<double>(tf)) + 1.0;
    return t;
}();

inline double sublinear(uint32_t tf) noexcept {
    return tf < kSublinearTable ? kSublinear[tf] : std::log(static_cast<double>(tf)) + 1.0;
}

}  // namespace

// ------------------------------------------------------------------ weights

TfWeight parse_tf_weight(std::string_view name) {
    if (name == "raw") return TfWeight::Raw;
    if (name == "log" || name == "sublinear") return TfWeight::Sublinear;
    if (name == "bool" || name == "boolean") return TfWeight::Boolean;
    throw_value("unknown tf_weight: " + std::string(name) + ". Expected: raw, sublinear, boolean");
}

IdfWeight parse_idf_weight(std::string_view name) {
    if (name == "standard") return IdfWeight::Standard;
    if (name == "smooth") return IdfWeight::Smooth;
    if (name == "probabilistic" || name == "bm25") return IdfWeight::Probabilistic;
    throw_value("unknown idf_weight: " + std::string(name) + ". Expected: standard, smooth, probabilistic");
}

double tf_weight(TfWeight w, uint32_t tf) noexcept {
    switch (w) {
        case TfWeight::Raw: return static_cast<double>(tf);
        case TfWeight::Sublinear: return sublinear(tf);  // 0 for tf 0
        case TfWeight::Boolean: return tf > 0 ? 1.0 : 0.0;
    }
    return 0.0;
}

// The "+ 1" forms are computed as written, log(x + 1.0): log1p would round
// differently.
double idf_value(IdfWeight w, uint32_t doc_count, uint32_t df) noexcept {
    if (df == 0) return 0.0;
    const double n = static_cast<double>(doc_count), d = static_cast<double>(df);
    switch (w) {
        case IdfWeight::Standard: return std::log(n / d);
        case IdfWeight::Smooth: return std::log((n + 1.0) / (d + 1.0)) + 1.0;
        case IdfWeight::Probabilistic: return std::log((n - d + 0.5) / (d + 0.5) + 1.0);
    }
    return 0.0;
}

// ------------------------------------------------------------ document lengths

bool InvertedIndex::DocLengths::contains(uint32_t id) const noexcept {
    if (id < dense_n_) return present_[id];
    return sparse_.contains(id);
}

void InvertedIndex::DocLengths::prepare(uint32_t id) {
    if (id < dense_n_ || sparse_.contains(id)) return;
    if (id < 2 * count_ + kDenseSlack) {
        grow_dense(id);
    } else {
        sparse_.reserve(sparse_.size() + 1);
    }
}

void InvertedIndex::DocLengths::grow_dense(uint32_t id) {
    // Geometric growth, within the bound that keeps the table a few times
    // the number of documents.
    const uint64_t bound = std::max<uint64_t>(uint64_t{id} + 1, 2 * count_ + kDenseSlack);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(uint64_t{id} + 1, 2 * dense_n_), bound));
    if (dense_.size() < n) dense_.resize(n, 0);
    if (present_.size() < n) present_.resize(n, false);
    dense_n_ = n;
    // Ids of the hash map that the table now covers move into it.
    if (sparse_min_ >= n) return;
    uint32_t low = UINT32_MAX;
    for (auto it = sparse_.begin(); it != sparse_.end();) {
        if (it->first < n) {
            dense_[it->first] = it->second;
            present_[it->first] = true;
            sparse_.erase(it++);
        } else {
            low = std::min(low, it->first);
            ++it;
        }
    }
    sparse_min_ = low;
}

void InvertedIndex::DocLengths::add(uint32_t id, uint32_t n) noexcept {
    uint32_t* len;
    if (id < dense_n_) {
        len = &dense_[id];
        if (!present_[id]) {
            present_[id] = true;
            ++count_;
        }
    } else {
        const auto [it, fresh] = sparse_.try_emplace(id, 0);  // room made by prepare()
        len = &it->second;
        if (fresh) {
            ++count_;
            sparse_min_ = std::min(sparse_min_, id);
        }
    }
    const uint32_t old = *len;
    *len = saturate_u32(uint64_t{old} + n);
    total_ += *len - old;
}

void InvertedIndex::DocLengths::set(uint32_t id, uint32_t length) {
    prepare(id);
    add(id, 0);
    uint32_t& len = id < dense_n_ ? dense_[id] : sparse_.find(id)->second;
    total_ = total_ - len + length;
    len = length;
}

// ------------------------------------------------------------------ growing

void InvertedIndex::occur(std::string_view term, uint32_t doc_id) {
    const auto it = postings_.find(term);
    if (it == postings_.end()) {
        PostingList list;
        list.push_back({doc_id, 1});
        postings_.emplace(std::string(term), std::move(list));
        return;
    }
    PostingList& list = it->second;
    // Documents usually arrive one after another: the same document again,
    // or one above every document of the list.
    if (!list.empty()) {
        Posting& last = list.back();
        if (last.doc_id == doc_id) {
            if (last.term_freq != kMaxCount) ++last.term_freq;
            return;
        }
        if (last.doc_id < doc_id) {
            list.push_back({doc_id, 1});
            return;
        }
    }
    const size_t lo = lower_position(list, doc_id);
    if (lo < list.size() && list[lo].doc_id == doc_id) {
        if (list[lo].term_freq != kMaxCount) ++list[lo].term_freq;
    } else {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(lo), Posting{doc_id, 1});
    }
}

void InvertedIndex::count_document(uint32_t doc_id, uint32_t occurrences) noexcept {
    docs_.add(doc_id, occurrences);
    doc_count_ = std::max(doc_count_, saturate_u32(docs_.size()));
}

void InvertedIndex::add(std::string_view term, uint32_t doc_id) {
    docs_.prepare(doc_id);
    occur(term, doc_id);
    count_document(doc_id, 1);
}

void InvertedIndex::add_document(uint32_t doc_id, Terms terms) {
    size_t i = 0;
    add_terms(doc_id, [&](std::string_view& term) {
        if (i == terms.size()) return false;
        term = terms[i++];
        return true;
    });
}

// ------------------------------------------------------------------ statistics

double InvertedIndex::avg_doc_length() const noexcept {
    if (doc_count_ == 0) return 0.0;
    return static_cast<double>(docs_.total()) / static_cast<double>(doc_count_);
}

const PostingList* InvertedIndex::postings(std::string_view term) const noexcept {
    const auto it = postings_.find(term);
    return it == postings_.end() ? nullptr : &it->second;
}

uint32_t InvertedIndex::doc_freq(std::string_view term) const noexcept {
    const PostingList* list = postings(term);
    return list ? df_of(*list) : 0;
}

// ------------------------------------------------------------------ scores

double InvertedIndex::idf(std::string_view term, IdfWeight w) const noexcept {
    return idf_value(w, doc_count_, doc_freq(term));
}

double InvertedIndex::tf_idf(std::string_view term, uint32_t doc_id, TfWeight tw, IdfWeight iw) const noexcept {
    const PostingList* list = postings(term);
    if (!list) return tf_weight(tw, 0) * 0.0;
    const Posting* p = find_posting(*list, doc_id);
    return tf_weight(tw, p ? p->term_freq : 0) * idf_value(iw, doc_count_, df_of(*list));
}

double InvertedIndex::bm25_term(std::string_view term, uint32_t doc_id, Bm25Params p, double avgdl) const noexcept {
    const PostingList* list = postings(term);
    if (!list || list->empty()) return 0.0;
    const Posting* posting = find_posting(*list, doc_id);
    if (!posting || posting->term_freq == 0) return 0.0;
    const double idf = idf_value(IdfWeight::Probabilistic, doc_count_, df_of(*list));
    return bm25(idf, posting->term_freq, docs_.get(doc_id), p.k1, p.b, avgdl);
}

double InvertedIndex::score_tf_idf(Terms terms, uint32_t doc_id, TfWeight tw, IdfWeight iw) const noexcept {
    double score = -0.0;
    for (const std::string_view term : terms) score += tf_idf(term, doc_id, tw, iw);
    return score;
}

double InvertedIndex::score_bm25(Terms terms, uint32_t doc_id, Bm25Params p) const noexcept {
    const double avgdl = avg_doc_length();
    if (doc_count_ == 0 || avgdl == 0.0) return 0.0;
    double score = -0.0;
    for (const std::string_view term : terms) score += bm25_term(term, doc_id, p, avgdl);
    return score;
}

// ------------------------------------------------------------------ rankings

std::vector<ScoredDoc> InvertedIndex::query_bm25(Terms terms, Bm25Params p, uint64_t top_k) const {
    if (terms.empty() || top_k == 0 || doc_count_ == 0) return {};
    const double avgdl = avg_doc_length();
    if (avgdl == 0.0) return {};
    std::vector<Cursor> cursors;
    cursors.reserve(terms.size());
    for (const std::string_view term : terms) {
        const PostingList* list = postings(term);
        if (!list || list->empty()) continue;  // adds nothing to any document
        const double idf = idf_value(IdfWeight::Probabilistic, doc_count_, df_of(*list));
        cursors.push_back({list->data(), list->data() + list->size(), idf, 0.0});
    }
    TopK top(top_k);
    if (cursors.empty()) return {};
    const double k1 = p.k1, b = p.b;
    merge_rank<false>(cursors, top, [&](const Cursor& c, const Posting& posting) {
        if (posting.term_freq == 0) return 0.0;
        return bm25(c.idf, posting.term_freq, docs_.get(posting.doc_id), k1, b, avgdl);
    });
    return top.take();
}

std::vector<ScoredDoc> InvertedIndex::query_tf_idf(Terms terms, TfWeight tw, IdfWeight iw, uint64_t top_k) const {
    if (terms.empty() || top_k == 0) return {};
    std::vector<Cursor> cursors;
    cursors.reserve(terms.size());
    bool misses = false;
    for (const std::string_view term : terms) {
        const PostingList* list = postings(term);
        if (!list || list->empty()) continue;  // 0 x idf 0 for every document
        const double idf = idf_value(iw, doc_count_, df_of(*list));
        const double miss = tf_weight(tw, 0) * idf;
        misses = misses || std::isnan(miss);
        cursors.push_back({list->data(), list->data() + list->size(), idf, miss});
    }
    if (cursors.empty()) return {};
    TopK top(top_k);
    auto run = [&](auto weight) {
        auto contribution = [weight](const Cursor& c, const Posting& posting) {
            return weight(posting.term_freq) * c.idf;
        };
        if (misses) merge_rank<true>(cursors, top, contribution);
        else merge_rank<false>(cursors, top, contribution);
    };
    switch (tw) {
        case TfWeight::Raw: run([](uint32_t tf) { return static_cast<double>(tf); }); break;
        case TfWeight::Sublinear: run([](uint32_t tf) { return sublinear(tf); }); break;
        case TfWeight::Boolean: run([](uint32_t tf) { return tf > 0 ? 1.0 : 0.0; }); break;
    }
    return top.take();
}

// ------------------------------------------------------------------ boolean

std::vector<uint32_t> InvertedIndex::query_and(Terms terms) const {
    if (terms.empty() || postings_.empty()) return {};
    std::vector<const PostingList*> lists;
    lists.reserve(terms.size());
    for (const std::string_view term : terms) lists.push_back(postings(term));
    // Rarest first (an absent term counts 0); equal frequencies keep the query order.
    std::stable_sort(lists.begin(), lists.end(), [](const PostingList* a, const PostingList* b) {
        return (a ? df_of(*a) : 0) < (b ? df_of(*b) : 0);
    });
    if (!lists[0]) return {};
    std::vector<uint32_t> docs;
    docs.reserve(lists[0]->size());
    for (const Posting& p : *lists[0]) docs.push_back(p.doc_id);
    for (size_t i = 1; i < lists.size() && !docs.empty(); ++i) {
        if (!lists[i]) return {};
        const PostingList& list = *lists[i];
        std::erase_if(docs, [&](uint32_t d) { return find_posting(list, d) == nullptr; });
    }
    return docs;
}

std::vector<uint32_t> InvertedIndex::query_or(Terms terms) const {
    std::vector<uint32_t> docs;
    for (const std::string_view term : terms) {
        if (const PostingList* list = postings(term)) {
            for (const Posting& p : *list) docs.push_back(p.doc_id);
        }
    }
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    return docs;
}

// ------------------------------------------------------------------ state

void InvertedIndex::write_state(compact::Writer& w) const {
    w.put_varint(postings_.size());
    for (const auto& [term, list] : postings_) {
        w.put(term);
        w.put(list);
    }
    w.put(doc_count_);
    w.put_varint(docs_.size());
    docs_.for_each([&](uint32_t id, uint32_t length) {
        w.put(id);
        w.put(length);
    });
}

void InvertedIndex::read_state(compact::Reader& r) {
    uint64_t terms = 0;
    r.get(terms);
    // Each term takes at least two bytes (its length and its posting count).
    if (terms <= r.remaining() / 2)
        postings_.reserve(static_cast<size_t>(std::min<uint64_t>(terms, uint64_t{1} << 16)));
    for (uint64_t i = 0; i < terms; ++i) {
        std::string term;
        PostingList list;
        r.get(term);
        r.get(list);
        postings_.insert_or_assign(std::move(term), std::move(list));  // a repeated term: the later list holds
    }
    r.get(doc_count_);
    uint64_t docs = 0;
    r.get(docs);
    for (uint64_t i = 0; i < docs; ++i) {
        uint32_t id = 0, length = 0;
        r.get(id);
        r.get(length);
        docs_.set(id, length);
    }
}

}  // namespace vesk::core::index
