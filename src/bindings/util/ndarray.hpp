// NumPy arrays in and out, without NumPy at build time.
//
// In: an argument of type NdArray<T, N> (T float, double or uint32_t; N 1 or
// 2) accepts an instance of numpy.ndarray or a subtype with exactly N
// dimensions and exactly that element type (no casting; byte-swapped and
// structured data are refused); anything else is the TypeError
// "'<type>' object is not an instance of 'ndarray'" with the argument's note.
// The array's buffer is held (not copied) for the whole call, so the core can
// read it with the GIL released, and the array is registered in the process's
// borrow registry (shared; exclusive for NdArrayMut, which also needs a
// writeable array). After every argument of the call is converted, each
// array's elements are checked in parameter order: a non-empty array must be
// C-contiguous and aligned, else TypeError "The given array is not contiguous
// or is misaligned." (without a note). A Fortran-ordered matrix is refused
// that way too: its memory is not rows, and reading it as rows would silently
// give the transpose's answers.
//
// Out: ArrayOut<T> moves a result vector into a new C-ordered NumPy array of 1
// or 2 dimensions without copying: a small owner object exports the vector's
// memory through the buffer protocol and numpy.asarray wraps it.
//
// NumPy is imported on the first use of either direction, not at module import;
// when it cannot be imported the call fails with the internal fault
// "Failed to access NumPy array API capsule".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/array_borrows.hpp"
#include "bindings/util/convert.hpp"
#include "bindings/util/py.hpp"
#include "bindings/util/to_py.hpp"
#include "core/base/errors.hpp"

namespace vesk::py {

inline constexpr const char* kNotContiguous = "The given array is not contiguous or is misaligned.";

namespace ndarray_detail {

enum class Elem : uint8_t { F32, F64, U32 };

template <class T>
constexpr Elem elem_of() {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, uint32_t>,
                  "arrays of float32, float64 or uint32 only");
    if constexpr (std::is_same_v<T, float>) return Elem::F32;
    else if constexpr (std::is_same_v<T, double>) return Elem::F64;
    else return Elem::U32;
}

// A held buffer plus its borrow; the Py_buffer lives on the heap so that its
// address stays the one the exporter filled in.
class Held {
  public:
    Held() = default;
    Held(Held&& o) noexcept : view_(std::move(o.view_)), ticket_(std::exchange(o.ticket_, 0)) {}
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held();

    // Checks type, dimensions and element type, takes the buffer and the borrow.
    static Held take(PyObject* o, int ndim, Elem elem, bool exclusive);
    // The element check that runs after every argument is converted.
    void check_elements() const;

    const Py_buffer& view() const { return *view_; }
    size_t count() const;

  private:
    std::unique_ptr<Py_buffer> view_;
    uint64_t ticket_ = 0;
};

// The elements of `o`, widened to signed 64-bit, when it is a numpy.ndarray
// itself (not a subtype) of one dimension, C-contiguous and aligned, with
// elements of a native integer type that all fit the signed range; false,
// with nothing raised, for anything else. Reads with the GIL held.
bool read_int64_vector(PyObject* o, std::vector<int64_t>& out);

// A new NumPy array owning `data` (moved into an owner object) with the given shape.
Ref wrap_vector(std::shared_ptr<void> keep, void* data, size_t bytes, Elem elem, int ndim, const size_t* shape);

}  // namespace ndarray_detail

// A NumPy array argument of N dimensions with elements of type T.
template <class T, int N, bool Exclusive = false>
class NdArray {
    static_assert(N == 1 || N == 2, "vectors and matrices only");

  public:
    using value_type = T;
    explicit NdArray(ndarray_detail::Held h) : held_(std::move(h)) {}

    // Run by the call road once every argument is converted (in parameter order).
    void after_extraction() const { held_.check_elements(); }

    // The dimensions as NumPy reports them.
    size_t shape(int i) const { return static_cast<size_t>(held_.view().shape[i]); }
    size_t size() const { return held_.count(); }
    size_t rows() const { return shape(0); }
    size_t cols() const {
        static_assert(N == 2, "cols() of a matrix");
        return shape(1);
    }

    // The elements in row-major order (valid after the element check).
    std::span<const T> elements() const {
        const size_t n = size();
        if (n == 0) return {};
        return {static_cast<const T*>(held_.view().buf), n};
    }
    std::span<T> mutable_elements() const
        requires Exclusive
    {
        const size_t n = size();
        if (n == 0) return {};
        return {static_cast<T*>(held_.view().buf), n};
    }

  private:
    ndarray_detail::Held held_;
};

template <class T>
using NdVector = NdArray<T, 1>;
template <class T>
using NdMatrix = NdArray<T, 2>;
// A writeable vector borrowed exclusively, for functions that change it in place.
template <class T>
using NdVectorMut = NdArray<T, 1, true>;

template <class T, int N, bool X>
struct From<NdArray<T, N, X>> {
    static NdArray<T, N, X> convert(PyObject* o, CallArena&) {
        return NdArray<T, N, X>(ndarray_detail::Held::take(o, N, ndarray_detail::elem_of<T>(), X));
    }
};

// A list of signed 64-bit integers: any sequence but str, converted item by
// item as std::vector<int64_t> is. A one-dimensional NumPy integer array is
// read from its buffer at once instead, whenever that gives the item path's
// values without its errors; everything else, including the arrays whose
// items would raise (unsigned 64-bit elements above the signed range, boolean
// elements) and those read more safely item by item (byte-swapped, strided,
// subtypes), takes the item path.
struct Int64List {
    std::vector<int64_t> values;
};

template <>
struct From<Int64List> {
    static Int64List convert(PyObject* o, CallArena& a) {
        Int64List list;
        if (!ndarray_detail::read_int64_vector(o, list.values)) list.values = From<std::vector<int64_t>>::convert(o, a);
        return list;
    }
};

// A result that becomes a new NumPy array: a vector (shape (n,)) or a matrix
// (shape (rows, cols), data.size() == rows * cols), taken over without a copy.
template <class T>
struct ArrayOut {
    std::vector<T> data;
    size_t rows = 0;
    size_t cols = 0;
    int ndim = 1;

    static ArrayOut vector(std::vector<T> v) {
        ArrayOut a;
        a.rows = v.size();
        a.data = std::move(v);
        return a;
    }
    static ArrayOut matrix(std::vector<T> v, size_t rows, size_t cols) {
        ArrayOut a;
        a.data = std::move(v);
        a.rows = rows;
        a.cols = cols;
        a.ndim = 2;
        return a;
    }
};

template <class T>
Ref to_py(ArrayOut<T>&& a) {
    const size_t shape[2] = {a.rows, a.cols};
    if (a.ndim == 2) VESK_CHECK(a.rows * a.cols == a.data.size(), "array shape does not match its data");
    auto keep = std::make_shared<std::vector<T>>(std::move(a.data));
    void* data = keep->data();
    const size_t bytes = keep->size() * sizeof(T);
    return ndarray_detail::wrap_vector(std::move(keep), data, bytes, ndarray_detail::elem_of<T>(), a.ndim, shape);
}

}  // namespace vesk::py
