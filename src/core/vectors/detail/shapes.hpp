// The shape checks shared by the kernels, with the texts of their errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/base.hpp"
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

}  // namespace vesk::core::vectors::detail
