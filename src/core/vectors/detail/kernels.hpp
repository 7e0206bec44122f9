// The accumulation loops behind vectors.hpp, one set per layout. Every
// function of one set gives the same bits for one pair of rows, whichever of
// them computed it.
#pragma once

#include <cstddef>

namespace vesk::core::vectors::detail {

struct Ops {
    // The dot product in the cosine family's layout.
    float (*dot)(const float* a, const float* b, size_t n);
    // The dot product in the unit-norm family's layout.
    float (*dot_unit)(const float* a, const float* b, size_t n);
    // For each of `rows` rows of m (row length d): dots[r] = dot(q, row r) and
    // squares[r] = dot(row r, row r), cosine family, in one pass over the row.
    void (*many)(const float* q, const float* m, size_t rows, size_t d, float* dots, float* squares);
    // dots[r] = dot_unit(q, row r).
    void (*many_unit)(const float* q, const float* m, size_t rows, size_t d, float* dots);
    // out[i * ldo + j] = dot(row i of x, row j of y) for i < ni, j < nj (rows of d values).
    void (*tile)(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
    void (*tile_unit)(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
    // dots[j] = cosine_from_sums(dots[j], sq_a, sq_b[j]) for j < n.
    void (*cosines)(float* dots, float sq_a, const float* sq_b, size_t n);
};

// The set in use: the vector layouts when simd_fma_available(), else the portable one.
const Ops& ops();

// The portable layout.
const Ops& portable_ops();
// The vector layouts written lane by lane in plain C++: the vector set on
// processors without a vector unit of ours, and the reference for it.
const Ops& lane_ops();
// The vector layouts in AVX2 and FMA instructions, and the same with blocks of
// pairs in AVX-512; null where they cannot run.
const Ops* x86_ops();
const Ops* x86_512_ops();

}  // namespace vesk::core::vectors::detail
