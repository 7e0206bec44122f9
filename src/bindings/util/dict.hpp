// Result dicts with a fixed list of keys, inserted in the list's order. The
// key strings are made and interned once per process, so building a dict
// costs the dict and one insertion per key (an interned key's hash is known).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "bindings/util/py.hpp"

namespace vesk::py {

template <size_t N>
class DictKeys {
  public:
    // Made while the GIL is held, typically as a function-local static.
    explicit DictKeys(const std::array<std::string_view, N>& names) {
        for (size_t i = 0; i < N; ++i) {
            keys_[i] = str(names[i]).release();
            PyUnicode_InternInPlace(&keys_[i]);
        }
    }
    DictKeys(const DictKeys&) = delete;
    DictKeys& operator=(const DictKeys&) = delete;

    PyObject* key(size_t i) const noexcept { return keys_[i]; }

    // A new dict mapping key i to values[i] (borrowed: the dict takes its own
    // references).
    Ref make(const std::array<PyObject*, N>& values) const {
        Ref d = Ref::steal(PyDict_New());
        for (size_t i = 0; i < N; ++i)
            if (PyDict_SetItem(d.get(), keys_[i], values[i]) < 0) throw ErrSet{};
        return d;
    }

  private:
    std::array<PyObject*, N> keys_{};  // kept for the life of the process
};

}  // namespace vesk::py
