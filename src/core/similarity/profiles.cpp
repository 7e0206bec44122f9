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
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "core/base/base.hpp"
#include "core/similarity/detail/chars.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"
#include "core/text/text.hpp"
#include "core/tokenize/tokenize.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::similarity {

namespace {

using detail::CodePoints;

// The set measure of a profile algorithm.
enum class SetMeasure : uint8_t { Cosine, Jaccard, Overlap };

// Sorts integer keys a byte at a time, least significant first: a counting
// pass and a scatter per byte, without a data-dependent branch (the keys of
// one text follow no order a comparison sort's branches could learn). Each
// pass takes the eight bits from the lowest bit in which some keys differ
// that the passes before did not take, so the bits in which all keys agree
// cost nothing (ASCII bigrams take two passes).
void radix_sort(std::vector<uint64_t>& keys) {
    const size_t n = keys.size();
    if (n < 48) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    uint64_t any = 0, all = ~uint64_t{0};
    for (uint64_t k : keys) any |= k, all &= k;
    uint64_t varying = any ^ all;
    std::vector<uint64_t> spare(n);
    uint64_t* src = keys.data();
    uint64_t* dst = spare.data();
    while (varying != 0) {
        const int shift = std::countr_zero(varying);
        varying &= shift + 8 >= 64 ? 0 : ~uint64_t{0} << (shift + 8);
        uint32_t start[257] = {};
        for (size_t i = 0; i < n; ++i) ++start[((src[i] >> shift) & 0xFF) + 1];
        for (size_t d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (size_t i = 0; i < n; ++i) dst[start[(src[i] >> shift) & 0xFF]++] = src[i];
        std::swap(src, dst);
    }
    if (src != keys.data()) keys.swap(spare);
}

// The distinct keys a text gave, in order, with their counts (each at least 1).
template <class Key>
struct Profile {
    std::vector<Key> keys;
    std::vector<uint64_t> counts;
    uint64_t total = 0;  // the sum of the counts
    double sum_sq = 0;   // the sum of the squared counts, each squared in f64

    bool empty() const noexcept { return keys.empty(); }
};

// The profile of the keys a text gave, repeats kept: sorted, then cut into
// runs of equal keys. The loops choose by selects, not jumps.
template <class Key>
Profile<Key> count_keys(std::vector<Key> keys) {
    if constexpr (std::is_same_v<Key, uint64_t>) radix_sort(keys);
    else std::sort(keys.begin(), keys.end());
    Profile<Key> p;
    const size_t n = keys.size();
    p.total = n;
    if (n == 0) return p;
    // First where each run starts (a position inside a run writes to the
    // spare last slot), then, in place, each run's length.
    std::vector<uint64_t>& counts = p.counts;
    counts.resize(n + 1);
    size_t runs = 1;
    counts[0] = 0;
    for (size_t k = 1; k < n; ++k) {
        const bool fresh = keys[k] != keys[k - 1];
        counts[fresh ? runs : n] = k;
        keys[runs] = keys[k];
        runs += fresh;
    }
    counts[runs] = n;
    for (size_t r = 0; r < runs; ++r) {
        counts[r] = counts[r + 1] - counts[r];
        const auto c = static_cast<double>(counts[r]);
        p.sum_sq += c * c;
    }
    keys.resize(runs);
    counts.resize(runs);
    p.keys = std::move(keys);
    return p;
}

// Sums over the keys two profiles share: of the smaller count, and of the
// products of the counts (whole numbers, so exact in f64 below 2^53
// whatever the order). Each step moves past the smaller key, or both.
struct Shared {
    uint64_t sum_min = 0;
    double dot = 0;
};

template <class Key>
Shared shared_counts(const Profile<Key>& a, const Profile<Key>& b) noexcept {
    Shared s;
    size_t i = 0, j = 0;
    while (i < a.keys.size() && j < b.keys.size()) {
        const Key& ka = a.keys[i];
        const Key& kb = b.keys[j];
        const bool same = ka == kb, a_first = ka < kb;
        const uint64_t ca = a.counts[i], cb = b.counts[j];
        s.sum_min += same ? std::min(ca, cb) : 0;
        s.dot += same ? static_cast<double>(ca) * static_cast<double>(cb) : 0.0;
        i += same | a_first;
        j += !a_first;
    }
    return s;
}

template <class Key>
double set_similarity(SetMeasure measure, const Profile<Key>& a, const Profile<Key>& b) {
    if (a.empty() && b.empty()) return 1.0;
    const Shared s = shared_counts(a, b);
    switch (measure) {
        case SetMeasure::Cosine: {
            if (a.empty() || b.empty()) return 0.0;
            // The product of the two norms, not the root of the product: not
            // clamped, so equal profiles may give 0.9999999999999998.
            const double norms = std::sqrt(a.sum_sq) * std::sqrt(b.sum_sq);
            return norms > 0 ? s.dot / norms : 0.0;
        }
        case SetMeasure::Jaccard:
            // The sum of the larger counts over the union of keys.
            return static_cast<double>(s.sum_min) / static_cast<double>(a.total + b.total - s.sum_min);
        case SetMeasure::Overlap: {
            const uint64_t smaller = std::min(a.total, b.total);
            return smaller > 0 ? static_cast<double>(s.sum_min) / static_cast<double>(smaller) : 0.0;
        }
    }
    return 0.0;
}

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

SetMeasure set_measure_of(Algorithm algorithm) {
    switch (algorithm) {
        case Algorithm::NgramCosine:
        case Algorithm::TokenNgramCosine:
            return SetMeasure::Cosine;
        case Algorithm::NgramOverlap:
        case Algorithm::TokenNgramOverlap:
            return SetMeasure::Overlap;
        default:
            return SetMeasure::Jaccard;
    }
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

// One side of Sørensen-Dice: its characters without white space and the
// profile of their bigrams.
struct DiceSide {
    std::vector<char32_t> chars;
    Profile<uint64_t> bigrams;

    explicit DiceSide(std::string_view s)
        : chars(without_white_space(s)), bigrams(count_keys(packed_windows(std::span<const char32_t>(chars), 2))) {}
};

double dice(const DiceSide& a, const DiceSide& b) {
    if (a.chars == b.chars) return 1.0;
    if (a.chars.size() < 2 || b.chars.size() < 2) return 0.0;
    const uint64_t shared = shared_counts(a.bigrams, b.bigrams).sum_min;
    return static_cast<double>(2 * shared) / static_cast<double>(a.bigrams.total + b.bigrams.total);
}

// ------------------------------------------------------------------ tokens

// Words as views, and the copies they view where they are not slices of
// their text (lowercased words). Copies never move: a list keeps its
// elements in place (and costs nothing while empty).
struct Words {
    std::vector<std::string_view> views;
    std::forward_list<std::string> copies;
};

// The words of a text by the system's default tokenizer, lowercasing or
// not; views into the text itself where a word is a slice of it, so the
// text must outlive them.
Words words_of(std::string_view text, bool lowercase) {
    Tokenizer t = tokenizer_default();
    t.lowercase = lowercase;
    Words w;
    w.views.reserve(text.size() / 4 + 1);
    TokenStream stream(text, t);
    for (TokenView v; stream.next(v);) w.views.push_back(v.slice ? v.text : std::string_view(w.copies.emplace_front(v.text)));
    return w;
}

// Words given as strings, viewed.
Words words_of(std::span<const std::string> tokens) {
    return Words{std::vector<std::string_view>(tokens.begin(), tokens.end()), {}};
}

// Token ids for the comparisons of one first text: its words numbered from 1
// in order of first appearance; in a comparison, the second text's words
// that the first lacks are numbered after them.
class TokenIds {
  public:
    // The ids of the first text's words, which must outlive this: they are
    // keyed by their views.
    std::vector<uint64_t> number(std::span<const std::string_view> words) {
        known_.reserve(words.size());
        std::vector<uint64_t> ids;
        ids.reserve(words.size());
        for (std::string_view w : words) ids.push_back(known_.try_emplace(w, next_id(known_.size())).first->second);
        return ids;
    }

    std::vector<uint64_t> of_second(std::span<const std::string_view> words) const {
        absl::flat_hash_map<std::string_view, uint32_t> extra;
        extra.reserve(words.size());
        std::vector<uint64_t> ids;
        ids.reserve(words.size());
        for (std::string_view w : words) {
            auto it = known_.find(w);
            ids.push_back(it != known_.end() ? it->second
                                             : extra.try_emplace(w, next_id(known_.size() + extra.size())).first->second);
        }
        return ids;
    }

  private:
    static uint32_t next_id(size_t count) {
        VESK_CHECK(count < UINT32_MAX, "too many distinct tokens");
        return static_cast<uint32_t>(count + 1);
    }

    absl::flat_hash_map<std::string_view, uint32_t> known_;
};

// The profile of a token id sequence, made in the sequence's own storage.
// Ids are 32-bit numbers from 1, held in 64 bits: one id is a key, and so
// are two packed into one integer, the first in the high half (which a lone
// token leaves 0); three or more are the bytes of their ids, which a lone
// token (8 bytes) never equals.
struct TokenProfile {
    std::vector<uint64_t> ids;  // the keys, or the ids whose bytes the text keys view
    std::variant<Profile<uint64_t>, Profile<std::string_view>> profile;
};

TokenProfile token_profile(std::vector<uint64_t> ids, Algorithm algorithm, uint64_t n) {
    TokenProfile p;
    if (algorithm == Algorithm::TokenJaccard || n == 1) {
        p.profile = count_keys(std::move(ids));
    } else if (n == 2) {
        // Each window replaces its first id; a lone token stays as it is.
        for (size_t i = 0; i + 1 < ids.size(); ++i) ids[i] = (ids[i] << 32) | ids[i + 1];
        if (ids.size() > 1) ids.pop_back();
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
    TokenSide(Algorithm algorithm, uint64_t n, Words words)
        : algorithm_(algorithm), n_(n), words_(std::move(words)),
          profile_(token_profile(ids_.number(words_.views), algorithm, n)) {}

    double compare(const Words& words) const {
        const TokenProfile other = token_profile(ids_.of_second(words.views), algorithm_, n_);
        return std::visit(
            [&](const auto& pa) {
                using P = std::decay_t<decltype(pa)>;
                return set_similarity(set_measure_of(algorithm_), pa, std::get<P>(other.profile));
            },
            profile_.profile);
    }

  private:
    Algorithm algorithm_;
    uint64_t n_;
    Words words_;
    TokenIds ids_;
    TokenProfile profile_;
};

class PreparedTokens final : public detail::PreparedState {
  public:
    PreparedTokens(Algorithm algorithm, const SimilarityConfig& config, std::string_view a)
        : lowercase_(config.lowercase), a_(algorithm, config.n, words_of(a, config.lowercase)) {}

    Outcome compare(std::string_view b) const override {
        return {SimilarityResult::of_similarity(a_.compare(words_of(b, lowercase_))), {}};
    }

  private:
    bool lowercase_;
    TokenSide a_;
};

class PreparedCharNgrams final : public detail::PreparedState {
  public:
    PreparedCharNgrams(Algorithm algorithm, uint64_t n, std::string_view a)
        : measure_(set_measure_of(algorithm)), n_(n), a_(char_ngram_profile(a, n)) {}

    Outcome compare(std::string_view b) const override {
        return {SimilarityResult::of_similarity(compare_profiles(measure_, a_, char_ngram_profile(b, n_))), {}};
    }

  private:
    SetMeasure measure_;
    uint64_t n_;
    CharProfile a_;
};

class PreparedDice final : public detail::PreparedState {
  public:
    explicit PreparedDice(std::string_view a) : a_(a) {}

    Outcome compare(std::string_view b) const override {
        return {SimilarityResult::of_similarity(dice(a_, DiceSide(b))), {}};
    }

  private:
    DiceSide a_;
};

}  // namespace

double sorensen_dice(std::string_view a, std::string_view b) { return dice(DiceSide(a), DiceSide(b)); }

namespace detail {

double token_lists_similarity(Algorithm algorithm, uint64_t n, std::span<const std::string> a,
                              std::span<const std::string> b) {
    return TokenSide(algorithm, n, words_of(a)).compare(words_of(b));
}

double char_ngram_similarity(Algorithm algorithm, uint64_t n, std::string_view a, std::string_view b) {
    return compare_profiles(set_measure_of(algorithm), char_ngram_profile(a, n), char_ngram_profile(b, n));
}

double token_similarity(Algorithm algorithm, const SimilarityConfig& config, std::string_view a, std::string_view b) {
    return TokenSide(algorithm, config.n, words_of(a, config.lowercase)).compare(words_of(b, config.lowercase));
}

std::unique_ptr<PreparedState> prepare_profile(Algorithm algorithm, const SimilarityConfig& config,
                                               std::string_view a) {
    switch (algorithm) {
        case Algorithm::SorensenDice:
            return std::make_unique<PreparedDice>(a);
        case Algorithm::TokenJaccard:
        case Algorithm::TokenNgramJaccard:
        case Algorithm::TokenNgramCosine:
        case Algorithm::TokenNgramOverlap:
            return std::make_unique<PreparedTokens>(algorithm, config, a);
        default:
            return std::make_unique<PreparedCharNgrams>(algorithm, config.n, a);
    }
}

}  // namespace detail

}  // namespace vesk::core::similarity
