// Entry point of vesk_nlp_core._native: multi-phase initialisation whose execution
// step builds the 20 submodules in order and registers them in sys.modules.
#include <cstddef>
#include <string>

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"

#ifndef VESK_VERSION
#error "VESK_VERSION is defined by CMake from pyproject.toml"
#endif

namespace {

namespace py = vesk::py;

using Register = void (*)(py::Submodule&);

struct SubmoduleEntry {
    const char* name;
    Register fill;
};

// The submodules of VESK_SUBMODULES (registry.hpp) in its order, the build
// order, which is also the order of the root's __all__.
constexpr SubmoduleEntry kSubmodules[] = {
#define VESK_SUBMODULE_ENTRY(name) {#name, vesk::bind::register_##name},
    VESK_SUBMODULES(VESK_SUBMODULE_ENTRY)
#undef VESK_SUBMODULE_ENTRY
};

void add_submodule_to_root(PyObject* root, PyObject* sub) {
    py::Ref name = py::Ref::steal(PyObject_GetAttrString(sub, "__name__"));
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
    if (!s) throw py::ErrSet{};
    std::string full(s, static_cast<size_t>(n));
    size_t dot = full.rfind('.');
    std::string short_name = dot == std::string::npos ? full : full.substr(dot + 1);
    py::module_add(root, short_name.c_str(), sub);
}

void register_in_sys_modules(const std::string& full_name, PyObject* sub) {
    py::Ref sys = py::Ref::steal(PyImport_ImportModule("sys"));
    py::Ref modules = py::Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
    py::Ref key = py::str(full_name);
    if (PyObject_SetItem(modules.get(), key.get(), sub) < 0) throw py::ErrSet{};
}

// Type objects, exception classes and interned strings are made once per
// process and belong to the interpreter that made them: another interpreter
// importing the module would share them (or, had it imported first, leave
// them dangling when it ends). Isolated interpreters are refused by the slot
// below before this runs; interpreters that share the main one's GIL are
// refused here.
void refuse_other_interpreters() {
    if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0)
        py::raise(PyExc_ImportError,
                  "vesk_nlp_core._native can only be imported in the main interpreter, not in a sub-interpreter");
}

int build_root_module(PyObject* root) {
    return py::guarded<int>(-1, [&] {
        refuse_other_interpreters();
        py::Ref version = py::str(VESK_VERSION);
        py::module_add(root, "__version__", version.get());
        for (const auto& entry : kSubmodules) {
            py::Submodule sub(entry.name);
            entry.fill(sub);
            add_submodule_to_root(root, sub.get());
            register_in_sys_modules(std::string("vesk_nlp_core._native.") + entry.name, sub.get());
        }
        py::Ref path = py::Ref::steal(PyList_New(0));
        if (PyObject_SetAttrString(root, "__path__", path.get()) < 0) throw py::ErrSet{};
        py::Ref package = py::str("vesk_nlp_core._native");
        if (PyObject_SetAttrString(root, "__package__", package.get()) < 0) throw py::ErrSet{};
        return 0;
    });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&build_root_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "The root Python module `vesk_nlp_core._native`.\n"
    "\n"
    "The module is declared not to use the global interpreter lock (audit item\n"
    "VNC-008) so that it can be loaded by free-threaded Python. Every class it\n"
    "registers was audited to be safe to move and share between threads. The\n"
    "result values of `spans` are immutable; the other classes hold owned data or\n"
    "shared references to immutable compiled data, and the little that changes\n"
    "inside them after construction is guarded:\n"
    "\n"
    "- Each of their instances has an atomic borrow flag. Every method holds it\n"
    "  for the call, shared among readers or alone for a call that changes the\n"
    "  object (such as `__setstate__`); a call that meets a conflicting holder\n"
    "  raises RuntimeError at once and never waits.\n"
    "- `MultiPatternMatcher` builds its overlapping automaton on the first search\n"
    "  that needs it, exactly once, behind a once-flag; searches run without the\n"
    "  interpreter lock, so one arriving during the build waits for it, and\n"
    "  afterwards all of them only read it.\n"
    "- `RegexMatcher` and `RegexSetMatcher` reuse scratch memory and fill matching\n"
    "  caches lazily, each behind a lock of its own that is held only for that\n"
    "  step and never while the interpreter lock is awaited.",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() { return PyModuleDef_Init(&g_module); }
