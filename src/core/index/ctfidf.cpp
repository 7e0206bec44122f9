#include "core/index/ctfidf.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#include "core/base/errors.hpp"
#include "core/base/memory.hpp"
#include "core/base/pool.hpp"
#include "core/text/utf8.hpp"
#include "core/tokenize/tokenize.hpp"

// How the work is shared out. The texts are cut into blocks of about equal
// bytes; each block counts its (term, class) pairs in a table of its own and
// hands the entries on in shards chosen by the term's hash. Each shard then
// merges the entries of every block, so all counts of one term meet in one
// shard, and its global count is known there; each shard scores its terms
// and keeps, per class, the best top_k. Last, each class takes the best of
// its shards' survivors. Term texts live in the blocks' arenas until the
// result is made.

namespace vesk::core::index {

namespace {

constexpr uint32_t kMaxCount = std::numeric_limits<uint32_t>::max();

inline void add_saturating(uint32_t& a, uint32_t b) noexcept { a = b > kMaxCount - a ? kMaxCount : a + b; }
inline void add_saturating(uint64_t& a, uint64_t b) noexcept {
    if (__builtin_add_overflow(a, b, &a)) a = std::numeric_limits<uint64_t>::max();
}

inline uint64_t hash_of(std::string_view s) noexcept { return absl::Hash<std::string_view>{}(s); }

// Bytes of term texts, in blocks that never move, so views into it stay valid.
class TermArena {
  public:
    std::string_view keep(std::string_view s) {
        if (s.size() > left_) {
            const size_t size = std::max(kBlock, s.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            at_ = blocks_.back().get();
            left_ = size;
        }
        if (!s.empty()) std::memcpy(at_, s.data(), s.size());
        std::string_view kept(at_, s.size());
        at_ += s.size();
        left_ -= s.size();
        return kept;
    }

  private:
    static constexpr size_t kBlock = size_t{1} << 16;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* at_ = nullptr;
    size_t left_ = 0;
};

// A term with its hash, computed once per occurrence and carried along.
struct TermKey {
    std::string_view text;
    uint64_t hash = 0;
};
// A term in one class (the class as its index among the classes that have texts).
struct ClassTermKey {
    std::string_view text;
    uint64_t hash = 0;
    uint32_t cls = 0;
};
struct KeyHash {
    size_t operator()(const TermKey& k) const noexcept { return k.hash; }
    size_t operator()(const ClassTermKey& k) const noexcept {
        return absl::Hash<std::pair<uint64_t, uint32_t>>{}({k.hash, k.cls});
    }
};
struct KeyEq {
    bool operator()(const TermKey& a, const TermKey& b) const noexcept { return a.hash == b.hash && a.text == b.text; }
    bool operator()(const ClassTermKey& a, const ClassTermKey& b) const noexcept {
        return a.hash == b.hash && a.cls == b.cls && a.text == b.text;
    }
};

// One (term, class) count of a block.
struct Entry {
    std::string_view text;
    uint64_t hash = 0;
    uint32_t cls = 0;
    uint32_t count = 0;
};

struct BlockCounts {
    TermArena arena;
    std::vector<std::vector<Entry>> shards;
};

// The shard of a term: the top bits of its hash (the tables index by the low ones).
inline size_t shard_of(uint64_t hash, unsigned shard_bits) noexcept {
    return shard_bits == 0 ? 0 : static_cast<size_t>(hash >> (64 - shard_bits));
}

// Whether a word has at least two code points.
inline bool long_enough(std::string_view w, bool ascii) noexcept {
    if (w.size() < 2) return false;
    return ascii || next_char_boundary(w, 0) < w.size();
}

// The kept words of one text, as views valid until the next text.
class WordList {
  public:
    void collect(std::string_view text, const tokenize::WordTokenizer& tokenizer) {
        spans_.clear();
        copied_.clear();
        tokenize::TokenStream stream(text, tokenizer);
        tokenize::TokenView v;
        while (stream.next(v)) {
            if (!long_enough(v.text, v.ascii)) continue;
            if (v.slice) {
                spans_.push_back({v.text.data(), v.text.size()});
            } else {
                // Offsets into copied_ until it stops growing.
                spans_.push_back({nullptr, copied_.size(), v.text.size()});
                copied_.append(v.text);
            }
        }
        words_.clear();
        for (const Span& s : spans_)
            words_.push_back(s.at ? std::string_view(s.at, s.len) : std::string_view(copied_).substr(s.off, s.len));
    }
    const std::vector<std::string_view>& words() const noexcept { return words_; }

  private:
    struct Span {
        const char* at = nullptr;  // null: the word is copied_[off, off + len)
        size_t off = 0, len = 0;
        Span(const char* p, size_t n) : at(p), len(n) {}
        Span(std::nullptr_t, size_t o, size_t n) : off(o), len(n) {}
    };
    std::vector<Span> spans_;
    std::string copied_;
    std::vector<std::string_view> words_;
};

// Counts the n-grams of texts [first, last) by (term, class).
BlockCounts count_block(std::span<const std::string_view> texts, std::span<const uint32_t> dense_class, size_t first,
                        size_t last, const tokenize::WordTokenizer& tokenizer, const ClassTfidfOptions& o,
                        unsigned shard_bits) {
    BlockCounts block;
    absl::flat_hash_map<ClassTermKey, uint32_t, KeyHash, KeyEq> counts;
    WordList list;
    std::string gram;
    for (size_t i = first; i < last; ++i) {
        list.collect(texts[i], tokenizer);
        const auto& w = list.words();
        const uint32_t cls = dense_class[i];
        // The loop ends at the number of kept words, whatever ngram_max is.
        const uint64_t top = std::min<uint64_t>(o.ngram_max, w.size());
        for (uint64_t n = o.ngram_min; n <= top; ++n) {
            for (size_t s = 0; s + n <= w.size(); ++s) {
                std::string_view term = w[s];
                if (n > 1) {
                    gram.assign(w[s]);
                    for (size_t k = 1; k < n; ++k) {
                        gram.push_back(' ');
                        gram.append(w[s + k]);
                    }
                    term = gram;
                }
                ClassTermKey key{term, hash_of(term), cls};
                if (auto it = counts.find(key); it != counts.end()) {
                    add_saturating(it->second, 1);
                } else {
                    key.text = block.arena.keep(term);
                    counts.emplace(key, 1);
                }
            }
        }
    }
    block.shards.resize(size_t{1} << shard_bits);
    for (const auto& [key, count] : counts)
        block.shards[shard_of(key.hash, shard_bits)].push_back({key.text, key.hash, key.cls, count});
    return block;
}

// The distinct terms of one shard with their global counts, and its
// (term, class) counts.
struct ShardCounts {
    struct Cell {
        uint32_t term = 0, cls = 0, count = 0;
    };
    std::vector<std::string_view> text;  // by term number
    std::vector<uint32_t> global;        // N, by term number
    std::vector<Cell> cells;
};

ShardCounts merge_shard(const std::vector<BlockCounts>& blocks, size_t shard) {
    ShardCounts out;
    absl::flat_hash_map<TermKey, uint32_t, KeyHash, KeyEq> number;
    absl::flat_hash_map<uint64_t, uint32_t> cell_of;  // (term << 32 | class) -> index in cells
    const bool one_block = blocks.size() == 1;
    for (const BlockCounts& b : blocks) {
        for (const Entry& e : b.shards[shard]) {
            auto [it, fresh] = number.try_emplace(TermKey{e.text, e.hash}, static_cast<uint32_t>(out.text.size()));
            if (fresh) {
                VESK_CHECK(out.text.size() < kMaxCount, "too many distinct terms in one shard");
                out.text.push_back(e.text);
                out.global.push_back(0);
            }
            const uint32_t t = it->second;
            add_saturating(out.global[t], e.count);
            // A block's entries are distinct pairs already.
            if (one_block) {
                out.cells.push_back({t, e.cls, e.count});
                continue;
            }
            const uint64_t pair = uint64_t{t} << 32 | e.cls;
            auto [c, new_cell] = cell_of.try_emplace(pair, static_cast<uint32_t>(out.cells.size()));
            if (new_cell) out.cells.push_back({t, e.cls, e.count});
            else add_saturating(out.cells[c->second].count, e.count);
        }
    }
    return out;
}

struct Scored {
    uint32_t cls = 0;
    double weight = 0;
    std::string_view text;
};

// Weight descending, then term ascending by bytes: a total order within a class.
inline bool better(const Scored& a, const Scored& b) noexcept {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.text < b.text;
}

// The scored terms of one shard that survive: per class its best top_k, in
// class order and best first within a class.
std::vector<Scored> score_shard(const ShardCounts& shard, std::span<const uint64_t> class_sum, double average,
                                const ClassTfidfOptions& o) {
    std::vector<double> idf(shard.global.size());
    for (size_t t = 0; t < idf.size(); ++t) {
        const double n = static_cast<double>(shard.global[t]);
        idf[t] = o.bm25_weighting ? std::log(std::max((average - n + 0.5) / (n + 0.5) + 1.0, 1.0))
                                  : std::log(average / n + 1.0);
    }
    std::vector<Scored> kept;
    for (const auto& cell : shard.cells) {
        if (shard.global[cell.term] < o.min_df) continue;
        double tf = static_cast<double>(cell.count) / static_cast<double>(class_sum[cell.cls]);
        if (o.reduce_frequent_words) tf = std::sqrt(tf);
        const double weight = tf * idf[cell.term];
        if (!(weight > 0)) continue;  // NaN too
        kept.push_back({cell.cls, weight, shard.text[cell.term]});
    }
    std::sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
        if (a.cls != b.cls) return a.cls < b.cls;
        return better(a, b);
    });
    // Cut each class's run to top_k.
    size_t out = 0;
    for (size_t i = 0; i < kept.size();) {
        size_t j = i;
        while (j < kept.size() && kept[j].cls == kept[i].cls) ++j;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(o.top_k, j - i));
        std::move(kept.begin() + static_cast<ptrdiff_t>(i), kept.begin() + static_cast<ptrdiff_t>(i + take),
                  kept.begin() + static_cast<ptrdiff_t>(out));
        out += take;
        i = j;
    }
    kept.resize(out);
    return kept;
}

void validate(size_t texts, std::span<const uint32_t> class_ids, const ClassTfidfOptions& o) {
    if (texts != class_ids.size())
        throw_value("texts and class_ids length mismatch: " + std::to_string(texts) + " vs " +
                    std::to_string(class_ids.size()));
    if (o.ngram_min == 0 || o.ngram_min > o.ngram_max)
        throw_value("invalid ngram range: (" + std::to_string(o.ngram_min) + ", " + std::to_string(o.ngram_max) +
                    "); require 1 <= min <= max");
    for (uint32_t id : class_ids)
        if (id >= o.n_classes)
            throw_value("class id " + std::to_string(id) + " is out of range for n_classes " +
                        std::to_string(o.n_classes));
    // The result holds a list per class (a Python list costs about 64 bytes
    // with its slot): refuse at once a count whose lists could never fit.
    const uint64_t memory = physical_memory_bytes();
    if (memory != 0 && o.n_classes > memory / 64) throw_memory();
}

// Blocks of texts of about equal bytes: [cut[b], cut[b + 1]).
std::vector<size_t> cut_blocks(std::span<const std::string_view> texts, size_t blocks) {
    uint64_t total = 0;
    for (auto t : texts) total += t.size() + 1;
    std::vector<size_t> cut{0};
    const uint64_t target = total / blocks + 1;
    uint64_t filled = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        filled += texts[i].size() + 1;
        if (filled >= target && i + 1 < texts.size()) {
            cut.push_back(i + 1);
            filled = 0;
        }
    }
    cut.push_back(texts.size());
    return cut;
}

}  // namespace

std::vector<ClassTerms> class_tfidf(std::span<const std::string_view> texts, std::span<const uint32_t> class_ids,
                                    std::span<const std::string_view> stopwords, const ClassTfidfOptions& o) {
    validate(texts.size(), class_ids, o);
    if (texts.empty()) return {};

    // Only the classes that have texts get tables: dense numbers in class order.
    std::vector<uint32_t> present(class_ids.begin(), class_ids.end());
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    std::vector<uint32_t> dense(class_ids.size());
    for (size_t i = 0; i < class_ids.size(); ++i)
        dense[i] =
            static_cast<uint32_t>(std::lower_bound(present.begin(), present.end(), class_ids[i]) - present.begin());

    // Stopwords are matched against the normalised word, as the tokenizer's
    // own stopword set is; the length rule commutes with that test.
    tokenize::WordTokenizer tokenizer;
    tokenizer.lowercase = o.lowercase;
    tokenizer.prefix = o.token_prefix;
    for (auto s : stopwords) tokenizer.stopwords.emplace(s);

    const size_t workers = pool::workers();
    const size_t block_count = std::min(texts.size(), workers == 1 ? size_t{1} : workers * 4);
    const unsigned shard_bits = block_count == 1 ? 0 : static_cast<unsigned>(std::bit_width(workers * 4 - 1));
    const std::vector<size_t> cut = cut_blocks(texts, block_count);
    const std::vector<BlockCounts> blocks = pool::parallel_map(cut.size() - 1, pool::kGrainBlock, [&](size_t b) {
        return count_block(texts, dense, cut[b], cut[b + 1], tokenizer, o, shard_bits);
    });
    const size_t shard_count = size_t{1} << shard_bits;
    const std::vector<ShardCounts> shards =
        pool::parallel_map(shard_count, pool::kGrainBlock, [&](size_t s) { return merge_shard(blocks, s); });

    std::vector<uint64_t> class_sum(present.size());
    for (const ShardCounts& s : shards)
        for (const auto& cell : s.cells) add_saturating(class_sum[cell.cls], cell.count);
    uint64_t total = 0;
    for (uint64_t sum : class_sum) add_saturating(total, sum);
    const double average = static_cast<double>(total) / static_cast<double>(o.n_classes);

    const std::vector<std::vector<Scored>> scored = pool::parallel_map(
        shard_count, pool::kGrainBlock, [&](size_t s) { return score_shard(shards[s], class_sum, average, o); });

    // Each class takes the best top_k of its shards' survivors.
    std::vector<ClassTerms> result(present.size());
    pool::parallel_for(present.size(), pool::kGrainText, [&](size_t first, size_t last) {
        std::vector<size_t> at(shard_count);
        for (size_t s = 0; s < shard_count; ++s)
            at[s] = static_cast<size_t>(std::lower_bound(scored[s].begin(), scored[s].end(), first,
                                                         [](const Scored& x, size_t c) { return x.cls < c; }) -
                                        scored[s].begin());
        std::vector<Scored> candidates;
        for (size_t c = first; c < last; ++c) {
            candidates.clear();
            for (size_t s = 0; s < shard_count; ++s)
                for (; at[s] < scored[s].size() && scored[s][at[s]].cls == c; ++at[s])
                    candidates.push_back(scored[s][at[s]]);
            std::sort(candidates.begin(), candidates.end(), better);
            const size_t take = static_cast<size_t>(std::min<uint64_t>(o.top_k, candidates.size()));
            ClassTerms& out = result[c];
            out.class_id = present[c];
            out.terms.reserve(take);
            for (size_t k = 0; k < take; ++k)
                out.terms.push_back({std::string(candidates[k].text), candidates[k].weight});
        }
    });
    return result;
}

}  // namespace vesk::core::index
