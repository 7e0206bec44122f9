// Options dicts: each key optional, read one at a time in the order the
// caller asks for them, each value converted like an argument of its type.
// Keys nobody asks for are never looked at. A conversion failure raises that
// conversion's exception without an argument note: the whole dict was the
// argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/util/convert.hpp"
#include "bindings/util/py.hpp"

namespace vesk::py {

// The value under `key` (a new reference), or null when the key is missing.
Ref dict_item(Dict d, std::string_view key);

// The converted value under `key`; nothing when the key is missing.
template <class T>
std::optional<T> dict_value(Dict d, std::string_view key) {
    static_assert(!keeps_view<T>::value && !std::is_same_v<T, Dict>, "the value must own what it holds");
    Ref v = dict_item(d, key);
    if (!v) return std::nullopt;
    CallArena arena;
    return From<T>::convert(v.get(), arena);
}

// The same, where a value that does not convert counts as missing (its
// exception is dropped).
template <class T>
std::optional<T> dict_value_or_absent(Dict d, std::string_view key) {
    try {
        return dict_value<T>(d, key);
    } catch (const ErrSet&) {
        PyErr_Clear();
        return std::nullopt;
    }
}

// The dict under `key` (held by the reference), null when the key is
// missing; any other value raises the dict conversion's TypeError.
Ref dict_of(Dict d, std::string_view key);

// Reads the keys named like the fields of a record (VESK_FIELDS) into those
// fields, in field order: a key that is present replaces its field's value.
// A field that is a record of its own reads a dict under its key the same
// way (any other value is the dict conversion's TypeError).
template <FieldRecord R>
void read_fields(Dict d, R& record) {
    auto refs = field_refs(record);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using F = field_type_t<R, I>;
                auto& field = std::get<I>(refs);
                if constexpr (FieldRecord<F>) {
                    if (Ref sub = dict_of(d, field_names_of<R>[I])) read_fields(Dict{sub.get()}, field);
                } else if (auto v = dict_value<F>(d, field_names_of<R>[I])) {
                    field = std::move(*v);
                }
            }(),
            ...);
    }(std::make_index_sequence<field_names_of<R>.size()>{});
}

}  // namespace vesk::py
