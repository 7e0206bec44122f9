// Jaro and Jaro-Winkler. The matches are found as the definition walks them:
// for each character of the first text in order, the first unmatched equal
// character of the second text inside the match window. Up to 64 characters
// the second text's bit masks give it (the lowest candidate bit of the
// window), beyond that a cursor into the positions of each character.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/similarity/detail/chars.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::similarity {

namespace {

using detail::CodePoints;
using detail::WordMasks;

// Bits [lo, hi) of a word, 0 <= lo < hi <= 64.
inline uint64_t bit_range(size_t lo, size_t hi) noexcept {
    const uint64_t below_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return below_hi & ~((uint64_t{1} << lo) - 1);
}

// The positions of a text's characters grouped by character, each group in
// increasing order.
class Occurrences {
  public:
    template <class B>
    explicit Occurrences(std::span<const B> b) {
        std::vector<uint32_t> group(b.size());
        for (size_t k = 0; k < b.size(); ++k) group[k] = ids_.add(static_cast<char32_t>(b[k]));
        starts_.assign(ids_.size() + 1, 0);
        for (uint32_t g : group) ++starts_[g + 1];
        for (size_t g = 0; g < ids_.size(); ++g) starts_[g + 1] += starts_[g];
        positions_.resize(b.size());
        std::vector<size_t> fill(starts_.begin(), starts_.end() - 1);
        for (size_t k = 0; k < b.size(); ++k) positions_[fill[group[k]]++] = k;
    }

    size_t groups() const noexcept { return ids_.size(); }
    uint32_t group_of(char32_t c) const noexcept { return ids_.find(c); }
    size_t begin(size_t g) const noexcept { return starts_[g]; }
    size_t end(size_t g) const noexcept { return starts_[g + 1]; }
    size_t position(size_t k) const noexcept { return positions_[k]; }

  private:
    detail::CharIds ids_;
    std::vector<size_t> starts_, positions_;
};

// Counts the matched characters of b (the set bits of `flagged`, in order)
// that differ from the matched characters of a, in order.
template <class B>
uint64_t unordered_pairs(uint64_t flagged, std::span<const B> b, const char32_t* matched_a) {
    uint64_t differ = 0;
    size_t k = 0;
    for (uint64_t bits = flagged; bits != 0; bits &= bits - 1)
        differ += static_cast<char32_t>(b[static_cast<size_t>(std::countr_zero(bits))]) != matched_a[k++];
    return differ;
}

// The Jaro value of m matches (m - t of them in order) between texts of la
// and lb characters; every road ends here, so all give the same bits.
inline double jaro_value(size_t m, uint64_t differ, size_t la, size_t lb) noexcept {
    if (m == 0) return 0.0;
    const uint64_t t = differ / 2;
    const auto md = static_cast<double>(m);
    return (md / static_cast<double>(la) + md / static_cast<double>(lb) + static_cast<double>(m - t) / md) / 3.0;
}

// Jaro-Winkler from the Jaro value: above 0.7, the l <= 4 leading characters
// in common raise it by (1 - j) * (p * l), the factor formed first.
inline double winkler_value(double j, size_t l, double p) noexcept {
    if (!(j > 0.7)) return j;
    return j + (1.0 - j) * (p * static_cast<double>(l));
}

template <class A, class B>
double jaro_spans(std::span<const A> a, std::span<const B> b) {
    const size_t la = a.size(), lb = b.size();
    if (la == 0 && lb == 0) return 1.0;
    if (la == 0 || lb == 0) return 0.0;
    const size_t r = std::max<size_t>(std::max(la, lb) / 2, 1) - 1;

    absl::InlinedVector<char32_t, 64> matched_a;
    uint64_t differ = 0;
    // Windows only move right, so once one starts past b nothing is left to match.
    const size_t rows = std::min(la, lb + r);
    if (lb <= 64) {
        // Without a branch on whether a character matched: a mispredicted
        // one would wait for the look-up of its mask.
        const WordMasks pm(b);
        uint64_t flagged = 0;
        char32_t matched[65];  // at most lb matches, and one place written past them
        size_t m = 0;
        for (size_t i = 0; i < rows; ++i) {
            const size_t lo = i > r ? i - r : 0, hi = std::min(lb, i + r + 1);
            const uint64_t candidates = pm.get(static_cast<char32_t>(a[i])) & ~flagged & bit_range(lo, hi);
            flagged |= candidates & (~candidates + 1);
            matched[m] = static_cast<char32_t>(a[i]);
            m += candidates != 0;
        }
        return jaro_value(m, unordered_pairs(flagged, b, matched), la, lb);
    } else {
        // Past one word: the positions of each character of b in order, and
        // for each character a cursor. Windows only move right, and each
        // match takes the first unmatched position at or after the window's
        // start, so the matched positions of a character in a window always
        // come first: the cursor skips them and those left behind.
        const Occurrences occ(b);
        std::vector<size_t> cursor(occ.groups());
        for (size_t g = 0; g < cursor.size(); ++g) cursor[g] = occ.begin(g);
        std::vector<uint8_t> flagged(lb, 0);
        for (size_t i = 0; i < rows; ++i) {
            const uint32_t g = occ.group_of(static_cast<char32_t>(a[i]));
            if (g == detail::CharIds::kNone) continue;
            const size_t lo = i > r ? i - r : 0, hi = std::min(lb, i + r + 1);
            size_t k = cursor[g];
            const size_t end = occ.end(g);
            while (k < end && occ.position(k) < lo) ++k;
            if (k < end && occ.position(k) < hi) {
                flagged[occ.position(k)] = 1;
                matched_a.push_back(static_cast<char32_t>(a[i]));
                ++k;
            }
            cursor[g] = k;
        }
        size_t next = 0;
        for (size_t pos = 0; pos < lb; ++pos)
            if (flagged[pos]) differ += static_cast<char32_t>(b[pos]) != matched_a[next++];
    }

    return jaro_value(matched_a.size(), differ, la, lb);
}

// The common prefix of a and b, up to four characters.
template <class A, class B>
size_t winkler_prefix(std::span<const A> a, std::span<const B> b) noexcept {
    const size_t limit = std::min({a.size(), b.size(), size_t{4}});
    size_t l = 0;
    while (l < limit && a[l] == b[l]) ++l;
    return l;
}

template <class A, class B>
double winkler(double j, std::span<const A> a, std::span<const B> b, double p) {
    if (!(j > 0.7)) return j;
    return winkler_value(j, winkler_prefix(a, b), p);
}

void check_prefix_weight(double p) {
    if (p >= 0.0 && p <= 0.25) return;  // NaN fails both tests
    throw_value("parameter out of range: prefix_weight must be in [0.0, 0.25], got " + format_float_positional(p));
}

double jaro_measure(const CodePoints& a, const CodePoints& b, bool winkler_boost, double p) {
    return detail::visit_pair(a, b, [&](auto x, auto y) {
        const double j = jaro_spans(x, y);
        return winkler_boost ? winkler(j, x, y, p) : j;
    });
}

// A first text of at most 64 characters, read once for second texts of at
// most 64: each distinct character of it has a small id, and a second text
// is read once into one position mask per id and the ids of its characters.
// Its characters the first text lacks never match, so they need no mask, and
// equal ids are equal characters, so the walk over ids finds the matches,
// transpositions and common prefix the walk over characters finds. Per
// second text the work is its own length and the first text's, nothing
// sized by an alphabet.
class ShortQuery {
  public:
    static constexpr size_t kMax = 64;
    static constexpr uint8_t kNone = kMax;  // a mask slot of its own, never read

    explicit ShortQuery(const CodePoints& a) {
        ascii_.fill(kNone);
        a.visit([&](auto chars) {
            size_ = chars.size();
            for (size_t i = 0; i < chars.size(); ++i) ids_[i] = add(static_cast<char32_t>(chars[i]));
        });
    }

    // The Jaro value against b and the common prefix (up to four), or
    // nothing when b is longer than kMax characters.
    struct Score {
        double jaro;
        size_t prefix;
    };
    std::optional<Score> score(std::string_view b) const noexcept {
        std::array<uint64_t, kMax + 1> masks;
        std::fill_n(masks.begin(), distinct_, 0);
        masks[kNone] = 0;
        std::array<uint8_t, kMax> b_ids;
        size_t lb = 0;
        for (size_t i = 0; i < b.size();) {
            if (lb == kMax) return std::nullopt;
            const auto byte = static_cast<unsigned char>(b[i]);
            uint8_t id;
            if (byte < 0x80) {
                id = ascii_[byte];
                ++i;
            } else {
                id = wide_id(unicode::decode_next(b.data(), b.size(), i));
            }
            b_ids[lb] = id;
            masks[id] |= uint64_t{1} << lb;
            ++lb;
        }
        const size_t la = size_;
        size_t prefix = 0;
        const size_t limit = std::min({la, lb, size_t{4}});
        while (prefix < limit && ids_[prefix] == b_ids[prefix]) ++prefix;
        if (la == 0 && lb == 0) return Score{1.0, prefix};
        if (la == 0 || lb == 0) return Score{0.0, prefix};
        const size_t r = std::max<size_t>(std::max(la, lb) / 2, 1) - 1;
        const size_t rows = std::min(la, lb + r);
        std::array<uint8_t, kMax> matched_a;
        size_t m = 0;
        uint64_t flagged = 0;
        // The window of row i, bits [i - r, i + r]: r <= 31, so it fits a
        // word; the masks hold no bit at or past lb, which bounds it on the
        // right. It grows by one bit a row until row r, then moves.
        uint64_t window = bit_range(0, r + 1);
        for (size_t i = 0; i < rows; ++i) {
            const uint64_t candidates = masks[ids_[i]] & ~flagged & window;
            flagged |= candidates & (~candidates + 1);
            matched_a[m] = ids_[i];
            m += candidates != 0;
            window = (window << 1) | (i < r ? 1 : 0);
        }
        uint64_t differ = 0;
        size_t k = 0;
        for (uint64_t bits = flagged; bits != 0; bits &= bits - 1)
            differ += b_ids[static_cast<size_t>(std::countr_zero(bits))] != matched_a[k++];
        return Score{jaro_value(m, differ, la, lb), prefix};
    }

  private:
    uint8_t add(char32_t c) {
        if (c < 128) {
            if (ascii_[c] == kNone) ascii_[c] = static_cast<uint8_t>(distinct_++);
            return ascii_[c];
        }
        const uint8_t id = wide_id(c);
        if (id != kNone) return id;
        wide_.push_back({c, static_cast<uint8_t>(distinct_++)});
        return wide_.back().id;
    }

    uint8_t wide_id(char32_t c) const noexcept {
        for (const Wide& w : wide_)
            if (w.c == c) return w.id;
        return kNone;
    }

    struct Wide {
        char32_t c;
        uint8_t id;
    };
    std::array<uint8_t, 128> ascii_;
    absl::InlinedVector<Wide, 4> wide_;
    std::array<uint8_t, kMax> ids_{};
    size_t size_ = 0, distinct_ = 0;
};

class PreparedJaro final : public detail::PreparedState {
  public:
    PreparedJaro(bool winkler_boost, double p, std::string_view a) : winkler_(winkler_boost), p_(p), a_(a) {
        if (a_.size() <= ShortQuery::kMax) short_.emplace(a_);
    }

    std::optional<SimilarityResult> compare(std::string_view b) const override {
        if (short_) {
            if (const std::optional<ShortQuery::Score> s = short_->score(b)) {
                const double j = winkler_ ? winkler_value(s->jaro, s->prefix, p_) : s->jaro;
                return SimilarityResult::of_similarity(j);
            }
        }
        return SimilarityResult::of_similarity(jaro_measure(a_, CodePoints(b), winkler_, p_));
    }

  private:
    bool winkler_;
    double p_;
    CodePoints a_;
    std::optional<ShortQuery> short_;
};

}  // namespace

double jaro(std::string_view a, std::string_view b) { return jaro_measure(CodePoints(a), CodePoints(b), false, 0); }

double jaro_winkler(std::string_view a, std::string_view b, double prefix_weight) {
    check_prefix_weight(prefix_weight);
    return jaro_measure(CodePoints(a), CodePoints(b), true, prefix_weight);
}

namespace detail {

std::unique_ptr<PreparedState> prepare_jaro(Algorithm algorithm, double prefix_weight, std::string_view a) {
    const bool boost = algorithm == Algorithm::JaroWinkler;
    if (boost) check_prefix_weight(prefix_weight);
    return std::make_unique<PreparedJaro>(boost, prefix_weight, a);
}

}  // namespace detail

}  // namespace vesk::core::similarity
