/*
 * Refuses, with a value error naming the byte count, any text longer than UINT32_MAX bytes, so
 * that 32-bit layout offsets cannot overflow.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/layout/text_size.hpp"

namespace vesk::core::layout {

void check_offsets_fit(std::string_view text) {
    if (text.size() > UINT32_MAX)
        throw_value("text of " + std::to_string(text.size()) +
                    " bytes is too long: layout offsets are 32-bit, so texts must be shorter than 4 GiB");
}

}  // namespace vesk::core::layout
