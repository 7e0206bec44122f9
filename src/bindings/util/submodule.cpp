/*
 * Builds Python submodules and fills in their `__all__` lists. `module_add` appends a name to the
 * module's `__all__`, creating an empty list first if the attribute is absent, and only then sets
 * the attribute. A `Submodule` creates a fresh module object and its short name as a str.
 * `add_function` makes a C function bound to that module and passes it to `module_add` under the
 * function's own `__name__`. Interpreter errors surface as a thrown `ErrSet`; a failed append
 * becomes a fault whose text carries the interpreter's message.
 */
#include "bindings/util/submodule.hpp"
#include "core/base/errors.hpp"

#include <string>

namespace vesk::py {

void module_add(PyObject* module, const char* name, PyObject* value) {
    // Only an AttributeError leads to a new empty list; any other lookup error leaves `a` null
    // with the error still raised.
    Ref all = Ref::steal([&] {
        PyObject* a = PyObject_GetAttrString(module, "__all__");
        if (!a && PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            a = PyList_New(0);
            if (a && PyObject_SetAttrString(module, "__all__", a) < 0) {
                Py_DECREF(a);
                a = nullptr;
            }
        }
        return a;
    }());
    // An `__all__` that something else set to a non-list is refused rather than appended to.
    if (!PyList_Check(all.get())) raise_not_instance(all.get(), "list");
    Ref n = Ref::steal(PyUnicode_FromString(name));
    // The name goes into `__all__` before the attribute is set, so a failed append leaves the
    // module without the attribute.
    if (PyList_Append(all.get(), n.get()) < 0) {
        // Render the interpreter's error into the fault's text.
        PyObject* exc = PyErr_GetRaisedException();
        std::string text = "could not append __name__ to __all__";
        if (exc) {
            if (PyObject* s = PyObject_Str(exc)) {
                Py_ssize_t len = 0;
                if (const char* p = PyUnicode_AsUTF8AndSize(s, &len)) text += ": " + std::string(p, len);
                Py_DECREF(s);
            }
            PyErr_Clear();
            Py_DECREF(exc);
        }
        core::throw_fault(text);
    }
    // `ErrSet` signals that a Python error is already set for the caller to propagate.
    if (PyObject_SetAttr(module, n.get(), value) < 0) throw ErrSet{};
}

Submodule::Submodule(const char* short_name) {
    module_ = Ref::steal(PyModule_New(short_name));
    name_ = Ref::steal(PyUnicode_FromString(short_name));
}

void Submodule::add_function(PyMethodDef* def) {
    // __self__ is the submodule, __module__ its (short) __name__.
    Ref f = Ref::steal(PyCFunction_NewEx(def, module_.get(), name_.get()));
    // The name is read back from the function object, which takes it from `def`, so `__all__` and
    // the attribute use the same text.
    Ref name = Ref::steal(PyObject_GetAttrString(f.get(), "__name__"));
    if (!PyUnicode_Check(name.get())) raise_not_instance(name.get(), "str");
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
    if (!s) throw ErrSet{};
    module_add(module_.get(), s, f.get());
}

}  // namespace vesk::py
