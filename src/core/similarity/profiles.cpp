// Count profiles and the measures over them: character n-grams, tokens and
// token n-grams (words of the system's default tokenizer) compared by cosine,
// Jaccard or the overlap coefficient, and Sørensen-Dice over character
// bigrams.
//
// A profile is built by sorting the keys a text gives and counting runs; two
// profiles are compared by one merge. Keys are integers wherever they fit:
// up to three code points packed 21 bits each, a token as its interned id,
// two tokens as two 32-bit ids. Longer character n-grams are their UTF-8
// bytes (a view into the text) and longer token n-grams the bytes of their
// ids (a view into the text's id sequence). Every key kind is the same for
// any text, so the profiles of two texts, or of a prepared text and any
// other, compare key for key.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"
#include "core/base/pool.hpp"
#include "core/base/string_map.hpp"
#include "core/similarity/detail/chars.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/detail/profiles.hpp"
#include "core/similarity/similarity.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::similarity {

namespace {

using detail::CodePoints;
using detail::count_keys;
using detail::count_keys_in_place;
using detail::dice;
using detail::DiceSide;
using detail::Profile;
using detail::set_measure_of;
using detail::set_similarity;
using detail::SetMeasure;

// ------------------------------------------------------- character n-grams

constexpr uint64_t kMaxPackedChars = 3;  // 21 bits each

// The windows of n <= 3 code points, each packed into one integer.
template <class C>
std::vector<uint64_t> packed_windows(std::span<const C> chars, uint64_t n) {
    std::vector<uint64_t> keys;
    if (chars.size() < n) return keys;
    keys.reserve(chars.size() - n + 1);
    const uint64_t mask = (uint64_t{1} << (21 * n)) - 1;
    uint64_t key = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        key = ((key << 21) | static_cast<uint64_t>(chars[i])) & mask;
        if (i + 1 >= n) keys.push_back(key);
    }
    return keys;
}

// The windows of n characters as views of their UTF-8 bytes.
std::vector<std::string_view> text_windows(std::string_view text, uint64_t n) {
    std::vector<size_t> starts;  // byte offset of every character, then the end
    for (size_t i = 0; i < text.size(); ++i)
        if (!unicode::is_continuation_byte(static_cast<unsigned char>(text[i]))) starts.push_back(i);
    std::vector<std::string_view> keys;
    if (starts.size() < n) return keys;
    starts.push_back(text.size());
    keys.reserve(starts.size() - n);
    for (size_t i = 0; i + n < starts.size(); ++i) keys.push_back(text.substr(starts[i], starts[i + n] - starts[i]));
    return keys;
}

using CharProfile = std::variant<Profile<uint64_t>, Profile<std::string_view>>;

CharProfile char_ngram_profile(std::string_view text, uint64_t n) {
    if (n <= kMaxPackedChars)
        return count_keys(CodePoints(text).visit([&](auto chars) { return packed_windows(chars, n); }));
    return count_keys(text_windows(text, n));
}

double compare_profiles(SetMeasure measure, const CharProfile& a, const CharProfile& b) {
    return std::visit(
        [&](const auto& pa) {
            using P = std::decay_t<decltype(pa)>;
            return set_similarity(measure, pa, std::get<P>(b));
        },
        a);
}

// ----------------------------------------------------------- Sørensen-Dice

// A text without its White_Space characters, as code points.
std::vector<char32_t> without_white_space(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (const size_t w = white_space_len(s, i)) {
            i += w;
            continue;
        }
        out.push_back(next_char(s, i));
    }
    return out;
}

// ------------------------------------------------------------------ tokens

// Words as views, and the texts they view where they are not slices of
// their text: the text with its ASCII letters lowered, and the other
// lowercased words, one after another. Moving keeps the views valid (a
// vector's elements stay in place); copying would not.
struct Words {
    std::vector<std::string_view> views;
    std::vector<char> lowered;
    std::vector<char> copies;
    std::vector<std::pair<size_t, size_t>> copied;  // (word, where its text starts in the copies)

    Words() = default;
    Words(Words&&) = default;
    Words& operator=(Words&&) = default;
};

// Fills `w` with the words of a text by the system's default tokenizer,
// lowercasing or not, in the memory `w` already holds: views into the text
// itself where a word is a slice of it, so the text must outlive them.
// Words lowercased beyond ASCII are gathered first and viewed once all are
// in, as their storage may move while it grows.
void read_words(std::string_view text, bool lowercase, Words& w) {
    tokenize::WordTokenizer t;
    t.lowercase = lowercase;
    w.views.clear();
    w.copies.clear();
    w.copied.clear();
    w.views.reserve(text.size() / 4 + 1);
    tokenize::TokenStream stream(text, t, w.lowered);
    for (tokenize::TokenView v; stream.next(v);) {
        if (!v.slice && !v.lowered) {
            w.copied.emplace_back(w.views.size(), w.copies.size());
            w.copies.insert(w.copies.end(), v.text.begin(), v.text.end());
        }
        w.views.push_back(v.text);
    }
    for (const auto& [word, at] : w.copied)
        w.views[word] = std::string_view(w.copies.data() + at, w.views[word].size());
}

Words words_of(std::string_view text, bool lowercase) {
    Words w;
    read_words(text, lowercase, w);
    return w;
}

// Token ids for the comparisons of one first text: its words numbered from 1
// in order of first appearance; in a comparison, the second text's words
// that the first lacks are numbered after them.
class TokenIds {
  public:
    // Room for `words` distinct words without growing.
    explicit TokenIds(size_t words = 0) { known_.reserve(words); }

    // Forgets every word, keeping room for `words` of them.
    void reset(size_t words) {
        known_.clear();
        known_.reserve(words);
    }

    // Appends the ids of the first text's words (and, for a single
    // comparison, then the second's), which must outlive this: they are
    // keyed by their views.
    void number(std::span<const std::string_view> words, std::vector<uint64_t>& ids) {
        ids.reserve(ids.size() + words.size());
        for (std::string_view w : words) ids.push_back(known_.try_emplace(w, next_id(known_.size())).first->second);
    }

    std::vector<uint64_t> number(std::span<const std::string_view> words) {
        std::vector<uint64_t> ids;
        number(words, ids);
        return ids;
    }

    // The words numbered so far, the one of id i at i - 1.
    std::vector<std::string_view> words_by_id() const {
        std::vector<std::string_view> words(known_.size());
        for (const auto& [w, id] : known_) words[id - 1] = w;
        return words;
    }

    size_t size() const { return known_.size(); }

    std::vector<uint64_t> of_second(std::span<const std::string_view> words) const {
        StringViewMap<uint32_t> extra;
        extra.reserve(words.size());
        std::vector<uint64_t> ids;
        ids.reserve(words.size());
        for (std::string_view w : words) {
            auto it = known_.find(w);
            ids.push_back(it != known_.end()
                              ? it->second
                              : extra.try_emplace(w, next_id(known_.size() + extra.size())).first->second);
        }
        return ids;
    }

  private:
    static uint32_t next_id(size_t count) {
        VESK_CHECK(count < UINT32_MAX, "too many distinct tokens");
        return static_cast<uint32_t>(count + 1);
    }

    StringViewMap<uint32_t> known_;
};

// The words of many texts numbered in one id space, text after text, as
// one TokenIds would number them; `ids` is left holding every word. With
// workers to share it, the texts are cut into consecutive chunks, each
// numbered in a table of its own, and the chunks' words are then numbered
// in `ids` in chunk order, each in its order of first appearance in its
// chunk: a word thus gets its id at its first appearance in all the texts,
// whatever the chunks.
std::vector<std::vector<uint64_t>> number_texts(std::span<const Words> words, TokenIds& ids) {
    std::vector<std::vector<uint64_t>> numbered(words.size());
    const size_t chunks = std::min(pool::workers(), words.size() / pool::kGrainText);
    if (chunks < 2) {
        for (size_t t = 0; t < words.size(); ++t) {
            ids.number(words[t].views, numbered[t]);
            pool::fork_point();
        }
        return numbered;
    }
    const auto first_text = [&](size_t c) { return c * words.size() / chunks; };
    const std::vector<std::vector<std::string_view>> chunk_words =
        pool::parallel_map(chunks, pool::kGrainBlock, [&](size_t c) {
            TokenIds local;
            for (size_t t = first_text(c); t < first_text(c + 1); ++t) {
                local.number(words[t].views, numbered[t]);
                pool::fork_point();
            }
            return local.words_by_id();
        });
    std::vector<std::vector<uint64_t>> global(chunks);  // a chunk's id i - 1 -> its id in `ids`
    for (size_t c = 0; c < chunks; ++c) ids.number(chunk_words[c], global[c]);
    pool::parallel_for(chunks, pool::kGrainBlock, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c)
            for (size_t t = first_text(c); t < first_text(c + 1); ++t)
                for (uint64_t& id : numbered[t]) id = global[c][id - 1];
    });
    return numbered;
}

// The keys of a token id sequence are integers for single tokens and for
// pairs; made from the ids in place. Ids are 32-bit numbers from 1, held in
// 64 bits: one id is a key, and so are two packed into one integer, the
// first in the high half (which a lone token leaves 0).
bool integer_keys(Algorithm algorithm, uint64_t n) { return algorithm == Algorithm::TokenJaccard || n == 1 || n == 2; }

void ids_to_integer_keys(std::vector<uint64_t>& ids, Algorithm algorithm, uint64_t n) {
    if (algorithm == Algorithm::TokenJaccard || n == 1) return;
    // Each window replaces its first id; a lone token stays as it is.
    for (size_t i = 0; i + 1 < ids.size(); ++i) ids[i] = (ids[i] << 32) | ids[i + 1];
    if (ids.size() > 1) ids.pop_back();
}

// The profile of a token id sequence, made in the sequence's own storage.
// Three or more tokens are keyed by the bytes of their ids, which a lone
// token (8 bytes) never equals.
struct TokenProfile {
    std::vector<uint64_t> ids;  // the ids whose bytes the text keys view
    std::variant<Profile<uint64_t>, Profile<std::string_view>> profile;
};

TokenProfile token_profile(std::vector<uint64_t> ids, Algorithm algorithm, uint64_t n) {
    TokenProfile p;
    if (integer_keys(algorithm, n)) {
        ids_to_integer_keys(ids, algorithm, n);
        p.profile = count_keys(std::move(ids));
    } else {
        p.ids = std::move(ids);
        const std::vector<uint64_t>& t = p.ids;
        const std::string_view bytes(reinterpret_cast<const char*>(t.data()), t.size() * sizeof(uint64_t));
        std::vector<std::string_view> keys;
        if (t.size() == 1) keys.push_back(bytes);  // 2 to n - 1 tokens give nothing
        if (t.size() >= n)
            for (size_t i = 0; i <= t.size() - n; ++i)
                keys.push_back(bytes.substr(i * sizeof(uint64_t), n * sizeof(uint64_t)));
        p.profile = count_keys(std::move(keys));
    }
    return p;
}

// The first text of a token measure: its words, their ids and its profile.
class TokenSide {
  public:
    // `more` words of a second text may be numbered after these (compare_once).
    TokenSide(Algorithm algorithm, uint64_t n, Words words, size_t more = 0)
        : algorithm_(algorithm),
          n_(n),
          words_(std::move(words)),
          ids_(words_.views.size() + more),
          profile_(token_profile(ids_.number(words_.views), algorithm, n)) {}

    double compare(const Words& words) const { return compare_ids(ids_.of_second(words.views)); }

    // The one comparison of this side: the second text's words are numbered
    // in the first's own table, after them, which gives them the ids
    // compare() would without a second table. The words must outlive this.
    double compare_once(const Words& words) { return compare_ids(ids_.number(words.views)); }

  private:
    double compare_ids(std::vector<uint64_t> ids) const {
        const TokenProfile other = token_profile(std::move(ids), algorithm_, n_);
        return compare_profiles(set_measure_of(algorithm_), profile_.profile, other.profile);
    }

    Algorithm algorithm_;
    uint64_t n_;
    Words words_;
    TokenIds ids_;
    TokenProfile profile_;
};

// The words of one pair numbered from 1 in order of first appearance, as
// TokenIds numbers them, in a small open-addressing table kept between
// pairs: the keyed hash of the word's bytes (the words are the caller's,
// so a fixed hash would let them all be sent down one probe sequence),
// linear probing at most half full, and one probe sequence per word that
// finds or inserts it. Only the slots used are cleared for the next pair.
// Pairs with more words than the table takes are numbered by TokenIds
// instead.
class PairIds {
  public:
    static constexpr size_t kMaxWords = 1024;

    // Forgets every word, with room for `words` of them (at most kMaxWords).
    void reset(size_t words) {
        for (const uint32_t s : used_) slots_[s].id = 0;
        used_.clear();
        size_t size = 32;
        while (size < 2 * words) size *= 2;
        // A table grown for a long pair keeps its size, but a short pair
        // uses only its first slots, which stay in the nearest cache.
        if (size > slots_.size()) slots_.assign(size, Slot{});
        mask_ = size - 1;
    }

    // Appends the ids of `words`, which must outlive their use here.
    void number(std::span<const std::string_view> words, std::vector<uint64_t>& ids) {
        const size_t at = ids.size();
        ids.resize(at + words.size());
        uint64_t* out = ids.data() + at;
        // Every word's hash first, then the probes: no hash waits for the
        // probes of the words before it.
        for (size_t i = 0; i < words.size(); ++i) out[i] = keyed_hash(words[i]);
        for (size_t i = 0; i < words.size(); ++i) out[i] = id_of(words[i], out[i]);
    }

  private:
    struct Slot {
        const char* data = nullptr;
        uint32_t size = 0;
        uint32_t id = 0;  // 0: empty
    };

    uint64_t id_of(std::string_view w, uint64_t hash) {
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            Slot& slot = slots_[s];
            if (slot.id == 0) {
                slot = Slot{w.data(), static_cast<uint32_t>(w.size()), static_cast<uint32_t>(used_.size() + 1)};
                used_.push_back(static_cast<uint32_t>(s));
                return slot.id;
            }
            if (slot.size == w.size() && std::memcmp(slot.data, w.data(), w.size()) == 0) return slot.id;
        }
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> used_;  // the slots filled, in id order
    size_t mask_ = 0;
};

// The one-pair token measures with integer keys, in memory kept per thread,
// so that comparing pair after pair allocates nothing once it has grown. The
// second text's words are numbered after the first's, in one table.
class PairScratch {
  public:
    double compare(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b) {
        read_words(a, config.lowercase, a_);
        read_words(b, config.lowercase, b_);
        pa_.keys.clear();
        pb_.keys.clear();
        if (const size_t words = a_.views.size() + b_.views.size(); words <= PairIds::kMaxWords) {
            small_.reset(words);
            small_.number(a_.views, pa_.keys);
            small_.number(b_.views, pb_.keys);
        } else {
            ids_.reset(words);
            ids_.number(a_.views, pa_.keys);
            ids_.number(b_.views, pb_.keys);
        }
        for (Profile<uint64_t>* p : {&pa_, &pb_}) {
            ids_to_integer_keys(p->keys, algorithm, config.n);
            count_keys_in_place(*p);
        }
        return set_similarity(set_measure_of(algorithm), pa_, pb_);
    }

    // The scratch of this thread for one comparison, which gives back the
    // memory of unusually long texts after it.
    class Use {
      public:
        Use() : s_(&mine_) {
            // The address is taken once: in a shared library each access
            // to a thread-local variable is a call, which the compiler
            // would otherwise repeat inside the loops that use it.
            asm("" : "+r"(s_));
        }
        ~Use() { s_->trim(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        PairScratch* operator->() { return s_; }

      private:
        PairScratch* s_;
        static thread_local PairScratch mine_;
    };

  private:
    static constexpr size_t kKeptWords = 1 << 14;

    void trim() {
        // Room for words is kept for a quarter of the text's bytes, so this
        // also bounds the lowered copies of the texts.
        if (a_.views.capacity() + b_.views.capacity() <= kKeptWords) return;
        *this = PairScratch();
    }

    Words a_, b_;
    PairIds small_;
    TokenIds ids_;
    Profile<uint64_t> pa_, pb_;
};
thread_local PairScratch PairScratch::Use::mine_;

class PreparedTokens final : public detail::PreparedState {
  public:
    PreparedTokens(Algorithm algorithm, const SimilarityConfig& config, std::string_view a)
        : lowercase_(config.lowercase), a_(algorithm, config.n, words_of(a, config.lowercase)) {}

    std::optional<SimilarityResult> compare(std::string_view b) const override {
        return SimilarityResult::of_similarity(a_.compare(words_of(b, lowercase_)));
    }

  private:
    bool lowercase_;
    TokenSide a_;
};

class PreparedCharNgrams final : public detail::PreparedState {
  public:
    PreparedCharNgrams(Algorithm algorithm, uint64_t n, std::string_view a)
        : measure_(set_measure_of(algorithm)), n_(n), a_(char_ngram_profile(a, n)) {}

    std::optional<SimilarityResult> compare(std::string_view b) const override {
        return SimilarityResult::of_similarity(compare_profiles(measure_, a_, char_ngram_profile(b, n_)));
    }

  private:
    SetMeasure measure_;
    uint64_t n_;
    CharProfile a_;
};

class PreparedDice final : public detail::PreparedState {
  public:
    explicit PreparedDice(std::string_view a) : a_(a) {}

    std::optional<SimilarityResult> compare(std::string_view b) const override {
        return SimilarityResult::of_similarity(dice(a_, DiceSide(b)));
    }

  private:
    DiceSide a_;
};

// ------------------------------------------------------------ ranked keys

// Profiles whose keys are given ranks by `rank_of`, each profile's keys
// put in increasing rank.
template <class Key, class Get, class RankOf>
std::vector<Profile<uint32_t>> by_rank(size_t count, Get& profile_of, const RankOf& rank_of) {
    return pool::parallel_map(count, pool::kGrainText, [&](size_t t) {
        const Profile<Key>& p = profile_of(t);
        std::vector<std::pair<uint32_t, uint64_t>> entries;
        entries.reserve(p.keys.size());
        for (size_t k = 0; k < p.keys.size(); ++k) entries.emplace_back(rank_of(p.keys[k]), p.counts[k]);
        std::sort(entries.begin(), entries.end());
        Profile<uint32_t> ranked;
        ranked.keys.reserve(entries.size());
        ranked.counts.reserve(entries.size());
        for (const auto& [r, c] : entries) ranked.keys.push_back(r), ranked.counts.push_back(c);
        ranked.total = p.total;
        ranked.sum_sq = p.sum_sq;
        return ranked;
    });
}

// Replaces the keys of many profiles (all of one key kind) by their ranks in
// one order of all keys: fewest profiles holding a key first, then by key.
// With `ids` set, the keys are token ids from 1 to `ids`, and the ranks are
// counted in arrays indexed by id.
template <class Key, class Get>
std::vector<Profile<uint32_t>> rank_keys(size_t count, Get&& profile_of, size_t ids = 0) {
    if constexpr (std::is_same_v<Key, uint64_t>) {
        if (ids) {
            // The number of profiles holding each id, then sorted by that
            // and the id by counting: a profile holds a key once, so no id
            // has more than `count` holders. Ids no profile holds get no rank.
            std::vector<uint32_t> rank(ids + 1);
            for (size_t t = 0; t < count; ++t)
                for (const uint64_t k : profile_of(t).keys) ++rank[k];
            std::vector<uint32_t> next(count + 2);  // the first rank of ids with h holders at h
            for (size_t k = 1; k <= ids; ++k) ++next[rank[k] + 1];
            next[1] = 0;  // ids that no profile holds take no rank
            for (size_t h = 2; h < next.size(); ++h) next[h] += next[h - 1];
            for (size_t k = 1; k <= ids; ++k)
                if (rank[k]) rank[k] = next[rank[k]]++;
            return by_rank<Key>(count, profile_of, [&](uint64_t k) { return rank[k]; });
        }
    }
    using Hash = std::conditional_t<std::is_same_v<Key, std::string_view>, StringHash, IntHash>;
    using Eq = std::conditional_t<std::is_same_v<Key, std::string_view>, StringEq, std::equal_to<Key>>;
    HashMap<Key, uint32_t, Hash, Eq> rank;  // first the number of profiles holding each key
    for (size_t t = 0; t < count; ++t)
        for (const Key& k : profile_of(t).keys) ++rank[k];
    VESK_CHECK(rank.size() <= UINT32_MAX, "too many distinct keys");
    std::vector<std::pair<uint32_t, Key>> order;
    order.reserve(rank.size());
    for (const auto& [key, holders] : rank) order.emplace_back(holders, key);
    std::sort(order.begin(), order.end());
    for (size_t r = 0; r < order.size(); ++r) rank[order[r].second] = static_cast<uint32_t>(r);
    return by_rank<Key>(count, profile_of, [&](const Key& k) { return rank.find(k)->second; });
}

// rank_keys over profiles held in variants of one alternative each.
template <class Variant, class Get>
std::vector<Profile<uint32_t>> rank_variant_keys(size_t count, Get&& variant_of, size_t ids = 0) {
    if (count == 0) return {};
    return std::visit(
        [&](const auto& first) {
            using P = std::decay_t<decltype(first)>;
            using Key = std::decay_t<decltype(first.keys[0])>;
            return rank_keys<Key>(count, [&](size_t t) -> const P& { return std::get<P>(variant_of(t)); }, ids);
        },
        variant_of(0));
}

}  // namespace

namespace detail {

std::vector<Profile<uint32_t>> ranked_profiles(Algorithm algorithm, const SimilarityConfig& config,
                                               std::span<const std::string_view> texts) {
    switch (algorithm) {
        case Algorithm::NgramJaccard:
        case Algorithm::NgramCosine:
        case Algorithm::NgramOverlap: {
            const std::vector<CharProfile> profiles = pool::parallel_map(
                texts.size(), pool::kGrainText, [&](size_t t) { return char_ngram_profile(texts[t], config.n); });
            return rank_variant_keys<CharProfile>(texts.size(),
                                                  [&](size_t t) -> const CharProfile& { return profiles[t]; });
        }
        case Algorithm::TokenJaccard:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap: {
            // Words on the pool, numbered in one id space, profiled on the
            // pool again.
            std::vector<Words> words = pool::parallel_map(
                texts.size(), pool::kGrainText, [&](size_t t) { return words_of(texts[t], config.lowercase); });
            TokenIds ids;
            std::vector<std::vector<uint64_t>> numbered = number_texts(words, ids);
            const std::vector<TokenProfile> profiles = pool::parallel_map(
                texts.size(), pool::kGrainText,
                [&](size_t t) { return token_profile(std::move(numbered[t]), algorithm, config.n); });
            // Lone tokens are keyed by their ids, which run from 1 without a gap.
            const bool id_keys = algorithm == Algorithm::TokenJaccard || config.n == 1;
            return rank_variant_keys<decltype(TokenProfile::profile)>(
                texts.size(), [&](size_t t) -> const auto& { return profiles[t].profile; }, id_keys ? ids.size() : 0);
        }
        default: break;
    }
    throw_fault("not a profile measure");
}

DiceSide::DiceSide(std::string_view s)
    : chars(without_white_space(s)), bigrams(count_keys(packed_windows(std::span<const char32_t>(chars), 2))) {}

double dice(const DiceSide& a, const DiceSide& b) {
    if (a.chars == b.chars) return 1.0;
    if (a.chars.size() < 2 || b.chars.size() < 2) return 0.0;
    const uint64_t shared = shared_counts(a.bigrams, b.bigrams).sum_min;
    return static_cast<double>(2 * shared) / static_cast<double>(a.bigrams.total + b.bigrams.total);
}

}  // namespace detail

double sorensen_dice(std::string_view a, std::string_view b) { return dice(DiceSide(a), DiceSide(b)); }

namespace detail {

double char_ngram_similarity(Algorithm algorithm, uint64_t n, std::string_view a, std::string_view b) {
    return compare_profiles(set_measure_of(algorithm), char_ngram_profile(a, n), char_ngram_profile(b, n));
}

double token_similarity(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b) {
    if (integer_keys(algorithm, config.n)) return PairScratch::Use()->compare(algorithm, config, a, b);
    const Words second = words_of(b, config.lowercase);
    return TokenSide(algorithm, config.n, words_of(a, config.lowercase), second.views.size()).compare_once(second);
}

std::unique_ptr<PreparedState> prepare_profile(Algorithm algorithm, const SimilarityConfig& config,
                                               std::string_view a) {
    switch (algorithm) {
        case Algorithm::SorensenDice: return std::make_unique<PreparedDice>(a);
        case Algorithm::TokenJaccard:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap: return std::make_unique<PreparedTokens>(algorithm, config, a);
        default: return std::make_unique<PreparedCharNgrams>(algorithm, config.n, a);
    }
}

}  // namespace detail

}  // namespace vesk::core::similarity
