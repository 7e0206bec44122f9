// The shape checks shared by the kernels, with the texts of their errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/errors.hpp"
#include "core/vectors/vectors.hpp"

namespace vesk::core::vectors::detail {

[[noreturn]] inline void throw_empty() { throw_value("input vector is empty"); }

[[noreturn]] inline void throw_dimension_mismatch(size_t first, size_t second) {
    throw_value("dimension mismatch: " + std::to_string(first) + " vs " + std::to_string(second));
}

// The number of rows of d values in `flat` (d > 0), or the batch-shape error.
inline size_t whole_rows(Floats flat, size_t d) {
    const size_t rest = flat.size() % d;
    if (rest != 0)
        throw_value("batch shape mismatch: row " + std::to_string(flat.size() / d) + " has " + std::to_string(rest) +
                    " elements, expected " + std::to_string(d));
    return flat.size() / d;
}

// The checks of the one-to-many kernels, in their order; the row count.
inline size_t one_to_many_rows(Floats query, Floats flat, size_t d) {
    if (query.empty()) throw_empty();
    if (query.size() != d) throw_dimension_mismatch(query.size(), d);
    return whole_rows(flat, d);
}

// The number of rows of a matrix of d columns: d == 0 is the zero-column
// error, then the batch-shape error.
inline size_t rows(Floats flat, size_t d) {
    if (d == 0) throw_dimension_mismatch(0, 1);
    return whole_rows(flat, d);
}

// Results name rows by u32 indices (and the kNN graph pads with the largest).
inline void check_row_indices(size_t n) {
    if (n > UINT32_MAX)
        throw_value("too many rows: " + std::to_string(n) + " (row indices are u32, at most 4294967295 rows)");
}

// The rows of a matrix whose rows are named by u32 indices.
inline size_t indexed_rows(Floats flat, size_t d) {
    const size_t n = rows(flat, d);
    check_row_indices(n);
    return n;
}

}  // namespace vesk::core::vectors::detail
