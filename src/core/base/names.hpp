// The names of enumeration values: each enumeration that is named to callers
// has one constexpr table of its names by value number (kLineLabelNames,
// kDiffKindNames, ...), read through value_name, or by the bindings, which
// make one str per name.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/base/errors.hpp"

namespace vesk::core {

// Entry `value` of the table; a value without an entry is an internal fault.
template <class E, size_t N>
std::string_view value_name(const std::array<std::string_view, N>& names, E value) {
    const auto i = static_cast<size_t>(value);
    VESK_CHECK(i < N, "enumeration value without a name");
    return names[i];
}

}  // namespace vesk::core
