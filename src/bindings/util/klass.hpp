// Class type objects: one per class, created once per process from a spec that
// the class's ClassInfo<T>::build fills.
//
// Every type: not subclassable, no __dict__, no weak references, not tracked by
// the cycle collector, read-only getters, not instantiable without a constructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/call.hpp"
#include "bindings/util/instance.hpp"
#include "bindings/util/py.hpp"
#include "core/base/errors.hpp"
#include "core/regex/regex.hpp"

namespace vesk::py {

template <class T>
struct TypeCell {
    std::atomic<PyTypeObject*> type{nullptr};
};

template <class T>
TypeCell<T>& type_cell() {
    static TypeCell<T> cell;
    return cell;
}

template <class T>
void dealloc_entry(PyObject* self) {
    auto* inst = instance_of<T>(self);
    inst->value.~T();
    if constexpr (!ClassInfo<T>::frozen) inst->flag.~BorrowFlag();
    PyTypeObject* tp = Py_TYPE(self);
    PyObject_Free(self);  // the memory of alloc_instance
    Py_DECREF(tp);        // heap types are referenced by their instances
}

// ------------------------------------------------------------- slot entries

template <class T, class F>
auto with_self(PyObject* self, F&& f) -> decltype(f(instance_of<T>(self)->value)) {
    auto* inst = instance_of<T>(self);
    if constexpr (ClassInfo<T>::frozen) {
        return f(inst->value);
    } else {
        SharedBorrow b(inst->flag);
        return f(inst->value);
    }
}

template <class T, auto F>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return boundary([&] {
        return with_self<T>(self, [](const T& v) {
            if constexpr (std::is_member_object_pointer_v<decltype(F)>) return to_py(v.*F);
            else return to_py(F(v));
        });
    });
}

template <class T, auto F>
PyObject* repr_entry(PyObject* self) noexcept {
    return boundary([&] { return with_self<T>(self, [](const T& v) { return to_py(F(v)); }); });
}

template <class T, auto F>
Py_ssize_t len_entry(PyObject* self) noexcept {
    return guarded<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
        uint64_t n = with_self<T>(self, [](const T& v) { return static_cast<uint64_t>(F(v)); });
        if (n > static_cast<uint64_t>(PY_SSIZE_T_MAX)) {
            PyErr_SetNone(PyExc_OverflowError);
            throw ErrSet{};
        }
        return static_cast<Py_ssize_t>(n);
    });
}

template <class T, auto F>
int contains_entry(PyObject* self, PyObject* key) noexcept {
    using K = std::remove_cvref_t<std::tuple_element_t<1, typename fn_traits<decltype(F)>::args>>;
    return guarded<int>(-1, [&]() -> int {
        return with_self<T>(self, [&](const T& v) {
            CallArena arena;
            return F(v, From<K>::convert(key, arena)) ? 1 : 0;
        });
    });
}

template <class T, auto F>
Py_hash_t hash_entry(PyObject* self) noexcept {
    return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
        auto h = static_cast<Py_hash_t>(with_self<T>(self, [](const T& v) { return F(v); }));
        return h == -1 ? -2 : h;
    });
}

// Equality only, and only with an instance of the same class; everything else is
// NotImplemented.
template <class T, auto F>
PyObject* eq_entry(PyObject* a, PyObject* b, int op) noexcept {
    return boundary([&]() -> Ref {
        if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, type_object_after_import<T>()))
            return Ref::borrow(Py_NotImplemented);
        bool eq = with_self<T>(
            a, [&](const T& x) { return with_self<T>(b, [&](const T& y) { return static_cast<bool>(F(x, y)); }); });
        return to_py(op == Py_EQ ? eq : !eq);
    });
}

// ------------------------------------------------------------- builder

template <class T>
class ClassBuilder {
  public:
    // The constructor: its signature line becomes the class docstring's first line.
    template <class D>
    ClassBuilder& ctor() {
        doc_ = D::doc;
        add_slot(Py_tp_new, reinterpret_cast<void*>(&ctor_entry<D, T>));
        has_ctor_ = true;
        return *this;
    }

    // The docstring of a class without a constructor (prose only).
    ClassBuilder& doc(const char* text) {
        doc_ = text;
        return *this;
    }

    template <class D>
    ClassBuilder& method() {
        if constexpr (D::sig.count == 0 && !D::sig.varkw) {
            methods_.push_back(
                {D::name.data(), reinterpret_cast<PyCFunction>(&method_noargs_entry<D>), METH_NOARGS, D::doc});
        } else {
            methods_.push_back({D::name.data(),
                                reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_entry<D>)),
                                METH_FASTCALL | METH_KEYWORDS, D::doc});
        }
        return *this;
    }

    template <class D>
    ClassBuilder& static_method() {
        methods_.push_back({D::name.data(),
                            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&static_entry<D, T>)),
                            METH_FASTCALL | METH_KEYWORDS | METH_STATIC, D::doc});
        return *this;
    }

    // A read-only attribute: F is a data member pointer or a function (const T&) -> value;
    // `doc` becomes the attribute's docstring.
    template <auto F>
    ClassBuilder& get(const char* name, const char* doc = nullptr) {
        getsets_.push_back({name, &getter_entry<T, F>, nullptr, doc, nullptr});
        return *this;
    }

    template <auto F>
    ClassBuilder& repr() {
        return add_slot(Py_tp_repr, reinterpret_cast<void*>(&repr_entry<T, F>));
    }
    template <auto F>
    ClassBuilder& str() {
        return add_slot(Py_tp_str, reinterpret_cast<void*>(&repr_entry<T, F>));
    }
    template <auto F>
    ClassBuilder& len() {
        return add_slot(Py_sq_length, reinterpret_cast<void*>(&len_entry<T, F>));
    }
    // F: (const T&, K key) -> bool, where K is converted like an argument.
    template <auto F>
    ClassBuilder& contains() {
        return add_slot(Py_sq_contains, reinterpret_cast<void*>(&contains_entry<T, F>));
    }
    // F: (const T&) -> 64-bit hash; -1 becomes -2.
    template <auto F>
    ClassBuilder& hash() {
        return add_slot(Py_tp_hash, reinterpret_cast<void*>(&hash_entry<T, F>));
    }
    // F: (const T&, const T&) -> bool. A class with equality and no hash is unhashable.
    template <auto F>
    ClassBuilder& eq() {
        return add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&eq_entry<T, F>));
    }
    // Any other slot, for classes with special needs.
    ClassBuilder& add_slot(int id, void* fn) {
        slots_.push_back({id, fn});
        return *this;
    }

    // Finishes the arrays; they live for the rest of the process.
    PyType_Spec spec() {
        std::vector<PyType_Slot> all = slots_;
        if (doc_ && *doc_) all.push_back({Py_tp_doc, const_cast<char*>(doc_)});
        all.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_entry<T>)});
        if (!methods_.empty()) {
            methods_.push_back({nullptr, nullptr, 0, nullptr});
            all.push_back({Py_tp_methods, methods_.data()});
        }
        if (!getsets_.empty()) {
            getsets_.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
            all.push_back({Py_tp_getset, getsets_.data()});
        }
        all.push_back({0, nullptr});
        final_slots_ = std::move(all);
        unsigned flags = Py_TPFLAGS_DEFAULT;
        if (!has_ctor_) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
        return PyType_Spec{ClassInfo<T>::qualified, static_cast<int>(sizeof(Instance<T>)), 0, flags,
                           final_slots_.data()};
    }

  private:
    const char* doc_ = nullptr;
    bool has_ctor_ = false;
    std::vector<PyType_Slot> slots_;
    std::vector<PyType_Slot> final_slots_;
    std::vector<PyMethodDef> methods_;
    std::vector<PyGetSetDef> getsets_;
};

template <class T>
PyTypeObject* type_object() {
    TypeCell<T>& cell = type_cell<T>();
    if (PyTypeObject* t = cell.type.load(std::memory_order_acquire)) return t;
    // The spec's arrays are built once and never freed: the type refers to them.
    static PyType_Spec* spec = [] {
        auto* b = new ClassBuilder<T>();
        ClassInfo<T>::build(*b);
        return new PyType_Spec(b->spec());
    }();
    PyObject* made = PyType_FromSpec(spec);
    if (!made) throw ErrSet{};
    auto* t = reinterpret_cast<PyTypeObject*>(made);
    PyTypeObject* expected = nullptr;
    if (!cell.type.compare_exchange_strong(expected, t, std::memory_order_acq_rel)) {
        Py_DECREF(made);  // another creation won; use its type
        return expected;
    }
    return t;
}

template <class T>
PyTypeObject* type_object_after_import() {
    if (PyTypeObject* t = type_cell<T>().type.load(std::memory_order_acquire)) return t;
    try {
        return type_object<T>();
    } catch (const ErrSet&) {
        PyErr_WriteUnraisable(nullptr);
        core::throw_fault(std::string("failed to create type object for `") + ClassInfo<T>::name + "`");
    }
}

template <class T>
Ref emplace_instance(PyTypeObject* type, T&& value) {
    PyObject* o = alloc_instance<T>(type);
    auto* inst = instance_of<T>(o);
    if constexpr (!ClassInfo<T>::frozen) new (&inst->flag) BorrowFlag();
    try {
        new (&inst->value) T(std::move(value));
    } catch (...) {
        // The state never existed: free the memory without running its destructor.
        PyObject_Free(o);
        Py_DECREF(type);
        throw;
    }
    return Ref::steal(o);
}

template <class T>
Ref wrap(T&& value) {
    return emplace_instance<T>(type_object_after_import<T>(), std::move(value));
}

}  // namespace vesk::py
