// Pair, one-to-many and neighbouring-row scores, and L2 normalisation.
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/vectors/detail/kernels.hpp"
#include "core/vectors/detail/shapes.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::core::vectors {

using detail::ops;

namespace {

void check_pair(Floats a, Floats b) {
    // Emptiness is checked before length, so two empty inputs give the empty-vector error.
    if (a.empty() || b.empty()) detail::throw_empty();
    if (a.size() != b.size()) detail::throw_dimension_mismatch(a.size(), b.size());
}

}  // namespace

float cosine(Floats a, Floats b) {
    check_pair(a, b);
    const auto& k = ops();
    const size_t n = a.size();
    // The three dots give the cross term and both squared norms, all in the cosine family's
    // layout.
    return cosine_from_sums(k.dot(a.data(), b.data(), n), k.dot(a.data(), a.data(), n), k.dot(b.data(), b.data(), n));
}

float cosine_normalized(Floats a, Floats b) {
    check_pair(a, b);
    // Only the dot is taken, so a and b must already have unit norm; clamping keeps rounding
    // inside the unit range.
    return clamp_unit(ops().dot_unit(a.data(), b.data(), a.size()));
}

std::vector<float> cosine_one_to_many(Floats query, Floats flat, size_t d) {
    // Shape errors are thrown before anything is allocated.
    const size_t n = detail::one_to_many_rows(query, flat, d);
    std::vector<float> out(n, 0.0f);
    const auto& k = ops();
    const float nq = k.dot(query.data(), query.data(), d);
    // A zero query norm returns all zeros without reading the rows.
    if (nq <= 0.0f || n == 0) return out;
    std::vector<float> squares(n);
    // One pass yields each row's dot and squared norm, and cosines then turns the dots into scores
    // in place.
    k.many(query.data(), flat.data(), n, d, out.data(), squares.data());
    k.cosines(out.data(), nq, squares.data(), n);
    return out;
}

std::vector<float> cosine_one_to_many_normalized(Floats query, Floats flat, size_t d) {
    const size_t n = detail::one_to_many_rows(query, flat, d);
    std::vector<float> out(n);
    if (n == 0) return out;
    ops().many_unit(query.data(), flat.data(), n, d, out.data());
    for (float& s : out) s = clamp_unit(s);
    return out;
}

std::vector<float> cosine_adjacent(Floats flat, size_t d) {
    const size_t n = detail::rows(flat, d);
    // Fewer than two rows give no neighbouring pair, so the result is empty.
    if (n < 2) return {};
    const auto& k = ops();
    const float* m = flat.data();
    std::vector<float> out(n - 1);
    // out[i] scores row i against row i + 1; each row's squared norm is computed once and carried
    // into the next pair.
    float sq_prev = k.dot(m, m, d);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float* next = m + (i + 1) * d;
        const float sq_next = k.dot(next, next, d);
        out[i] = cosine_from_sums(k.dot(m + i * d, next, d), sq_prev, sq_next);
        sq_prev = sq_next;
    }
    return out;
}

std::vector<float> cosine_adjacent_normalized(Floats flat, size_t d) {
    const size_t n = detail::rows(flat, d);
    if (n < 2) return {};
    const auto& k = ops();
    std::vector<float> out(n - 1);
    for (size_t i = 0; i + 1 < n; ++i)
        out[i] = clamp_unit(k.dot_unit(flat.data() + i * d, flat.data() + (i + 1) * d, d));
    return out;
}

bool l2_normalize(std::span<float> v) {
    if (v.empty()) detail::throw_empty();
    const float s = ops().dot(v.data(), v.data(), v.size());
    // A zero vector is left unchanged and reported as false.
    if (s <= 0.0f) return false;
    // A value such as 1e20 squares to 1e40, which is past float's range but fine as a double.
    if (std::isinf(s)) {
        // The squares of large finite elements overflow f32 but not f64: take
        // the norm there rather than scale everything to zero.
        double s64 = 0.0;
        bool finite = true;
        for (float x : v) {
            finite = finite && std::isfinite(x);
            s64 += static_cast<double>(x) * static_cast<double>(x);
        }
        // The double path is used only when every element is finite.
        if (finite) {
            const double norm = std::sqrt(s64);
            for (float& x : v) x = static_cast<float>(static_cast<double>(x) / norm);
            return true;
        }
    }
    // The reciprocal is taken once in double, then each element costs one multiply.
    const auto inv = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
    for (float& x : v) x = x * inv;
    return true;
}

}  // namespace vesk::core::vectors
