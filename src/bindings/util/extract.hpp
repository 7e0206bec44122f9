// The list-of-pairs arguments that several classes share. As parameter types
// of a binding, the layer converts them (with the parameter's note on
// failure); the extract_* functions convert an object by hand and add the
// note themselves.
//
//   Entries:   a sequence (not a str) of (str, int) tuples; the int is an
//              unsigned 64-bit value. Order and duplicates are kept.
//   Documents: a sequence of (int, list of str) tuples; the id is an unsigned
//              32-bit value. DocumentViews converts the same way and reads
//              the token strings in place (as a parameter only: the views
//              live as long as the call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/util/convert.hpp"

namespace vesk::py {

using Entries = std::vector<std::pair<std::string, uint64_t>>;
using Documents = std::vector<std::pair<uint32_t, std::vector<std::string>>>;
using DocumentViews = std::vector<std::pair<uint32_t, std::vector<Utf8>>>;

namespace extract_detail {
template <class T>
T convert_noted(PyObject* o, std::string_view note) {
    CallArena arena;
    try {
        return From<T>::convert(o, arena);
    } catch (const ErrSet&) {
        add_argument_note(note);
        throw;
    }
}
}  // namespace extract_detail

inline Entries extract_entries(PyObject* o) { return extract_detail::convert_noted<Entries>(o, "entries"); }
inline Documents extract_documents(PyObject* o) { return extract_detail::convert_noted<Documents>(o, "documents"); }

}  // namespace vesk::py
