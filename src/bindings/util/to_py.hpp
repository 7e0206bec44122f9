// Result converters: native value -> new Python object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "bindings/util/convert.hpp"
#include "bindings/util/instance.hpp"
#include "bindings/util/py.hpp"

namespace vesk::py {

// A result that becomes a `bytes` object.
struct BytesOut {
    // Stored bytes are copied as they are, embedded NUL bytes included, because the size is passed
    // explicitly.
    std::string data;
};

// None as a result.
struct NoneOut {};

inline Ref to_py(NoneOut) { return none_ref(); }
inline Ref to_py(Ref&& r) { return std::move(r); }
inline Ref to_py(bool b) { return bool_ref(b); }
// Each numeric overload returns a new reference that the `Ref` owns.
inline Ref to_py(double d) { return Ref::steal(PyFloat_FromDouble(d)); }
// A float widens to double exactly, so no precision is lost.
inline Ref to_py(float f) { return Ref::steal(PyFloat_FromDouble(static_cast<double>(f))); }
inline Ref to_py(std::string_view s) { return str(s); }
inline Ref to_py(const std::string& s) { return str(s); }
inline Ref to_py(const char* s) { return str(s); }
inline Ref to_py(const Text& t) { return str(t.s); }
inline Ref to_py(BytesOut&& b) {
    return Ref::steal(PyBytes_FromStringAndSize(b.data.data(), static_cast<Py_ssize_t>(b.data.size())));
}

// `bool` is excluded so that it reaches the `bool` overload and not an int. Unsigned types go
// through unsigned long long, so a uint64_t maximum stays positive instead of wrapping negative.
template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
Ref to_py(I v) {
    if constexpr (std::is_unsigned_v<I>) return Ref::steal(PyLong_FromUnsignedLongLong(v));
    else return Ref::steal(PyLong_FromLongLong(v));
}

// These are declared ahead so that each container overload's body can call the others when nested,
// for example a vector of tuples of optionals.
template <class T>
Ref to_py(std::optional<T>&& v);
template <class T>
Ref to_py(std::vector<T>&& v);
template <class T, size_t N>
Ref to_py(absl::InlinedVector<T, N>&& v);
template <class... Ts>
Ref to_py(std::tuple<Ts...>&& t);
template <class A, class B>
Ref to_py(std::pair<A, B>&& p);

// Values of the module's classes become new instances.
template <class T>
    requires has_class_info<std::remove_cvref_t<T>>::value
Ref to_py(T&& v) {
    // A fresh value of the bare class type is moved or copied from `v` and handed to `wrap`, which
    // makes the new instance.
    return wrap<std::remove_cvref_t<T>>(std::remove_cvref_t<T>(std::forward<T>(v)));
}
// A core record whose class holds its strings as str objects (record.hpp).
template <class T>
    requires has_class_info<Lean<std::remove_cvref_t<T>>>::value
Ref to_py(T&& v);

// Lvalue containers: convert a copy.
template <class T>
Ref to_py(const std::vector<T>& v) {
    // Lvalue overloads copy, then call the rvalue overload, which moves out of the elements it
    // converts; the caller's container is left untouched.
    return to_py(std::vector<T>(v));
}
template <class T, size_t N>
Ref to_py(const absl::InlinedVector<T, N>& v) {
    return to_py(absl::InlinedVector<T, N>(v));
}
template <class T>
Ref to_py(const std::optional<T>& v) {
    return to_py(std::optional<T>(v));
}

template <class T>
Ref to_py(std::optional<T>&& v) {
    // An empty optional becomes None; a filled one is converted by whatever overload fits its
    // value.
    if (!v) return none_ref();
    return to_py(std::move(*v));
}

template <class T>
Ref to_py(std::vector<T>&& v) {
    // The list is created at full length, and each slot is filled exactly once. PyList_SetItem
    // takes over the reference, so `release` hands ownership to the list.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i) {
        Ref item = [&] {
            // `std::vector<bool>` yields proxy references, so the element is cast to `bool` to
            // select the bool overload.
            if constexpr (std::is_same_v<T, bool>) return to_py(static_cast<bool>(v[i]));
            else return to_py(std::move(v[i]));
        }();
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());  // steals
    }
    return list;
}

template <class T, size_t N>
Ref to_py(absl::InlinedVector<T, N>&& v) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
    for (size_t i = 0; i < v.size(); ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_py(std::move(v[i])).release());
    return list;
}

template <class... Ts>
Ref to_py(std::tuple<Ts...>&& t) {
    Ref tup = Ref::steal(PyTuple_New(sizeof...(Ts)));
    // The comma fold fills the tuple's slots in index order, each element moved out of `t`.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (PyTuple_SetItem(tup.get(), I, to_py(std::move(std::get<I>(t))).release()), ...);
    }(std::index_sequence_for<Ts...>{});
    return tup;
}

template <class A, class B>
Ref to_py(std::pair<A, B>&& p) {
    // A pair becomes a 2-tuple.
    return to_py(std::tuple<A, B>(std::move(p.first), std::move(p.second)));
}

// A list built from a range with a per-item converter (no intermediate vector).
template <class Range, class F>
Ref list_of(Range&& r, F&& item) {
    // The range must report its size, since the list's length is fixed before iterating.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(r))));
    Py_ssize_t i = 0;
    for (auto&& x : r) PyList_SetItem(list.get(), i++, item(x).release());
    return list;
}

// A list of item(i) for the indices i in [first, last). (std::views::iota
// would serve with list_of, but clang 14 cannot compile libstdc++ 12's views.)
template <class F>
Ref list_of_indices(size_t first, size_t last, F&& item) {
    // `last` must not be below `first`, or the size would wrap. For example, first 2 and last 5
    // give the list [item(2), item(3), item(4)].
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(last - first)));
    for (size_t i = first; i < last; ++i)
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i - first), item(i).release());
    return list;
}

}  // namespace vesk::py
