/*
 * This is the general argument parser behind the fast paths of the call entries, plus shared
 * conversion helpers. Both parsers check the positional count, copy positionals into slots, place
 * each keyword, then report missing required parameters. A slot must be null before parsing,
 * because a non-null slot is what marks a duplicate value. The converters turn bools and sequences
 * into C++ values and raise Python-style TypeErrors or ValueErrors.
 */
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/util/bind.hpp"

namespace vesk::py {

// The name is copied into a std::string because the parameter name is a string_view and may lack a
// terminating NUL.
NameTable make_name_table(const Signature& sig) {
    NameTable t;
    for (int i = 0; i < sig.count; ++i) {
        std::string n(sig.params[i].name);
        t.names[i] = PyUnicode_InternFromString(n.c_str());  // immortal for the process
        if (!t.names[i]) throw ErrSet{};
    }
    return t;
}

namespace {

// This copy is only used for error messages.
std::string utf8_of(PyObject* s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s, &n);
    if (!p) throw ErrSet{};
    return std::string(p, static_cast<size_t>(n));
}

// Index of the parameter called `kw` (keyword-only ones first), or -1.
int find_param(const CallSite& site, PyObject* kw) {
    const Signature& s = site.sig;
    // Pass 0 looks at keyword-only parameters and pass 1 at the others. This first loop compares
    // pointers, which matches keywords that are the interned names themselves.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < s.count; ++i) {
            if (s.params[i].keyword_only != (pass == 0)) continue;
            if (site.names.names[i] == kw) return i;
        }
    }
    // For keywords that are not interned, the same two passes compare the text instead.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < s.count; ++i) {
            if (s.params[i].keyword_only != (pass == 0)) continue;
            const auto& n = s.params[i].name;
            int eq = PyUnicode_EqualToUTF8AndSize(kw, n.data(), static_cast<Py_ssize_t>(n.size()));
            if (eq) return i;
        }
    }
    return -1;
}

std::string callable_name(const CallSite& site) { return display_name(site.cls, site.function); }

// An unknown keyword goes into `extra` when the signature has **kwargs, with the dict created on
// first need; otherwise it raises TypeError. Take f(a, b) called as f(1, a=2): slot 0 is already
// filled positionally, so keyword a raises "multiple values".
void assign_keyword(const CallSite& site, PyObject* kw, PyObject* value, PyObject** slots, Ref& extra) {
    int idx = find_param(site, kw);
    if (idx < 0) {
        if (site.sig.varkw) {
            if (!extra) extra = Ref::steal(PyDict_New());
            if (PyDict_SetItem(extra.get(), kw, value) < 0) throw ErrSet{};
            return;
        }
        raise(PyExc_TypeError, unexpected_keyword_text(callable_name(site), utf8_of(kw)));
    }
    if (slots[idx]) raise(PyExc_TypeError, multiple_values_text(callable_name(site), utf8_of(kw)));
    slots[idx] = value;
}

// Only the upper bound is checked here; missing required arguments are checked after the keywords
// are placed.
void check_positional_count(const CallSite& site, Py_ssize_t nargs) {
    const Signature& s = site.sig;
    if (nargs > s.positional)
        raise(PyExc_TypeError,
              too_many_positional_text(callable_name(site), s.required, s.positional, static_cast<size_t>(nargs)));
}

// Required parameters are the first `required` ones. Every missing name is gathered so one message
// lists them all.
void check_missing(const CallSite& site, PyObject** slots) {
    std::vector<std::string_view> missing;
    for (int i = 0; i < site.sig.required; ++i)
        if (!slots[i]) missing.push_back(site.sig.params[i].name);
    if (!missing.empty()) raise(PyExc_TypeError, missing_text(callable_name(site), missing));
}

}  // namespace

// In the vectorcall layout, the value of kwnames[k] sits at args[nargs + k], right after the
// positionals.
void parse_fastcall(const CallSite& site, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots,
                    Ref& extra) {
    check_positional_count(site, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    if (kwnames) {
        Py_ssize_t nk = PyTuple_Size(kwnames);
        for (Py_ssize_t k = 0; k < nk; ++k)
            assign_keyword(site, PyTuple_GetItem(kwnames, k), args[nargs + k], slots, extra);
    }
    check_missing(site, slots);
}

// A null `args` means no positionals, so the count is 0.
void parse_tuple_dict(const CallSite& site, PyObject* args, PyObject* kwargs, PyObject** slots, Ref& extra) {
    Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    check_positional_count(site, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GetItem(args, i);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) assign_keyword(site, key, value, slots, extra);
    }
    check_missing(site, slots);
}

// ------------------------------------------------------------- converters

namespace {

// Looks for the type's module name "numpy" and type name "bool_" or "bool"; bool_of clears any
// lookup error.
bool is_numpy_bool_type(PyTypeObject* t) {
    Ref mod = Ref::steal(PyType_GetModuleName(t));
    Ref name = Ref::steal(PyType_GetName(t));
    if (!PyUnicode_Check(mod.get()) || PyUnicode_EqualToUTF8(mod.get(), "numpy") != 1) return false;
    return PyUnicode_EqualToUTF8(name.get(), "bool_") == 1 || PyUnicode_EqualToUTF8(name.get(), "bool") == 1;
}

}  // namespace

// int, float and str are rejected without the NumPy lookup. A NumPy bool is converted through its
// type's __bool__, and only an exact True or False result is accepted.
bool bool_of(PyObject* o) {
    if (o == singletons().yes) return true;
    if (o == singletons().no) return false;
    PyTypeObject* t = Py_TYPE(o);
    if (t != &PyLong_Type && t != &PyFloat_Type && t != &PyUnicode_Type) {
        bool numpy = false;
        try {
            numpy = is_numpy_bool_type(t);
        } catch (const ErrSet&) {
            PyErr_Clear();
        }
        if (numpy) {
            Ref method = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__bool__"));
            if (!method) {
                PyErr_Clear();
                raise(PyExc_TypeError,
                      "object of type '" + type_qualname(o) + "' does not define a '__bool__' conversion");
            }
            Ref r = Ref::steal(PyObject_CallFunctionObjArgs(method.get(), o, nullptr));
            if (r.get() == Py_True) return true;
            if (r.get() == Py_False) return false;
            raise_not_instance(r.get(), "bool");
        }
    }
    raise_not_instance(o, "bool");
}

Ref sequence_iter(PyObject* o, size_t& hint) {
    // str is refused even though it passes the sequence check.
    if (PyUnicode_Check(o)) raise(PyExc_TypeError, kStrAsList);
    if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
    Py_ssize_t n = PyObject_Size(o);
    // When the size cannot be read, the error is cleared and the hint becomes 0.
    if (n < 0) {
        PyErr_Clear();
        n = 0;
    }
    // The length of an exact list or tuple is its real size, not user code:
    // reserving it whole spares the copies of a growing vector.
    const bool exact = Py_TYPE(o) == &PyList_Type || Py_TYPE(o) == &PyTuple_Type;
    // For example, a list of 10 million items reserves all 10 million, while a custom sequence
    // whose length reports 10 million reserves only kMaxReserveHint.
    hint = exact ? static_cast<size_t>(n) : std::min(static_cast<size_t>(n), kMaxReserveHint);
    return Ref::steal(PyObject_GetIter(o));
}

// With expected 2 and got 3, the message reads "expected tuple of length 2, but got tuple of
// length 3".
void raise_tuple_length(size_t expected, Py_ssize_t got) {
    raise(PyExc_ValueError,
          "expected tuple of length " + std::to_string(expected) + ", but got tuple of length " + std::to_string(got));
}

}  // namespace vesk::py
