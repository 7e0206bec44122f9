// Argument converters: Python object -> native value, with the system's texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/container/inlined_vector.h"
#include "bindings/util/borrow.hpp"
#include "bindings/util/instance.hpp"
#include "bindings/util/py.hpp"
#include "core/base/thread_object.hpp"

namespace vesk::py {

inline constexpr const char* kStrAsList = "Can't extract `str` to `Vec`";
inline constexpr const char* kIntRange = "out of range integral type conversion attempted";

// A user sequence's __len__ is user code: it only hints the first reservation.
inline constexpr size_t kMaxReserveHint = 65536;

// Keeps Python objects alive for the whole call, so that views into them (text of
// sequence items) stay valid while the GIL is released. Most calls keep
// nothing: their arena is one pointer, set up and torn down in an instruction
// or two.
class CallArena {
  public:
    CallArena() = default;
    CallArena(const CallArena&) = delete;
    CallArena& operator=(const CallArena&) = delete;
    ~CallArena() {
        if (kept_) drop(kept_);
    }

    void keep(Ref r) {
        if (!kept_) kept_ = new Kept();
        kept_->refs.push_back(std::move(r));
    }

    // Takes over references already counted, one per object (the items of a
    // list read in place).
    void keep_counted(std::vector<PyObject*> objects) {
        if (!kept_) kept_ = new Kept();
        if (kept_->counted.empty()) {
            kept_->counted = std::move(objects);
        } else {
            kept_->counted.insert(kept_->counted.end(), objects.begin(), objects.end());
        }
    }

  private:
    struct Kept {
        std::vector<Ref> refs;
        std::vector<PyObject*> counted;
    };

    // Out of line: the common call keeps no registers for it.
    [[gnu::noinline]] static void drop(Kept* kept) noexcept {
        // Last to first, as a tuple releases its items; the objects lie
        // wherever their owners made them, so each is asked for a few ahead.
        constexpr size_t kAhead = 32;
        const std::vector<PyObject*>& c = kept->counted;
        for (size_t i = c.size(); i-- > 0;) {
            if (i >= kAhead) __builtin_prefetch(c[i - kAhead], 1);
            Py_DecRef(c[i]);
        }
        delete kept;
    }

    Kept* kept_ = nullptr;
};

// ---------------------------------------------------------- argument kinds

// A `str` argument read in place as UTF-8 (valid while the call holds the object).
struct Text {
    std::string_view s;
    size_t chars = 0;  // number of code points
    constexpr bool ascii() const { return chars == s.size(); }
    constexpr const char* data() const { return s.data(); }
    constexpr size_t size() const { return s.size(); }
    constexpr bool empty() const { return s.empty(); }
    constexpr operator std::string_view() const { return s; }
    std::string str() const { return std::string(s); }
};

// A `str` argument read in place as UTF-8, without its character count: for
// the cheapest functions, where counting is a second interpreter call.
struct Utf8 {
    std::string_view s;
    constexpr operator std::string_view() const { return s; }
};

// A `str` argument read in place as UTF-8 (like Utf8) that keeps the object
// too, whose character count and code points the interpreter gives on request:
// the code points are copied out of its own storage (1, 2 or 4 bytes a
// character), far cheaper than decoding the UTF-8 for a kernel over whole
// code points. The UTF-8 view is taken first, so the argument is refused
// exactly as a Utf8 is (lone surrogates included).
struct WideText {
    WideText(std::string_view text, PyObject* o) : s(text), object(o) {}

    std::string_view s;
    PyObject* object;

    // Asked of the interpreter once.
    size_t chars() const {
        if (chars_ < 0) chars_ = PyUnicode_GetLength(object);
        return static_cast<size_t>(chars_);
    }

  private:
    mutable Py_ssize_t chars_ = -1;
};

// The code points of two WideTexts (chars() of each), each widened once:
// inside the object for a short text; otherwise in one of a few blocks this
// thread keeps for the next call (no allocation per call; the thread's
// blocks are looked up once for both texts, a lookup costing a call into the
// dynamic linker), or on the heap when all are in use or the text is long.
// Needs the GIL.
class CodePointPair {
    static_assert(sizeof(Py_UCS4) == sizeof(char32_t));

  public:
    CodePointPair(const WideText& a, const WideText& b) {
        Kept* kept = nullptr;
        sides_[0].widen(a, kept);
        sides_[1].widen(b, kept);
    }
    CodePointPair(const CodePointPair&) = delete;
    CodePointPair& operator=(const CodePointPair&) = delete;

    std::span<const char32_t> first() const noexcept { return sides_[0].view(); }
    std::span<const char32_t> second() const noexcept { return sides_[1].view(); }

  private:
    static constexpr size_t kInline = 128;
    // Blocks kept per thread, each for at most kKeptMax code points. Each
    // starts at a page, and the values in the j-th start j * kSkew values
    // into it: texts compared position by position then keep out of each
    // other's cache sets (1,088 bytes apart, 17 lines; a tenth of the time
    // at 4,096 characters each, where the texts and their code points fill
    // the first-level cache), and vector loads of whole lines do not
    // straddle two.
    static constexpr size_t kKept = 2, kKeptMax = size_t{1} << 16, kSkew = 272;
    static constexpr std::align_val_t kPage{4096};

    struct Kept {
        Kept() = default;
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        ~Kept() { ::operator delete[](p, kPage); }

        char32_t* p = nullptr;
        size_t capacity = 0;
        bool busy = false;
    };

    // This thread's blocks, made on its first long text.
    static Kept* thread_kept() { return core::thread_object<std::array<Kept, kKept>>().data(); }

    // One text's code points, and the block it holds until the pair goes.
    class Side {
      public:
        Side() = default;
        Side(const Side&) = delete;
        Side& operator=(const Side&) = delete;
        ~Side() {
            if (kept_) kept_->busy = false;
        }

        void widen(const WideText& t, Kept*& kept) {
            n_ = t.chars();
            if (n_ > kInline) data_ = block(kept);
            if (n_ > 0 && !PyUnicode_AsUCS4(t.object, reinterpret_cast<Py_UCS4*>(data_), static_cast<Py_ssize_t>(n_),
                                            /*copy_null=*/0))
                throw ErrSet{};
        }

        std::span<const char32_t> view() const noexcept { return {data_, n_}; }

      private:
        char32_t* block(Kept*& kept) {
            if (n_ <= kKeptMax) {
                if (!kept) kept = thread_kept();
                for (size_t j = 0; j < kKept; ++j) {
                    Kept& k = kept[j];
                    if (k.busy) continue;
                    const size_t need = n_ + j * kSkew;
                    if (k.capacity < need) {
                        ::operator delete[](k.p, kPage);
                        k.p = nullptr;
                        k.capacity = 0;
                        k.p = static_cast<char32_t*>(::operator new[](need * sizeof(char32_t), kPage));
                        k.capacity = need;
                    }
                    k.busy = true;
                    kept_ = &k;
                    return k.p + j * kSkew;
                }
            }
            own_ = std::make_unique_for_overwrite<char32_t[]>(n_);
            return own_.get();
        }

        size_t n_ = 0;
        char32_t* data_ = inline_;
        Kept* kept_ = nullptr;
        std::unique_ptr<char32_t[]> own_;
        char32_t inline_[kInline];
    };

    Side sides_[2];
};

// A parameter with a non-None default; the default is taken from the signature line.
template <class T>
struct Def {
    T value;
    operator const T&() const { return value; }
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }
};

// A record with VESK_FIELDS: its field names and the type of field I.
template <class T>
concept FieldRecord = requires { field_names(static_cast<const T*>(nullptr)); };

template <FieldRecord T>
inline constexpr auto field_names_of = field_names(static_cast<const T*>(nullptr));

template <class T, size_t I>
using field_type_t = std::remove_reference_t<std::tuple_element_t<I, decltype(field_refs(std::declval<T&>()))>>;

// A run of parameters that are the fields of an options record T (one with
// VESK_FIELDS, whose fields may be records of their own): each parameter
// named as a field, its default written in the signature line and checked at
// compile time against the default of T's field, each given argument
// converted like an argument of the field's type. T's defaults are the only
// ones: an omitted argument leaves its field as T{} has it. A parameter whose
// default is None fills a field whose default is its empty value (a list
// nobody gave): None or omission leaves it empty. A required parameter may
// fill a field too.
template <class T>
struct Options {
    T value{};
    const T& operator*() const { return value; }
    const T* operator->() const { return &value; }
};

// The **kwargs of a signature: a dict of the keywords that matched no parameter
// (null when there were none).
struct Kwargs {
    Ref dict;
};

// A bytes argument read in place.
struct Bytes {
    std::string_view s;
    constexpr operator std::string_view() const { return s; }
};

// Any object, borrowed for the call.
struct Obj {
    PyObject* p = nullptr;
};

// A dict argument, borrowed for the call.
struct Dict {
    PyObject* p = nullptr;
};

// An instance argument of one of the module's classes, shared-borrowed for the call.
template <class C>
class Arg {
  public:
    Arg(PyObject* o, C* v, std::optional<SharedBorrow> g) : obj_(o), v_(v), guard_(std::move(g)) {}
    const C& operator*() const { return *v_; }
    const C* operator->() const { return v_; }
    const C& get() const { return *v_; }
    PyObject* object() const { return obj_; }

  private:
    PyObject* obj_;
    C* v_;
    std::optional<SharedBorrow> guard_;
};

// ---------------------------------------------------------- converters

template <class T, class = void>
struct From;  // static T convert(PyObject*, CallArena&)

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_def : std::false_type {};
template <class T>
struct is_def<Def<T>> : std::true_type {};

// The UTF-8 view of a `str` (lone surrogates raise the interpreter's UnicodeEncodeError).
inline std::string_view utf8_of(PyObject* o) {
    // The exact-type test is inline; PyUnicode_Check is a call under the limited API.
    if (Py_TYPE(o) != &PyUnicode_Type && !PyUnicode_Check(o)) raise_not_instance(o, "str");
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) throw ErrSet{};
    return std::string_view(s, static_cast<size_t>(n));
}

inline Text text_of(PyObject* o) {
    std::string_view s = utf8_of(o);
    return Text{s, static_cast<size_t>(PyUnicode_GetLength(o))};
}

template <>
struct From<Text> {
    static constexpr bool keeps_view = true;
    static constexpr bool runs_no_python = true;
    static Text convert(PyObject* o, CallArena&) { return text_of(o); }
};

template <>
struct From<WideText> {
    static constexpr bool keeps_view = true;
    static WideText convert(PyObject* o, CallArena&) { return WideText{utf8_of(o), o}; }
};

template <>
struct From<Utf8> {
    static constexpr bool keeps_view = true;
    static constexpr bool runs_no_python = true;
    static Utf8 convert(PyObject* o, CallArena&) { return Utf8{utf8_of(o)}; }
};

// The same view where a plain std::string_view is wanted (a field of an
// options record, items handed to the core as views).
template <>
struct From<std::string_view> {
    static constexpr bool keeps_view = true;
    static constexpr bool runs_no_python = true;
    static std::string_view convert(PyObject* o, CallArena&) { return utf8_of(o); }
};

template <>
struct From<std::string> {
    static std::string convert(PyObject* o, CallArena&) { return std::string(utf8_of(o)); }
};

template <>
struct From<Bytes> {
    static constexpr bool keeps_view = true;
    static Bytes convert(PyObject* o, CallArena&) {
        if (!PyBytes_Check(o)) raise_not_instance(o, "bytes");
        char* p = nullptr;
        Py_ssize_t n = 0;
        if (PyBytes_AsStringAndSize(o, &p, &n) < 0) throw ErrSet{};
        return Bytes{std::string_view(p, static_cast<size_t>(n))};
    }
};

template <>
struct From<Obj> {
    static Obj convert(PyObject* o, CallArena&) { return Obj{o}; }
};

template <>
struct From<Dict> {
    static Dict convert(PyObject* o, CallArena&) {
        if (!PyDict_Check(o)) raise_not_instance(o, "dict");
        return Dict{o};
    }
};

// Strict bool: True, False, or a NumPy boolean through its __bool__.
bool bool_of(PyObject* o);

template <>
struct From<bool> {
    static bool convert(PyObject* o, CallArena&) { return bool_of(o); }
};

// Unsigned 8/16/32-bit (and signed) integers: read as a signed 64-bit value, then
// range-checked; unsigned 64-bit and sizes through __index__ as unsigned.
template <class I>
struct From<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static I convert(PyObject* o, CallArena&) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) == 8) {
            unsigned long long v;
            if (PyLong_Check(o)) {
                v = PyLong_AsUnsignedLongLong(o);
            } else {
                Ref idx = Ref::steal(PyNumber_Index(o));
                v = PyLong_AsUnsignedLongLong(idx.get());
            }
            if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrSet{};
            return static_cast<I>(v);
        } else {
            long long v = PyLong_AsLongLong(o);
            if (v == -1 && PyErr_Occurred()) throw ErrSet{};
            if (v < static_cast<long long>(std::numeric_limits<I>::min()) ||
                (sizeof(I) < 8 && v > static_cast<long long>(std::numeric_limits<I>::max())))
                raise(PyExc_OverflowError, kIntRange);
            return static_cast<I>(v);
        }
    }
};

template <>
struct From<double> {
    static double convert(PyObject* o, CallArena&) {
        double v = PyFloat_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) throw ErrSet{};
        return v;
    }
};

template <>
struct From<float> {
    static float convert(PyObject* o, CallArena& a) { return static_cast<float>(From<double>::convert(o, a)); }
};

template <class T>
struct From<std::optional<T>> {
    static std::optional<T> convert(PyObject* o, CallArena& a) {
        if (is_none(o)) return std::nullopt;
        return From<T>::convert(o, a);
    }
};

template <class T, class = void>
struct keeps_view : std::false_type {};
template <class T>
struct keeps_view<T, std::void_t<decltype(From<T>::keeps_view)>> : std::bool_constant<From<T>::keeps_view> {};

// A converter that never runs Python code (no __index__, no iteration, no
// user method): while it reads the items of a list nothing can change the list.
template <class T, class = void>
struct runs_no_python : std::false_type {};
template <class T>
struct runs_no_python<T, std::void_t<decltype(From<T>::runs_no_python)>> : std::bool_constant<From<T>::runs_no_python> {
};

// Checks the list rules (not a str, passes the sequence check) and returns an
// iterator with a capacity hint.
Ref sequence_iter(PyObject* o, size_t& hint);

// Any list-like container: std::vector, absl::InlinedVector.
template <class C>
struct FromList {
    using T = typename C::value_type;
    static C convert(PyObject* o, CallArena& a) {
        if constexpr (keeps_view<T>::value) {
            const bool list = Py_TYPE(o) == &PyList_Type;
            // An exact list whose items convert without running Python code
            // is read in place: each item is counted and converted in one
            // visit, with the objects asked for a few items ahead.
            if constexpr (runs_no_python<T>::value)
                if (list) return convert_list_in_place(o, a);
            // Any other exact list or tuple: one tuple keeps every item for
            // the call (a list is copied into one first), not a reference per item.
            if (list || Py_TYPE(o) == &PyTuple_Type) {
                Ref items = list ? Ref::steal(PyList_AsTuple(o)) : Ref::borrow(o);
                const Py_ssize_t n = PyTuple_Size(items.get());
                C out;
                out.reserve(static_cast<size_t>(n));
                for (Py_ssize_t i = 0; i < n; ++i) out.push_back(From<T>::convert(PyTuple_GetItem(items.get(), i), a));
                a.keep(std::move(items));
                return out;
            }
        }
        size_t hint = 0;
        Ref it = sequence_iter(o, hint);
        C out;
        out.reserve(hint);
        while (PyObject* raw = PyIter_Next(it.get())) {
            Ref item = Ref::steal(raw);
            out.push_back(From<T>::convert(item.get(), a));
            if constexpr (keeps_view<T>::value) a.keep(std::move(item));
        }
        if (PyErr_Occurred()) throw ErrSet{};
        return out;
    }

    static C convert_list_in_place(PyObject* o, CallArena& a) {
        const size_t n = static_cast<size_t>(PyList_Size(o));
        std::vector<PyObject*> items(n);
        for (size_t i = 0; i < n; ++i) items[i] = PyList_GetItem(o, static_cast<Py_ssize_t>(i));
        C out;
        out.reserve(n);
        constexpr size_t kAhead = 16;
        size_t counted = 0;
        try {
            for (; counted < n; ++counted) {
                if (counted + kAhead < n) {
                    // The count, and the line of a small str's state and first bytes.
                    __builtin_prefetch(items[counted + kAhead], 1);
                    __builtin_prefetch(reinterpret_cast<const char*>(items[counted + kAhead]) + 40);
                }
                PyObject* item = items[counted];
                Py_IncRef(item);
                out.push_back(From<T>::convert(item, a));
            }
        } catch (...) {
            items.resize(counted + 1);  // the item that failed is counted too
            a.keep_counted(std::move(items));
            throw;
        }
        a.keep_counted(std::move(items));
        return out;
    }
};

template <class T>
struct From<std::vector<T>> : FromList<std::vector<T>> {};
template <class T, size_t N>
struct From<absl::InlinedVector<T, N>> : FromList<absl::InlinedVector<T, N>> {};

[[noreturn]] void raise_tuple_length(size_t expected, Py_ssize_t got);

// A tuple holds its items, so a list keeps the tuple of any item that views
// one of them.
template <class... Ts>
struct From<std::tuple<Ts...>> {
    static constexpr bool keeps_view = (py::keeps_view<Ts>::value || ...);
    static std::tuple<Ts...> convert(PyObject* o, CallArena& a) {
        if (!PyTuple_Check(o)) raise_not_instance(o, "tuple");
        Py_ssize_t n = PyTuple_Size(o);
        if (n != static_cast<Py_ssize_t>(sizeof...(Ts))) raise_tuple_length(sizeof...(Ts), n);
        return build(o, a, std::index_sequence_for<Ts...>{});
    }
    template <size_t... I>
    static std::tuple<Ts...> build(PyObject* o, CallArena& a, std::index_sequence<I...>) {
        // Braced initialisation converts the items left to right.
        return std::tuple<Ts...>{From<Ts>::convert(PyTuple_GetItem(o, I), a)...};
    }
};

template <class A, class B>
struct From<std::pair<A, B>> {
    static constexpr bool keeps_view = py::keeps_view<A>::value || py::keeps_view<B>::value;
    static std::pair<A, B> convert(PyObject* o, CallArena& a) {
        auto t = From<std::tuple<A, B>>::convert(o, a);
        return {std::move(std::get<0>(t)), std::move(std::get<1>(t))};
    }
};

template <class C>
struct From<Arg<C>> {
    static Arg<C> convert(PyObject* o, CallArena&) {
        PyTypeObject* t = type_object<C>();
        if (!PyObject_TypeCheck(o, t)) raise_not_instance(o, ClassInfo<C>::name);
        auto* inst = instance_of<C>(o);
        std::optional<SharedBorrow> g;
        if constexpr (!ClassInfo<C>::frozen) g.emplace(inst->flag);
        return Arg<C>(o, &inst->value, std::move(g));
    }
};

}  // namespace vesk::py
