#include "core/index/ctfidf.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"
#include "core/base/memory.hpp"
#include "core/base/pool.hpp"
#include "core/base/string_map.hpp"
#include "core/index/detail/ngram_keys.hpp"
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

// Values in blocks that never move, so views into it stay valid: term
// texts, word numbers of n-grams.
template <class T>
class Arena {
  public:
    std::span<const T> keep(std::span<const T> s) {
        if (s.size() > left_) {
            const size_t size = std::max(kBlock, s.size());
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(size));
            at_ = blocks_.back().get();
            left_ = size;
        }
        std::copy(s.begin(), s.end(), at_);
        std::span<const T> kept(at_, s.size());
        at_ += s.size();
        left_ -= s.size();
        return kept;
    }
    std::string_view keep(std::string_view s)
        requires std::is_same_v<T, char>
    {
        auto kept = keep(std::span<const char>(s.data(), s.size()));
        return {kept.data(), kept.size()};
    }

  private:
    static constexpr size_t kBlock = (size_t{1} << 16) / sizeof(T);
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* at_ = nullptr;
    size_t left_ = 0;
};

// A term with its hash, computed once per occurrence and carried along.
struct TermKey {
    std::string_view text;
    KeyedDigest hash;
};
struct KeyEq {
    bool operator()(const TermKey& a, const TermKey& b) const noexcept { return a.hash == b.hash && a.text == b.text; }
};

// One (term, class) count of a block.
struct Entry {
    std::string_view text;
    KeyedDigest hash;
    uint32_t cls = 0;
    uint32_t count = 0;
};

struct BlockCounts {
    Arena<char> arena;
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

// The words of a block: each distinct word once, numbered in order of first
// sight. Words that are slices of the texts are kept as views of them.
class Vocabulary {
  public:
    // The numbers of the kept words of `text`, in order, into `out`.
    void number(std::string_view text, const tokenize::WordTokenizer& tokenizer, std::vector<uint32_t>& out) {
        out.clear();
        tokenize::TokenStream stream(text, tokenizer);
        tokenize::TokenView v;
        while (stream.next(v)) {
            if (!long_enough(v.text, v.ascii)) continue;
            if (auto it = ids_.find(v.text); it != ids_.end()) {
                out.push_back(it->second);
                continue;
            }
            VESK_CHECK(words_.size() < kMaxCount, "too many distinct words in one block");
            // A word copied by the stream (lowercased) must outlive its scratch text.
            const std::string_view word = v.slice ? v.text : arena_.keep(v.text);
            const auto id = static_cast<uint32_t>(words_.size());
            ids_.emplace(word, id);
            words_.push_back(word);
            out.push_back(id);
        }
    }
    std::string_view word(uint32_t id) const noexcept { return words_[id]; }

  private:
    StringViewMap<uint32_t> ids_;
    std::vector<std::string_view> words_;
    Arena<char> arena_;
};

// Room in `table` for `more` new entries. A table of tens of millions of
// n-grams grows in one step of a second or more, during which a fork would
// wait for this thread; it moves only the block's own entries, so it is done
// here, aside from what a fork waits for, before an insert would do it.
template <class Table>
void make_room(Table& table, size_t more) {
    constexpr size_t kLargeTable = size_t{1} << 20;  // smaller ones grow in milliseconds
    const size_t capacity = table.capacity();
    if (capacity < kLargeTable || table.size() + more <= capacity - capacity / 8) return;
    pool::Aside aside;
    table.reserve(std::max(table.size() + more, capacity));
}

// Counts the n-grams of texts [first, last) by (term, class).
BlockCounts count_block(std::span<const std::string_view> texts, std::span<const uint32_t> dense_class, size_t first,
                        size_t last, const tokenize::WordTokenizer& tokenizer, const ClassTfidfOptions& o,
                        unsigned shard_bits) {
    BlockCounts block;
    Vocabulary vocabulary;
    Arena<uint32_t> grams;
    detail::ShortGramCounts short_counts;
    detail::GramCounts counts;
    std::vector<uint32_t> w;
    for (size_t i = first; i < last; ++i) {
        vocabulary.number(texts[i], tokenizer, w);
        const uint32_t cls = dense_class[i];
        // The loop ends at the number of kept words, whatever ngram_max is.
        const uint64_t top = std::min<uint64_t>(o.ngram_max, w.size());
        if (top >= o.ngram_min) {
            const size_t more = w.size() * static_cast<size_t>(top - o.ngram_min + 1);
            make_room(short_counts, more);
            make_room(counts, more);
        }
        for (uint64_t n = o.ngram_min; n <= top; ++n) {
            for (size_t s = 0; s + n <= w.size(); ++s) {
                if (n <= 2) {
                    const uint64_t words = n == 1 ? w[s] : uint64_t{w[s]} << 32 | w[s + 1];
                    add_saturating(short_counts[detail::short_gram(words, static_cast<uint32_t>(n), cls)], 1);
                    continue;
                }
                detail::GramKey key{&w[s], static_cast<uint32_t>(n), cls,
                                    detail::hash_gram(&w[s], static_cast<uint32_t>(n), cls)};
                if (auto it = counts.find(key); it != counts.end()) {
                    add_saturating(it->second, 1);
                } else {
                    key.words = grams.keep(std::span<const uint32_t>(&w[s], n)).data();
                    counts.emplace(key, 1);
                }
            }
        }
        pool::fork_point();
    }
    // The texts of the distinct pairs, handed on by shard.
    block.shards.resize(size_t{1} << shard_bits);
    std::string term;
    auto hand_on = [&](const uint32_t* words, uint32_t n, uint32_t cls, uint32_t count) {
        term.assign(vocabulary.word(words[0]));
        for (uint32_t k = 1; k < n; ++k) {
            term.push_back(' ');
            term.append(vocabulary.word(words[k]));
        }
        const KeyedDigest hash = KeyedDigest::of(term);
        block.shards[shard_of(hash.value(), shard_bits)].push_back(
            {block.arena.keep(std::string_view(term)), hash, cls, count});
        pool::fork_point();
    };
    for (const auto& [key, count] : short_counts) {
        const uint64_t packed = detail::short_gram_words(key);
        const uint32_t n = detail::short_gram_n(key);
        const uint32_t words[2] = {static_cast<uint32_t>(n == 1 ? packed : packed >> 32),
                                   static_cast<uint32_t>(packed)};
        hand_on(words, n, detail::short_gram_class(key), count);
    }
    for (const auto& [key, count] : counts) hand_on(key.words, key.n, key.cls, count);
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
    HashMap<TermKey, uint32_t, CarriedHash, KeyEq> number;
    // (term << 32 | class) -> index in cells: terms numbered in order of first
    // sight, classes as the caller numbered them.
    HashMap<uint64_t, uint32_t, IntHash> cell_of;
    const bool one_block = blocks.size() == 1;
    size_t entries = 0;
    for (const BlockCounts& b : blocks) entries += b.shards[shard].size();
    number.reserve(entries);
    out.cells.reserve(entries);
    if (!one_block) cell_of.reserve(entries);
    for (const BlockCounts& b : blocks) {
        for (const Entry& e : b.shards[shard]) {
            pool::fork_point();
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
    // Group by class (a counting sort when there are fewer classes than
    // terms), then rank each class's run only as far as top_k.
    if (class_sum.size() <= kept.size()) {
        std::vector<size_t> at(class_sum.size() + 1);
        for (const Scored& x : kept) ++at[x.cls + 1];
        for (size_t c = 1; c < at.size(); ++c) at[c] += at[c - 1];
        std::vector<Scored> grouped(kept.size());
        for (const Scored& x : kept) grouped[at[x.cls]++] = x;
        kept.swap(grouped);
    } else {
        std::sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.cls < b.cls; });
    }
    size_t out = 0;
    for (size_t i = 0; i < kept.size();) {
        size_t j = i;
        while (j < kept.size() && kept[j].cls == kept[i].cls) ++j;
        const auto run = kept.begin() + static_cast<ptrdiff_t>(i);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(o.top_k, j - i));
        if (take < j - i)
            std::nth_element(run, run + static_cast<ptrdiff_t>(take), run + static_cast<ptrdiff_t>(j - i), better);
        std::sort(run, run + static_cast<ptrdiff_t>(take), better);
        std::move(run, run + static_cast<ptrdiff_t>(take), kept.begin() + static_cast<ptrdiff_t>(out));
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
    if (exceeds_memory(static_cast<unsigned __int128>(o.n_classes) * 64)) throw_memory();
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
    // One block per worker: more would only repeat each block's common terms.
    const size_t block_count = std::min(texts.size(), workers);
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
