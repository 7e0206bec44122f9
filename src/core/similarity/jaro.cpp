// Jaro and Jaro-Winkler. The matches are found as the definition walks them:
// for each character of the first text in order, the first unmatched equal
// character of the second text inside the match window. Up to 64 characters
// the second text's bit masks give it (the lowest candidate bit of the
// window), beyond that a cursor into the positions of each character.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "core/base/base.hpp"
#include "core/similarity/detail/chars.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/similarity.hpp"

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
uint64_t unordered_pairs(uint64_t flagged, std::span<const B> b, const absl::InlinedVector<char32_t, 64>& matched_a) {
    uint64_t differ = 0;
    size_t k = 0;
    for (uint64_t bits = flagged; bits != 0; bits &= bits - 1)
        differ += static_cast<char32_t>(b[static_cast<size_t>(std::countr_zero(bits))]) != matched_a[k++];
    return differ;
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
        const WordMasks pm(b);
        uint64_t flagged = 0;
        for (size_t i = 0; i < rows; ++i) {
            const size_t lo = i > r ? i - r : 0, hi = std::min(lb, i + r + 1);
            const uint64_t candidates = pm.get(static_cast<char32_t>(a[i])) & ~flagged & bit_range(lo, hi);
            if (candidates != 0) {
                flagged |= candidates & (~candidates + 1);
                matched_a.push_back(static_cast<char32_t>(a[i]));
            }
        }
        differ = unordered_pairs(flagged, b, matched_a);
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

    const size_t m = matched_a.size();
    if (m == 0) return 0.0;
    const uint64_t t = differ / 2;
    const auto md = static_cast<double>(m);
    return (md / static_cast<double>(la) + md / static_cast<double>(lb) + static_cast<double>(m - t) / md) / 3.0;
}

// Jaro-Winkler from the Jaro value: above 0.7, up to four leading characters
// in common raise it by (1 - j) * (p * l), the factor formed first.
template <class A, class B>
double winkler(double j, std::span<const A> a, std::span<const B> b, double p) {
    if (!(j > 0.7)) return j;
    const size_t limit = std::min({a.size(), b.size(), size_t{4}});
    size_t l = 0;
    while (l < limit && a[l] == b[l]) ++l;
    return j + (1.0 - j) * (p * static_cast<double>(l));
}

AlgorithmError prefix_weight_error(double p) {
    AlgorithmError e;
    if (p >= 0.0 && p <= 0.25) return e;  // NaN fails both tests
    e.kind = AlgorithmError::Kind::ParameterOutOfRange;
    e.parameter = "prefix_weight must be in [0.0, 0.25], got " + format_float_positional(p);
    return e;
}

double jaro_measure(const CodePoints& a, const CodePoints& b, bool winkler_boost, double p) {
    return detail::visit_pair(a, b, [&](auto x, auto y) {
        const double j = jaro_spans(x, y);
        return winkler_boost ? winkler(j, x, y, p) : j;
    });
}

class PreparedJaro final : public detail::PreparedState {
  public:
    PreparedJaro(bool winkler_boost, double p, std::string_view a) : winkler_(winkler_boost), p_(p), a_(a) {}

    Outcome compare(std::string_view b) const override {
        return {SimilarityResult::of_similarity(jaro_measure(a_, CodePoints(b), winkler_, p_)), {}};
    }

  private:
    bool winkler_;
    double p_;
    CodePoints a_;
};

}  // namespace

double jaro(std::string_view a, std::string_view b) { return jaro_measure(CodePoints(a), CodePoints(b), false, 0); }

Outcome jaro_winkler(std::string_view a, std::string_view b, double prefix_weight) {
    Outcome o;
    o.error = prefix_weight_error(prefix_weight);
    if (o.ok())
        o.result = SimilarityResult::of_similarity(jaro_measure(CodePoints(a), CodePoints(b), true, prefix_weight));
    return o;
}

namespace detail {

std::unique_ptr<PreparedState> prepare_jaro(Algorithm algorithm, double prefix_weight, std::string_view a) {
    const bool boost = algorithm == Algorithm::JaroWinkler;
    if (boost) {
        if (AlgorithmError e = prefix_weight_error(prefix_weight)) return prepare_refusal(std::move(e));
    }
    return std::make_unique<PreparedJaro>(boost, prefix_weight, a);
}

}  // namespace detail

}  // namespace vesk::core::similarity
