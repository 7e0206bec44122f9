// The pairs of two lists of texts that reach a score: every left text
// against every right one, each text prepared once.
//
// The Jaccard measures compare multisets, and their positive thresholds
// admit a filter that never loses a pair: with J = S / (|A| + |B| - S),
// where S is the shared count, J >= t forces S >= t |A| and S >= t |B|.
// Order all keys once (rarest first); the first key A and B share in that
// order then lies in the prefix of A whose remaining weight, that key
// included, is still at least t |A|, and likewise in B's prefix (everything
// they share lies at or after it, and S is at most A's weight there). So
// only pairs whose prefixes meet need scoring, and they are found through an
// index of the right texts' prefix keys. The key through which a pair is
// first met is the first key they share, so S is at most the smaller of the
// two weights from that key on, which bounds J before any merge. The sizes
// filter too: S <= min(|A|, |B|), so min >= t max.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/similarity/detail/families.hpp"
#include "core/similarity/detail/profiles.hpp"
#include "core/similarity/similarity.hpp"

namespace vesk::core::similarity {

namespace {

using detail::Profile;
using Rows = std::vector<std::vector<ColumnScore>>;

float score_of(const std::optional<SimilarityResult>& r) noexcept {
    return r ? static_cast<float>(r->similarity) : 0.0f;
}

// Every pair scored: `row_scorer(i)` gives the scorer of row i, a callable
// from a right index to the pair's score.
template <class RowScorer>
Rows every_pair(size_t na, size_t nb, float threshold, const RowKeep& keep, RowScorer&& row_scorer) {
    return pool::parallel_map(na, pool::kGrainRow, [&](size_t i) {
        auto score = row_scorer(i);
        std::vector<ColumnScore> row;
        for (size_t j = 0; j < nb; ++j) {
            const float s = score(j);
            if (s >= threshold) row.push_back({j, s});
        }
        if (keep) keep(i, row);
        return row;
    });
}

// The Jaccard pairs at a positive threshold, through the prefix filter
// above. `p` holds the ranked profiles of the left texts, then the right.
Rows jaccard_pairs(const std::vector<Profile<uint32_t>>& p, size_t na, size_t nb, float threshold,
                   const RowKeep& keep) {
    // A pair is kept when its J, rounded to single precision, reaches the
    // threshold; every such J is at least the float below the threshold.
    // The filter bounds also give a little, against the rounding of t |A|.
    const double t = static_cast<double>(std::nextafter(threshold, 0.0f));
    constexpr double kSlack = 1.0 - 1e-9;
    const auto prefix_len = [&](const Profile<uint32_t>& q) {
        const double need = t * static_cast<double>(q.total) * kSlack;
        uint64_t rest = q.total;  // the weight of the keys from k on
        size_t k = 0;
        while (k < q.keys.size() && static_cast<double>(rest) >= need) rest -= q.counts[k++];
        return k;
    };

    // The right texts by prefix key, and the empty ones (J = 1 between two
    // empty profiles, 0 between an empty and another).
    uint32_t key_count = 0;
    for (const Profile<uint32_t>& q : p)
        if (!q.keys.empty()) key_count = std::max(key_count, q.keys.back() + 1);
    struct Posting {
        size_t right;
        uint64_t rest;  // the right text's weight from the key on
    };
    std::vector<size_t> starts(size_t{key_count} + 1, 0), empty_right;
    std::vector<size_t> right_prefix(nb);
    std::vector<uint64_t> right_total(nb);  // at hand while probing, unlike the profiles
    for (size_t j = 0; j < nb; ++j) {
        const Profile<uint32_t>& b = p[na + j];
        right_total[j] = b.total;
        if (b.empty()) empty_right.push_back(j);
        right_prefix[j] = prefix_len(b);
        for (size_t k = 0; k < right_prefix[j]; ++k) ++starts[b.keys[k] + 1];
    }
    for (size_t k = 0; k < key_count; ++k) starts[k + 1] += starts[k];
    std::vector<Posting> postings(starts.back());
    std::vector<size_t> fill(starts.begin(), starts.end() - 1);
    for (size_t j = 0; j < nb; ++j) {
        const Profile<uint32_t>& b = p[na + j];
        uint64_t rest = b.total;
        for (size_t k = 0; k < right_prefix[j]; ++k) {
            postings[fill[b.keys[k]]++] = {j, rest};
            rest -= b.counts[k];
        }
    }
    // Whether a shared count of at most s can give J >= t.
    const auto may_reach = [&](uint64_t s, uint64_t ta, uint64_t tb) {
        const auto smaller = static_cast<double>(std::min(ta, tb)), larger = static_cast<double>(std::max(ta, tb));
        if (smaller < t * larger * kSlack) return false;
        const auto bound = static_cast<double>(std::min({s, ta, tb}));
        return bound >= t * (static_cast<double>(ta + tb) - bound) * kSlack;
    };

    const bool empties_match = 1.0f >= threshold;
    // Ranges of many rows: each range clears a mark per right text.
    const size_t grain = std::max<size_t>(pool::kGrainRow, na / (8 * pool::workers()));
    Rows rows(na);
    pool::parallel_for(na, grain, [&](size_t begin, size_t end) {
        std::vector<size_t> seen(nb, SIZE_MAX);  // the last row that met each right text
        std::vector<size_t> candidates;
        for (size_t i = begin; i < end; ++i) {
            const Profile<uint32_t>& a = p[i];
            std::vector<ColumnScore>& row = rows[i];
            if (a.empty()) {
                if (empties_match)
                    for (size_t j : empty_right) row.push_back({j, 1.0f});
                if (keep) keep(i, row);
                continue;
            }
            candidates.clear();
            const size_t prefix = prefix_len(a);
            uint64_t rest = a.total;
            for (size_t k = 0; k < prefix; ++k) {
                const uint32_t key = a.keys[k];
                for (size_t x = starts[key]; x < starts[key + 1]; ++x) {
                    const Posting& post = postings[x];
                    const size_t j = post.right;
                    if (seen[j] == i) continue;
                    seen[j] = i;  // met first here: later keys bound no higher
                    if (may_reach(std::min(rest, post.rest), a.total, right_total[j])) candidates.push_back(j);
                }
                rest -= a.counts[k];
            }
            std::sort(candidates.begin(), candidates.end());
            for (size_t j : candidates) {
                const auto s = static_cast<float>(detail::set_similarity(detail::SetMeasure::Jaccard, a, p[na + j]));
                if (s >= threshold) row.push_back({j, s});
            }
            if (keep) keep(i, row);
        }
    });
    return rows;
}

}  // namespace

Rows pairs_at_least(Algorithm algorithm, const SimilarityConfig& config, std::span<const std::string_view> left,
                    std::span<const std::string_view> right, float threshold, const RowKeep& keep) {
    measure(algorithm, config, {}, {});  // options the measure refuses are refused before anything is prepared
    const size_t na = left.size(), nb = right.size();
    if (std::isnan(threshold)) return Rows(na);
    std::vector<std::string_view> texts(left.begin(), left.end());
    texts.insert(texts.end(), right.begin(), right.end());

    switch (detail::family_of(algorithm)) {
        case detail::Family::Profile:
        case detail::Family::Tokens: {
            if (algorithm == Algorithm::SorensenDice) {
                const std::vector<detail::DiceSide> sides = pool::parallel_map(
                    texts.size(), pool::kGrainText, [&](size_t t) { return detail::DiceSide(texts[t]); });
                return every_pair(na, nb, threshold, keep, [&](size_t i) {
                    return [&, i](size_t j) { return static_cast<float>(detail::dice(sides[i], sides[na + j])); };
                });
            }
            const std::vector<Profile<uint32_t>> profiles = detail::ranked_profiles(algorithm, config, texts);
            const detail::SetMeasure set = detail::set_measure_of(algorithm);
            if (set == detail::SetMeasure::Jaccard && threshold > 0)
                return jaccard_pairs(profiles, na, nb, threshold, keep);
            return every_pair(na, nb, threshold, keep, [&](size_t i) {
                return [&, i](size_t j) {
                    return static_cast<float>(detail::set_similarity(set, profiles[i], profiles[na + j]));
                };
            });
        }
        case detail::Family::Phonetic: {
            const bool soundex = algorithm == Algorithm::Soundex;
            const std::vector<std::string> codes = pool::parallel_map(texts.size(), pool::kGrainText, [&](size_t t) {
                return soundex ? soundex_code(texts[t]) : metaphone_code(texts[t]);
            });
            return every_pair(na, nb, threshold, keep, [&](size_t i) {
                return [&, i](size_t j) {
                    return static_cast<float>(detail::phonetic_codes_similarity(algorithm, codes[i], codes[na + j]));
                };
            });
        }
        case detail::Family::Sequence:
        case detail::Family::Jaro: break;
    }
    return every_pair(na, nb, threshold, keep, [&](size_t i) {
        return [&, prepared = PreparedOperand(algorithm, config, left[i])](size_t j) {
            return score_of(prepared.compare(right[j]));
        };
    });
}

}  // namespace vesk::core::similarity
