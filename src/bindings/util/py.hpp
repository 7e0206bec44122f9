// Python handles and error plumbing shared by every binding.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030D0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cxxabi.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/errors.hpp"
#include "core/base/pool.hpp"

namespace vesk::py {

// Thrown after a Python exception has been set; the call boundary passes it on.
struct ErrSet {};

// The GIL is held unless a `nogil` block is running on this thread (debug builds
// check that Python objects are only touched with the GIL held).
#ifndef NDEBUG
inline thread_local bool t_gil_released = false;
#define VESK_ASSERT_GIL()                                                                                \
    do {                                                                                                 \
        if (::vesk::py::t_gil_released) ::vesk::core::throw_fault("Python object used without the GIL"); \
    } while (0)
#else
#define VESK_ASSERT_GIL() ((void)0)
#endif

// An owning, move-only reference.
class Ref {
  public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }

    // Takes ownership of a new reference; a null pointer means a pending exception.
    static Ref steal(PyObject* p) {
        VESK_ASSERT_GIL();
        if (!p) throw ErrSet{};
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference to a borrowed pointer (which must not be null).
    static Ref borrow(PyObject* p) {
        VESK_ASSERT_GIL();
        Ref r;
        Py_XINCREF(p);
        r.p_ = p;
        return r;
    }
    // A reference to an immortal object (None, True, False), taken without
    // counting: their counts never change, which is why the interpreter's own
    // Py_RETURN_TRUE returns Py_True as it is.
    static Ref immortal(PyObject* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept {
        if (p_) {
            PyObject* p = p_;
            p_ = nullptr;
            Py_DECREF(p);
        }
    }

  private:
    PyObject* p_ = nullptr;
};

// None, True and False. The limited API hands each out through a call; their
// addresses never change, so they are fetched once.
struct Singletons {
    PyObject* none;
    PyObject* yes;
    PyObject* no;
};
inline const Singletons& singletons() noexcept {
    static const Singletons s{Py_None, Py_True, Py_False};
    return s;
}
inline bool is_none(PyObject* o) noexcept { return o == singletons().none; }
inline Ref none_ref() noexcept { return Ref::immortal(singletons().none); }
inline Ref bool_ref(bool b) noexcept { return Ref::immortal(b ? singletons().yes : singletons().no); }

// Sets an exception of `type` whose message is the text, whole: every message
// goes to Python with its length, so a NUL inside (from a pattern, a path or
// a keyword name) does not cut it short; bytes that are not UTF-8 are
// replaced. False when the message could not be made (that failure is set
// instead).
bool set_error(PyObject* type, std::string_view text) noexcept;

// Raise a Python exception and unwind to the call boundary.
[[noreturn]] inline void raise(PyObject* type, std::string_view text) {
    set_error(type, text);
    throw ErrSet{};
}

// The Python exception type of a core error kind.
PyObject* exception_type(core::ErrorKind kind) noexcept;

// Sets the Python exception of a core error.
void set_core_error(const core::Error& e) noexcept;

// Sets InternalFaultException(text). A failure while doing so ends the process.
void set_internal_fault(std::string_view text) noexcept;

// The exception class derived from BaseException, created once.
PyObject* internal_fault_type() noexcept;

// Adds the note "while processing '<name>'" to the pending exception. A failure
// to add the note is dropped and the original exception stays pending.
void add_argument_note(std::string_view name) noexcept;

// 'X' object is not an instance of 'T' / 'None' is not an instance of 'T'
[[noreturn]] void raise_not_instance(PyObject* obj, std::string_view target);

// The qualified name of an object's type ("int", "FstSet", ...).
std::string type_qualname(PyObject* obj);

// Fetches a new str object for a UTF-8 text.
inline Ref str(std::string_view s) {
    return Ref::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Characters [start, end) of a str, as a new str.
inline Ref substring(PyObject* s, uint64_t start, uint64_t end) {
    Ref r = Ref::steal(PyUnicode_Substring(s, static_cast<Py_ssize_t>(start), static_cast<Py_ssize_t>(end)));
    if (!r) throw ErrSet{};
    return r;
}

// The same for a text known to be ASCII: made by copying, without the UTF-8
// decoder's bookkeeping (a Latin-1 text holds ASCII as it is).
inline Ref str_ascii(std::string_view s) {
    return Ref::steal(PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}

// The same for a short text known to hold a character beyond ASCII. When
// every character is below U+0100 (most words of Western European
// languages), the text is transcoded to Latin-1 on the stack and the str is
// made at its final size at once: the UTF-8 decoder makes such a str in a
// buffer that grows and is shrunk after. Anything else goes to the decoder.
inline Ref str_non_ascii(std::string_view s) {
    constexpr size_t kMax = 128;
    if (s.size() <= kMax) {
        char latin1[kMax];
        size_t n = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                latin1[n++] = static_cast<char>(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                       (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
                latin1[n++] = static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F));
            } else {
                return str(s);
            }
        }
        return Ref::steal(PyUnicode_DecodeLatin1(latin1, static_cast<Py_ssize_t>(n), nullptr));
    }
    return str(s);
}

// Stops the calling thread for good. While the interpreter finalizes, CPython
// 3.13 ends a thread that asks for the interpreter lock with pthread_exit. Its
// forced unwind would run our destructors, which release Python objects,
// without the lock and beside the finalizing main thread, and would end the
// process where it meets a noexcept frame. Such a thread waits here instead,
// as later CPython versions make it wait themselves, and the process exits
// with the main thread's status.
[[noreturn]] inline void park_for_exit() noexcept {
    for (;;) pause();
}

// PyEval_RestoreThread, parking the thread where the interpreter would end it.
inline void restore_thread(PyThreadState* state) noexcept {
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        park_for_exit();
    }
}

// Calls f with the interpreter lock released and takes it back before returning
// or unwinding, so a throwing core call is converted with the lock held.
// No Python object may be touched inside f. The work in between is a fork
// section: a fork waits for it, so that no child is forked with native work
// of another thread half done. It opens while this thread still holds the
// lock, when no fork can be under way, and closes before the lock is asked
// back, since the forking thread holds it while it waits.
class GilRelease {
  public:
    GilRelease() noexcept : state_(PyEval_SaveThread()) {
#ifndef NDEBUG
        t_gil_released = true;
#endif
    }
    ~GilRelease() {
#ifndef NDEBUG
        t_gil_released = false;
#endif
        section_.close();
        restore_thread(state_);
    }
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

  private:
    core::pool::ForkSection section_;  // declared first: opened before the lock is released
    PyThreadState* state_;
};

template <class F>
decltype(auto) nogil(F&& f) {
    GilRelease g;
    return std::forward<F>(f)();
}

}  // namespace vesk::py
