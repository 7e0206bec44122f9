#include "bindings/util/ndarray.hpp"
#include "core/base/errors.hpp"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk::py::ndarray_detail {

namespace {

constexpr const char* kNoNumpy = "Failed to access NumPy array API capsule";
constexpr const char* kNoOwner = "Failed to create slice container";
constexpr std::string_view kNotWriteable = "array is not writeable";

// numpy.ndarray and numpy.asarray, looked up once per process (get-or-create
// with compare-and-swap: an import can release the GIL, so no once-flag).
struct Numpy {
    PyObject* ndarray;
    PyObject* asarray;
};
std::atomic<Numpy*> g_numpy{nullptr};

// NumPy's two names, or nullptr (no exception pending) when NumPy cannot be imported.
const Numpy* find_numpy() {
    if (Numpy* n = g_numpy.load(std::memory_order_acquire)) return n;
    PyObject* module = PyImport_ImportModule("numpy");
    PyObject* ndarray = module ? PyObject_GetAttrString(module, "ndarray") : nullptr;
    PyObject* asarray = ndarray ? PyObject_GetAttrString(module, "asarray") : nullptr;
    Py_XDECREF(module);
    if (!asarray || !PyType_Check(ndarray)) {
        Py_XDECREF(ndarray);
        Py_XDECREF(asarray);
        PyErr_Clear();
        return nullptr;
    }
    auto* made = new Numpy{ndarray, asarray};  // kept for the life of the process
    Numpy* expected = nullptr;
    if (!g_numpy.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(ndarray);
        Py_DECREF(asarray);
        delete made;
        return expected;
    }
    return made;
}

const Numpy& numpy() {
    const Numpy* n = find_numpy();
    if (!n) core::throw_fault(kNoNumpy);
    return *n;
}

// The buffer format of each element type as NumPy exports it for native data
// ("f", "d", "I"); an explicit native or little-endian prefix is the same
// thing on this machine. Anything else (byte-swapped, structured, another
// type that happens to have the same size) is refused.
// A buffer format without a prefix that names this machine's byte order; a
// format of the other order keeps its prefix and so matches no plain code.
std::string_view native_code(const char* fmt) {
    std::string_view f(fmt ? fmt : "");
    if (!f.empty() && (f[0] == '@' || f[0] == '=' || (f[0] == '<' && std::endian::native == std::endian::little) ||
                       (f[0] == '>' && std::endian::native == std::endian::big)))
        f.remove_prefix(1);
    return f;
}

bool format_matches(const char* fmt, Elem elem, Py_ssize_t itemsize) {
    const std::string_view f = native_code(fmt);
    switch (elem) {
        case Elem::F32: return f == "f" && itemsize == 4;
        case Elem::F64: return f == "d" && itemsize == 8;
        case Elem::U32: return (f == "I" || f == "L") && itemsize == 4;
    }
    return false;
}

// The bytes an array can reach through its strides, lowest to highest.
ArrayBorrowRegistry::Range byte_range(const Py_buffer& v) {
    auto base = reinterpret_cast<uintptr_t>(v.buf);
    intptr_t lo = 0, hi = 0;
    for (int i = 0; i < v.ndim; ++i) {
        if (v.shape[i] == 0) return {};
        const intptr_t step = static_cast<intptr_t>(v.shape[i] - 1) * (v.strides ? v.strides[i] : 0);
        if (step < 0) lo += step;
        else hi += step;
    }
    if (!v.strides && v.ndim > 0) hi = static_cast<intptr_t>(v.len) - v.itemsize;
    return {base + static_cast<uintptr_t>(lo), base + static_cast<uintptr_t>(hi + v.itemsize)};
}

// Elements that can be read as one C-ordered run of aligned values.
bool contiguous_and_aligned(const Py_buffer& v) {
    const bool aligned = v.buf && reinterpret_cast<uintptr_t>(v.buf) % static_cast<uintptr_t>(v.itemsize) == 0;
    return aligned && PyBuffer_IsContiguous(&v, 'C');
}

struct BufferDeleter {
    void operator()(Py_buffer* v) const noexcept {
        if (v->obj) PyBuffer_Release(v);
        delete v;
    }
};

std::unique_ptr<Py_buffer> get_buffer(PyObject* o, int flags) {
    auto view = std::make_unique<Py_buffer>();
    std::memset(view.get(), 0, sizeof(Py_buffer));
    if (PyObject_GetBuffer(o, view.get(), flags) < 0) return nullptr;
    return view;
}

void release(std::unique_ptr<Py_buffer>& view) {
    if (view && view->obj) PyBuffer_Release(view.get());
    view.reset();
}

}  // namespace

Held::~Held() {
    ArrayBorrowRegistry::process().release(ticket_);
    release(view_);
}

Held Held::take(PyObject* o, int ndim, Elem elem, bool exclusive) {
    const Numpy& np = numpy();
    if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(np.ndarray))) raise_not_instance(o, "ndarray");
    Held h;
    h.view_ = get_buffer(o, PyBUF_RECORDS_RO);
    // An ndarray that exports no buffer (datetime, for one) has no element type of ours either.
    if (!h.view_) PyErr_Clear();
    if (!h.view_ || h.view_->ndim != ndim || !format_matches(h.view_->format, elem, h.view_->itemsize)) {
        release(h.view_);
        raise_not_instance(o, "ndarray");
    }
    if (exclusive) {
        // A read-only array is a wrong argument, not a broken invariant: a
        // ValueError that the call boundary notes with the parameter's name.
        if (h.view_->readonly) core::throw_value(std::string(kNotWriteable));
        release(h.view_);
        h.view_ = get_buffer(o, PyBUF_RECORDS);
        if (!h.view_) {
            PyErr_Clear();
            core::throw_value(std::string(kNotWriteable));
        }
    }
    h.ticket_ = ArrayBorrowRegistry::process().acquire(byte_range(*h.view_), exclusive);
    if (h.ticket_ == 0)
        core::throw_fault(exclusive ? "array is already borrowed by a running call"
                                    : "array is already borrowed for writing by a running call");
    return h;
}

namespace {

// The signed 64-bit values of a native integer buffer of `count` elements;
// false when an unsigned 64-bit element exceeds the signed range.
template <class T>
bool widen(const void* data, size_t count, std::vector<int64_t>& out) {
    const T* p = static_cast<const T*>(data);
    if constexpr (std::is_same_v<T, uint64_t>) {
        uint64_t all = 0;
        for (size_t i = 0; i < count; ++i) all |= p[i];
        if (all >> 63) return false;
    }
    out.resize(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int64_t>(p[i]);
    return true;
}

bool widen_format(const Py_buffer& v, size_t count, std::vector<int64_t>& out) {
    const std::string_view f = native_code(v.format);
    if (f.size() != 1 || std::string_view("bBhHiIlLqQ").find(f[0]) == std::string_view::npos) return false;
    const bool is_signed = f[0] >= 'a';
    switch (v.itemsize) {
        case 1: return is_signed ? widen<int8_t>(v.buf, count, out) : widen<uint8_t>(v.buf, count, out);
        case 2: return is_signed ? widen<int16_t>(v.buf, count, out) : widen<uint16_t>(v.buf, count, out);
        case 4: return is_signed ? widen<int32_t>(v.buf, count, out) : widen<uint32_t>(v.buf, count, out);
        case 8: return is_signed ? widen<int64_t>(v.buf, count, out) : widen<uint64_t>(v.buf, count, out);
    }
    return false;
}

}  // namespace

bool read_int64_vector(PyObject* o, std::vector<int64_t>& out) {
    if (!PyObject_CheckBuffer(o)) return false;
    // Only numpy.ndarray itself: a subtype may iterate differently from its
    // buffer. The name is asked first so that other buffers never import NumPy.
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
    if (!PyUnicode_EqualToUTF8(name.get(), "ndarray")) return false;
    const Numpy* np = find_numpy();
    if (!np || Py_TYPE(o) != reinterpret_cast<PyTypeObject*>(np->ndarray)) return false;
    std::unique_ptr<Py_buffer, BufferDeleter> view(new Py_buffer{});
    if (PyObject_GetBuffer(o, view.get(), PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return false;
    }
    if (view->ndim != 1) return false;
    const size_t count = static_cast<size_t>(view->shape[0]);
    if (count > 0 && !contiguous_and_aligned(*view)) return false;
    // Read while no call writes the array in place; a writer running now
    // leaves the reading to the item path.
    ArrayBorrowRegistry& registry = ArrayBorrowRegistry::process();
    const uint64_t ticket = registry.acquire(byte_range(*view), false);
    if (ticket == 0) return false;
    const bool done = widen_format(*view, count, out);
    registry.release(ticket);
    return done;
}

size_t Held::count() const {
    size_t n = 1;
    for (int i = 0; i < view_->ndim; ++i) n *= static_cast<size_t>(view_->shape[i]);
    return n;
}

void Held::check_elements() const {
    if (count() == 0) return;
    if (!contiguous_and_aligned(*view_)) raise(PyExc_TypeError, kNotContiguous);
}

// ------------------------------------------------------------- results

namespace {

// The owner of a result array's memory: exports it as a C-ordered buffer.
struct Owner {
    PyObject_HEAD std::shared_ptr<void>* keep;
    void* data;
    Py_ssize_t len;
    Py_ssize_t itemsize;
    const char* format;
    int ndim;
    Py_ssize_t shape[2];
    Py_ssize_t strides[2];
};

// An empty result still needs a valid, aligned address.
alignas(16) unsigned char g_empty[16];

int owner_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    auto* o = reinterpret_cast<Owner*>(self);
    view->obj = Py_NewRef(self);
    view->buf = o->data ? o->data : g_empty;
    view->len = o->len;
    view->readonly = 0;
    view->itemsize = o->itemsize;
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(o->format) : nullptr;
    view->ndim = o->ndim;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? o->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? o->strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

void owner_dealloc(PyObject* self) {
    auto* o = reinterpret_cast<Owner*>(self);
    delete o->keep;
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free))(self);
    Py_DECREF(tp);
}

std::atomic<PyTypeObject*> g_owner_type{nullptr};

PyTypeObject* owner_type() {
    if (PyTypeObject* t = g_owner_type.load(std::memory_order_acquire)) return t;
    static PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>("The memory of a result array.")},
        {Py_tp_dealloc, reinterpret_cast<void*>(&owner_dealloc)},
        {Py_bf_getbuffer, reinterpret_cast<void*>(&owner_getbuffer)},
        {0, nullptr},
    };
    static PyType_Spec spec = {"vesk_nlp_core._native.ArrayMemory", static_cast<int>(sizeof(Owner)), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    PyObject* made = PyType_FromSpec(&spec);
    if (!made) {
        PyErr_Clear();
        core::throw_fault(kNoOwner);
    }
    auto* t = reinterpret_cast<PyTypeObject*>(made);
    PyTypeObject* expected = nullptr;
    if (!g_owner_type.compare_exchange_strong(expected, t, std::memory_order_acq_rel)) {
        Py_DECREF(made);
        return expected;
    }
    return t;
}

const char* format_of(Elem e) {
    switch (e) {
        case Elem::F32: return "f";
        case Elem::F64: return "d";
        case Elem::U32: return "I";
    }
    return "B";
}

}  // namespace

Ref wrap_vector(std::shared_ptr<void> keep, void* data, size_t bytes, Elem elem, int ndim, const size_t* shape) {
    const Numpy& np = numpy();
    PyTypeObject* tp = owner_type();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
    PyObject* raw = alloc(tp, 0);
    if (!raw) {
        PyErr_Clear();
        core::throw_fault(kNoOwner);
    }
    Ref owner = Ref::steal(raw);
    auto* o = reinterpret_cast<Owner*>(raw);
    o->keep = new std::shared_ptr<void>(std::move(keep));
    o->data = data;
    o->len = static_cast<Py_ssize_t>(bytes);
    o->itemsize = elem == Elem::F64 ? 8 : 4;
    o->format = format_of(elem);
    o->ndim = ndim;
    o->shape[0] = static_cast<Py_ssize_t>(shape[0]);
    o->shape[1] = ndim == 2 ? static_cast<Py_ssize_t>(shape[1]) : 0;
    o->strides[0] = ndim == 2 ? o->shape[1] * o->itemsize : o->itemsize;
    o->strides[1] = o->itemsize;
    PyObject* args[] = {raw};
    return Ref::steal(PyObject_Vectorcall(np.asarray, args, 1, nullptr));
}

}  // namespace vesk::py::ndarray_detail
