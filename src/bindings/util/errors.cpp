/*
 * Bridges core errors and the interpreter's error state. Core error kinds map to built-in
 * exception types, and messages are decoded from UTF-8 before the error is set. A process-wide
 * InternalFaultException type is made on first use and shared through an atomic, and the process
 * aborts only if even that path fails. Helpers also attach an argument note to a raised exception
 * and build the TypeError text for an argument of the wrong class.
 */
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bindings/util/py.hpp"
#include "core/base/errors.hpp"

namespace vesk::py {

// A value outside the listed kinds falls through the switch to SystemError.
PyObject* exception_type(core::ErrorKind kind) noexcept {
    switch (kind) {
        case core::ErrorKind::Value: return PyExc_ValueError;
        case core::ErrorKind::Key: return PyExc_KeyError;
        case core::ErrorKind::Type: return PyExc_TypeError;
        case core::ErrorKind::OS: return PyExc_OSError;
        case core::ErrorKind::Overflow: return PyExc_OverflowError;
        case core::ErrorKind::NotImplemented: return PyExc_NotImplementedError;
        case core::ErrorKind::Runtime: return PyExc_RuntimeError;
        case core::ErrorKind::Memory: return PyExc_MemoryError;
    }
    return PyExc_SystemError;
}

// Invalid UTF-8 bytes become replacement characters rather than a failure. False means the message
// object could not be made, and that failure's own error is left set.
bool set_error(PyObject* type, std::string_view text) noexcept {
    PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!msg) return false;
    PyErr_SetObject(type, msg);
    Py_DECREF(msg);
    return true;
}

void set_core_error(const core::Error& e) noexcept {
    // Without a text, as the interpreter raises it when it runs out of memory.
    if (e.kind() == core::ErrorKind::Memory && e.text().empty()) {
        PyErr_NoMemory();
        return;
    }
    set_error(exception_type(e.kind()), e.text());
}

namespace {

// Set once by internal_fault_type and kept, with its reference, for the life of the process.
std::atomic<PyObject*> g_internal_fault{nullptr};

// The last resort when a fault cannot be raised as an exception: it writes the text to stderr and
// aborts.
[[noreturn]] void fatal(std::string_view what) noexcept {
    std::fputs("vesk_nlp_core: fatal error while reporting an internal fault: ", stderr);
    std::fwrite(what.data(), 1, what.size(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}

}  // namespace

// When two callers race, the loser drops the type it made and returns the winner's, so every
// caller sees one type. Null means creation failed, with the error set.
PyObject* internal_fault_type() noexcept {
    PyObject* t = g_internal_fault.load(std::memory_order_acquire);
    if (t) return t;
    PyObject* made =
        PyErr_NewExceptionWithDoc("vesk_nlp_core.InternalFaultException",
                                  "Raised when the native code of vesk_nlp_core fails internally.\n\n"
                                  "Like SystemExit it derives from BaseException, not Exception, so that it\n"
                                  "normally propagates to the top and ends the program instead of being\n"
                                  "swallowed by a broad `except Exception` handler.",
                                  PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    if (!g_internal_fault.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        Py_DECREF(made);
        return expected;
    }
    return made;
}

void set_internal_fault(std::string_view text) noexcept {
    PyObject* t = internal_fault_type();
    // If neither the type nor the message can be made, the process ends here.
    if (!t || !set_error(t, text)) fatal(text);
}

void add_argument_note(std::string_view name) noexcept {
    // Takes the pending exception out so the calls below run with no error set, and puts it back
    // at the end. With nothing raised, it does nothing.
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return;
    std::string note = "while processing '";
    note.append(name);
    note.push_back('\'');
    PyObject* text = PyUnicode_FromStringAndSize(note.data(), static_cast<Py_ssize_t>(note.size()));
    PyObject* method = PyUnicode_FromString("add_note");
    if (text && method) {
        PyObject* args[] = {exc, text};
        // args[0] is the receiver and args[1] the note; name "text" gives the note "while
        // processing 'text'".
        PyObject* r = PyObject_VectorcallMethod(method, args, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
        Py_XDECREF(r);
    }
    Py_XDECREF(text);
    Py_XDECREF(method);
    // A failure to add the note is dropped; the original exception is raised.
    PyErr_Clear();
    PyErr_SetRaisedException(exc);
}

std::string type_qualname(PyObject* obj) {
    Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(obj)));
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
    if (!s) throw ErrSet{};
    return std::string(s, static_cast<size_t>(n));
}

void raise_not_instance(PyObject* obj, std::string_view target) {
    // Appended piece by piece: GCC 12 misreads `"'" + std::string&&` as an
    // overlapping copy (-Wrestrict).
    std::string msg = "'";
    // None is named by itself: for target "FstSet" this gives "'None' is not an instance of
    // 'FstSet'", while an int gives "'int' object is not an instance of 'FstSet'".
    if (obj == Py_None) {
        msg += "None' is not an instance of '";
    } else {
        msg += type_qualname(obj);
        msg += "' object is not an instance of '";
    }
    msg.append(target);
    msg.push_back('\'');
    raise(PyExc_TypeError, msg);
}

}  // namespace vesk::py
