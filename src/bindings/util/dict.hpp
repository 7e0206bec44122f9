// Strings that results share: the keys of result dicts with a fixed list of
// keys (inserted in the list's order), and the names of enumeration values.
// Each string is made and interned once per process, so building a dict
// costs the dict and one insertion per key (an interned key's hash is
// known), and a name costs a reference.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "bindings/util/py.hpp"
#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"

namespace vesk::py {

// N interned str objects, kept for the life of the process.
template <size_t N>
class Names {
  public:
    // Made while the GIL is held, typically as a function-local static.
    explicit Names(const std::array<std::string_view, N>& names) {
        for (size_t i = 0; i < N; ++i) {
            objects_[i] = str(names[i]).release();
            PyUnicode_InternInPlace(&objects_[i]);
        }
    }
    Names(const Names&) = delete;
    Names& operator=(const Names&) = delete;

    PyObject* get(size_t i) const noexcept { return objects_[i]; }

  private:
    std::array<PyObject*, N> objects_{};
};

// The name of an enumeration value as a str: entry `value` of Table, a
// constexpr std::array of the names by number (layout::kLineLabelNames, ...).
template <const auto& Table, class E>
Ref name_str(E value) {
    static const Names<Table.size()> names(Table);
    const auto i = static_cast<size_t>(value);
    VESK_CHECK(i < Table.size(), "enumeration value without a name");
    return Ref::borrow(names.get(i));
}

template <size_t N>
class DictKeys {
  public:
    // Made while the GIL is held, typically as a function-local static.
    explicit DictKeys(const std::array<std::string_view, N>& names) : keys_(names) {}

    // A new dict mapping key i to values[i] (borrowed: the dict takes its own
    // references).
    Ref make(const std::array<PyObject*, N>& values) const {
        Ref d = Ref::steal(PyDict_New());
        if (!d) throw ErrSet{};
        for (size_t i = 0; i < N; ++i)
            if (PyDict_SetItem(d.get(), keys_.get(i), values[i]) < 0) throw ErrSet{};
        return d;
    }

  private:
    Names<N> keys_;
};

// Result dicts whose values are N floats, for results that repeat: the edit
// distances of short words, for one, take a few hundred distinct results.
// Building a dict key by key costs several times as much as copying one
// whole (the copy takes the key table in one block), and its floats have to
// be made and freed too. So the first result with a given set of values
// (compared bit for bit) is kept as a template, and later ones are copies of
// it that share its float objects; floats are immutable, so a result cannot
// tell. A result whose two template slots are taken by other values is
// built key by key as before. Each slot is filled once, by compare-and-swap
// (the loser drops what it built), and never changes after: templates are
// read without a lock and live as long as the process.
template <size_t N>
class FloatDicts {
  public:
    // Made while the GIL is held, typically as a function-local static.
    explicit FloatDicts(const std::array<std::string_view, N>& names)
        : keys_(names), slots_(std::make_unique<std::atomic<const Entry*>[]>(kSlots)) {}

    // A new dict mapping key i to a float of values[i]; `to_float(double) ->
    // Ref` makes the floats of a result without a template.
    template <class ToFloat>
    Ref make(const std::array<double, N>& values, ToFloat&& to_float) const {
        std::array<uint64_t, N> bits;
        core::CacheWordsHash hash;
        for (size_t i = 0; i < N; ++i) {
            bits[i] = std::bit_cast<uint64_t>(values[i]);
            hash.add(bits[i]);
        }
        const uint64_t h = hash.value();
        // Two slots may hold a value's template: the one its hash names, else
        // its neighbour, so that values whose first slot an earlier value took
        // still get one.
        const size_t at = static_cast<size_t>(h >> (64 - kSlotBits));
        std::atomic<const Entry*>* empty = nullptr;
        for (size_t k = 0; k < 2; ++k) {
            std::atomic<const Entry*>& slot = slots_[at ^ k];
            const Entry* e = slot.load(std::memory_order_acquire);
            if (!e) {
                empty = &slot;  // slots are filled once: the value holds none further on
                break;
            }
            if (same_bits(e->bits, bits)) {
                Ref copy = Ref::steal(PyDict_Copy(e->dict));
                if (!copy) throw ErrSet{};
                return copy;
            }
        }
        Ref d = build(values, to_float);
        if (empty) {
            // The template is a dict of its own: the caller may change its result.
            auto made = std::make_unique<Entry>(Entry{bits, PyDict_Copy(d.get())});
            if (!made->dict) throw ErrSet{};
            const Entry* expected = nullptr;
            if (empty->compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) made.release();
            else Py_DECREF(made->dict);
        }
        return d;
    }

  private:
    static constexpr unsigned kSlotBits = 11;
    static constexpr size_t kSlots = size_t{1} << kSlotBits;

    struct Entry {
        std::array<uint64_t, N> bits;
        PyObject* dict;
    };

    // Compared inline: std::array's == calls memcmp.
    static bool same_bits(const std::array<uint64_t, N>& x, const std::array<uint64_t, N>& y) noexcept {
        uint64_t d = 0;
        for (size_t i = 0; i < N; ++i) d |= x[i] ^ y[i];
        return d == 0;
    }

    template <class ToFloat>
    Ref build(const std::array<double, N>& values, ToFloat& to_float) const {
        std::array<Ref, N> floats;
        std::array<PyObject*, N> objects;
        for (size_t i = 0; i < N; ++i) {
            // Equal neighbours (a similarity's distance and normalized distance) share one float.
            if (i > 0 && std::bit_cast<uint64_t>(values[i]) == std::bit_cast<uint64_t>(values[i - 1])) {
                objects[i] = objects[i - 1];
                continue;
            }
            floats[i] = to_float(values[i]);
            objects[i] = floats[i].get();
        }
        return keys_.make(objects);
    }

    DictKeys<N> keys_;
    std::unique_ptr<std::atomic<const Entry*>[]> slots_;  // entries kept for the life of the process
};

}  // namespace vesk::py
