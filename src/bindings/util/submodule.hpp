// Building submodules: functions and classes added in registration order; each
// name is appended to the submodule's __all__.
#pragma once

#include <string_view>

#include "bindings/util/klass.hpp"
#include "bindings/util/py.hpp"

namespace vesk::py {

// module.__all__ (created on first use) gets `name` appended, then the attribute is set.
void module_add(PyObject* module, const char* name, PyObject* value);

class Submodule {
  public:
    explicit Submodule(const char* short_name);

    // A module function declared with VESK_FN.
    template <class D>
    Submodule& fn() {
        static PyMethodDef def = {D::name.data(),
                                  reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function_entry<D>)),
                                  METH_FASTCALL | METH_KEYWORDS, D::doc};
        add_function(&def);
        return *this;
    }

    // A class declared with VESK_CLASS_INFO or VESK_RECORD_CLASS (named by its
    // core record).
    template <class T>
    Submodule& cls() {
        using K = class_key_t<T>;
        PyTypeObject* t = type_object<K>();
        module_add(module_.get(), ClassInfo<K>::name, reinterpret_cast<PyObject*>(t));
        return *this;
    }

    PyObject* get() const { return module_.get(); }

  private:
    void add_function(PyMethodDef* def);
    Ref module_;
    Ref name_;
};

}  // namespace vesk::py
