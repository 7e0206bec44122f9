/*
 * Supplies the out-of-line parts of the compact codec: the fixed text of each decode failure, the
 * throw that every reader failure goes through, and the writer's buffer growth, which
 * Writer::reserve_more calls only when the free room is too small.
 */
#include "core/base/errors.hpp"
#include "core/persist/compact.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vesk::core::compact {

std::string_view error_text(DecodeError e) noexcept {
    switch (e) {
        case DecodeError::EndOfInput: return "Hit the end of buffer, expected more data";
        case DecodeError::UnterminatedVarint:
            return "Found a varint that didn't terminate. Is the usize too big for this platform?";
        case DecodeError::InvalidBool: return "Found a bool that wasn't 0 or 1";
        case DecodeError::InvalidUtf8: return "Tried to parse invalid utf-8";
        case DecodeError::InvalidOptionTag: return "Found an Option discriminant that wasn't 0 or 1";
        case DecodeError::DiscriminantTooLarge: return "Found an enum discriminant that was > u32::max_value()";
        case DecodeError::Invalid: return "Deserialization failed: the data is not a valid state";
    }
    // Reached only for a value that names no enumerator.
    return "Deserialization failed: the data is not a valid state";
}

void fail(DecodeError e) { throw_value(std::string(error_text(e))); }

void Writer::grow(size_t n) {
    // Keeps want at most SIZE_MAX / 2 so doubling cap below cannot overflow; len_ 100 and n 30
    // give want 130, and cap goes 64, 128, 256.
    if (n > SIZE_MAX / 2 - len_) throw_memory();
    const size_t want = len_ + n;
    size_t cap = cap_ < 64 ? 64 : cap_;
    while (cap < want) cap *= 2;
    void* p = std::realloc(buf_, cap);
    if (!p) throw_memory();
    buf_ = static_cast<char*>(p);
    cap_ = cap;
}

}  // namespace vesk::core::compact
