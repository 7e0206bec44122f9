// The portable layout, the vector layouts lane by lane, and the choice between
// them, made once per process.
#include <cmath>
#include <cstddef>

#include "core/vectors/detail/kernels.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::core::vectors {

#if defined(__x86_64__)
namespace x86 {  // kernels_x86.cpp
// The AVX2 set. It comes from a file compiled for those instructions alone, so none of these may
// be called until cpu_has has confirmed the processor supports them.
float dot(const float* a, const float* b, size_t n);
float dot_unit(const float* a, const float* b, size_t n);
void many(const float* q, const float* m, size_t rows, size_t d, float* dots, float* squares);
void many_unit(const float* q, const float* m, size_t rows, size_t d, float* dots);
void tile(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
void tile_unit(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
void cosines(float* dots, float sq_a, const float* sq_b, size_t n);
}  // namespace x86
namespace x86_512 {  // kernels_x86_512.cpp
// Only the two tile kernels have AVX-512 forms. kAvx512 takes every other entry from the AVX2 set.
void tile(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
void tile_unit(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo);
}  // namespace x86_512
#endif

namespace detail {
namespace {

// ---------------------------------------------------------------- portable

float portable_dot(const float* a, const float* b, size_t n) {
    // Four running sums, with element i feeding sum i mod 4. For n = 10, elements 0 to 7 go into
    // p, then 8 and 9 are fused one at a time onto the combined total.
    float p[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int r = 0; r < 4; ++r) p[r] = std::fma(a[i + r], b[i + r], p[r]);
    // The partial sums are joined pairwise in a fixed order before the tail, so the result depends
    // only on the inputs and n.
    float t = (p[0] + p[1]) + (p[2] + p[3]);
    for (; i < n; ++i) t = std::fma(a[i], b[i], t);
    return t;
}

// ---------------------------------------------------------------- lane by lane

float lane_dot(const float* a, const float* b, size_t n) {
    // Groups of eight feed both halves, and a leftover group of four feeds only lanes 0 to 3. For
    // n = 13, elements 0 to 7 fill all eight lanes, 8 to 11 go into lanes 0 to 3, and 12 goes
    // through the scalar tail.
    float acc[8] = {};  // lanes 0-3: first accumulator, 4-7: second
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l) acc[l] = std::fma(a[i + l], b[i + l], acc[l]);
    // The loop above leaves i <= n, so n - i cannot wrap.
    if (n - i >= 4) {
        for (int l = 0; l < 4; ++l) acc[l] = std::fma(a[i + l], b[i + l], acc[l]);
        i += 4;
    }
    float s[4];
    for (int l = 0; l < 4; ++l) s[l] = acc[l] + acc[4 + l];
    float t = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i) t = std::fma(a[i], b[i], t);
    return t;
}

float lane_dot_unit(const float* a, const float* b, size_t n) {
    // For n = 29, elements 0 to 15 go to A0 to A3, 16 to 23 go to A0 and A1, 24 to 27 go to A0
    // alone, and 28 goes through the scalar tail.
    float acc[16] = {};  // A0 lanes 0-3, A1 4-7, A2 8-11, A3 12-15
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (int l = 0; l < 16; ++l) acc[l] = std::fma(a[i + l], b[i + l], acc[l]);
    if (n - i >= 8) {
        for (int l = 0; l < 8; ++l) acc[l] = std::fma(a[i + l], b[i + l], acc[l]);
        i += 8;
    }
    if (n - i >= 4) {
        for (int l = 0; l < 4; ++l) acc[l] = std::fma(a[i + l], b[i + l], acc[l]);
        i += 4;
    }
    float s[4];
    // Each lane is reduced as (A0 + A1) + (A2 + A3) before the lanes are added pairwise. Any other
    // grouping can change the bits of the result.
    for (int l = 0; l < 4; ++l) s[l] = (acc[l] + acc[4 + l]) + (acc[8 + l] + acc[12 + l]);
    float t = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i) t = std::fma(a[i], b[i], t);
    return t;
}

// Row loops over a pair function: the sets without vector code of their own.
template <float (*Dot)(const float*, const float*, size_t)>
void many_by_pairs(const float* q, const float* m, size_t rows, size_t d, float* dots, float* squares) {
    // The sum of squares uses the same Dot as the dot product, so a cosine built from them matches
    // one built from Dot on each pair.
    for (size_t r = 0; r < rows; ++r) {
        dots[r] = Dot(q, m + r * d, d);
        squares[r] = Dot(m + r * d, m + r * d, d);
    }
}

// Unit-norm rows need no sums of squares, so only dots is written.
template <float (*Dot)(const float*, const float*, size_t)>
void many_unit_by_pairs(const float* q, const float* m, size_t rows, size_t d, float* dots) {
    for (size_t r = 0; r < rows; ++r) dots[r] = Dot(q, m + r * d, d);
}

// Converts each entry in place from a dot product into a cosine, using the shared sum of squares
// sq_a and that column's sq_b[j].
void scalar_cosines(float* dots, float sq_a, const float* sq_b, size_t n) {
    for (size_t j = 0; j < n; ++j) dots[j] = cosine_from_sums(dots[j], sq_a, sq_b[j]);
}

// ldo is out's row stride, so a tile can land inside a wider matrix. Every entry is one full
// pair-function call.
template <float (*Dot)(const float*, const float*, size_t)>
void tile_by_pairs(const float* x, size_t ni, const float* y, size_t nj, size_t d, float* out, size_t ldo) {
    for (size_t i = 0; i < ni; ++i)
        for (size_t j = 0; j < nj; ++j) out[i * ldo + j] = Dot(x + i * d, y + j * d, d);
}

#if defined(__x86_64__)
// The AVX-512 set also needs AVX2 and FMA, because it borrows every non-tile kernel from the AVX2
// set.
bool cpu_has(bool avx512) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           (!avx512 || __builtin_cpu_supports("avx512f"));
}
#endif

// The sets, constant-initialised: no guard, nothing run before main.
constexpr Ops kPortable{&portable_dot,
                        &portable_dot,
                        &many_by_pairs<portable_dot>,
                        &many_unit_by_pairs<portable_dot>,
                        &tile_by_pairs<portable_dot>,
                        &tile_by_pairs<portable_dot>,
                        &scalar_cosines};
// The unit-norm entries use the four-accumulator sum and the others use the two-accumulator sum.
// The fields are positional and follow Ops' order.
constexpr Ops kLanes{&lane_dot,
                     &lane_dot_unit,
                     &many_by_pairs<lane_dot>,
                     &many_unit_by_pairs<lane_dot_unit>,
                     &tile_by_pairs<lane_dot>,
                     &tile_by_pairs<lane_dot_unit>,
                     &scalar_cosines};
#if defined(__x86_64__)
// The two x86 sets differ only in their tile kernels.
constexpr Ops kAvx2{&x86::dot, &x86::dot_unit, &x86::many, &x86::many_unit, &x86::tile, &x86::tile_unit, &x86::cosines};
constexpr Ops kAvx512{&x86::dot,      &x86::dot_unit,      &x86::many,   &x86::many_unit,
                      &x86_512::tile, &x86_512::tile_unit, &x86::cosines};
#endif

}  // namespace

const Ops& portable_ops() { return kPortable; }
const Ops& lane_ops() { return kLanes; }

const Ops* x86_ops() {
#if defined(__x86_64__)
    // The local static runs the processor check once per process, and the language makes its
    // initialisation thread-safe.
    static const bool usable = cpu_has(false);
    if (usable) return &kAvx2;
#endif
    return nullptr;
}

const Ops* x86_512_ops() {
#if defined(__x86_64__)
    // This check is cached separately from the AVX2 one.
    static const bool usable = cpu_has(true);
    if (usable) return &kAvx512;
#endif
    return nullptr;
}

const Ops& ops() {
    // Thread-safe one-time initialisation; nothing inside can wait on Python.
    static const Ops& chosen = [&]() -> const Ops& {
        // Sets are tried widest first: AVX-512, then AVX2, then the lane set on aarch64, or the
        // portable set anywhere else.
        if (const Ops* v = x86_512_ops()) return *v;
        if (const Ops* v = x86_ops()) return *v;
#if defined(__aarch64__)
        return lane_ops();  // 4-lane FMA is part of the architecture
#else
        return portable_ops();
#endif
    }();
    return chosen;
}

}  // namespace detail

// The sets are distinct constants, so comparing addresses tells them apart. On aarch64 the lane
// set also counts as available.
bool simd_fma_available() { return &detail::ops() != &detail::portable_ops(); }

}  // namespace vesk::core::vectors
