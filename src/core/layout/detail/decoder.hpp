// The two steps of the line-label decoder on their own: the Viterbi pass
// over any source of emission costs (the decoder's come from heading
// features; tests give their own), and the rules after it over any labels.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/layout/decoder.hpp"
#include "core/layout/heading.hpp"

namespace vesk::core::layout::detail {

// A cost takes part only when it is neither infinite nor NaN.
inline bool finite_cost(float x) noexcept { return std::isfinite(x); }

// The cheapest label sequence of n lines, emission(t) giving line t's seven
// costs. A candidate replaces the best so far only when strictly smaller, so
// ties go to the lower previous label; a line that no finite road reaches
// keeps +inf with blank behind it. There is no start-of-document cost.
template <class Emission>
std::vector<LineLabel> viterbi(size_t n, Emission&& emission, const TransitionCosts& transitions) {
    std::vector<LineLabel> labels(n);
    if (n == 0) return labels;
    std::vector<std::array<uint8_t, kLineLabels>> back(n);
    LabelCosts prev = emission(size_t{0});
    for (size_t t = 1; t < n; ++t) {
        const LabelCosts emit = emission(t);
        LabelCosts cur;
        for (size_t c = 0; c < kLineLabels; ++c) {
            float best = kInf;
            uint8_t from = 0;
            if (finite_cost(emit[c]))
                for (size_t p = 0; p < kLineLabels; ++p) {
                    if (!finite_cost(prev[p])) continue;
                    const float candidate = emit[c] + (prev[p] + transitions[p][c]);
                    if (candidate < best) {
                        best = candidate;
                        from = static_cast<uint8_t>(p);
                    }
                }
            cur[c] = best;
            back[t][c] = from;
        }
        prev = cur;
    }
    // The last line: the cheapest label, blank's NaN counted as +inf.
    size_t last = 0;
    float best = std::isnan(prev[0]) ? kInf : prev[0];
    for (size_t l = 1; l < kLineLabels; ++l)
        if (prev[l] < best) {
            best = prev[l];
            last = l;
        }
    labels[n - 1] = static_cast<LineLabel>(last);
    for (size_t t = n - 1; t > 0; --t) labels[t - 1] = static_cast<LineLabel>(back[t][static_cast<size_t>(labels[t])]);
    return labels;
}

// The post-decode rules in their order (heading continuation, capitalised
// runs, table-of-contents pairs), as far as `rules` switches them on; none
// when `rules.enable` is off or there are fewer than two lines.
void apply_post_decode_rules(std::span<const HeadingFeatureVector> features, std::vector<LineLabel>& labels,
                             const PostDecodeRules& rules);

}  // namespace vesk::core::layout::detail
