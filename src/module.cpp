// Entry point of vesk_nlp_core._native (multi-phase initialisation).
#include <Python.h>

namespace {

int build_root_module(PyObject* root) {
    static const char* const names[] = {
        "aggregation", "algorithms", "characters", "ctfidf", "chunking", "content_type", "diff",
        "hashing", "lexicon", "matching", "quality", "readability", "searcher", "segmentation",
        "similarity", "spans", "structure", "structures", "token_properties", "tokenizer"};
    if (PyModule_AddStringConstant(root, "__version__", "0.1.15") < 0) return -1;
    PyObject* sys_modules = PySys_GetObject("modules");
    for (const char* n : names) {
        PyObject* m = PyModule_New(n);
        if (!m) return -1;
        if (PyObject_SetAttrString(root, n, m) < 0) return -1;
        PyObject* full = PyUnicode_FromFormat("vesk_nlp_core._native.%s", n);
        PyObject_SetItem(sys_modules, full, m);
        Py_DECREF(full);
        Py_DECREF(m);
    }
    return 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&build_root_module)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_native", "The root Python module `vesk_nlp_core._native`.", 0, nullptr, slots,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
    return PyModuleDef_Init(&module_def);
}
