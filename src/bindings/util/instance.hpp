// Instance layout of the module's classes and the per-class type-object cells.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "bindings/util/borrow.hpp"
#include "bindings/util/py.hpp"

namespace vesk::py {

template <class T>
class ClassBuilder;

// Specialised once per class with VESK_CLASS_INFO (usually in the submodule's
// header, so that other binding files can return or accept the class):
//   name    the class name ("PyMatchSpan")
//   module  "vesk_nlp_core._native.<submodule>"
//   frozen  immutable after construction: no borrow flag is consulted
//   build   fills the type's docstring, constructor, methods, getters and slots
template <class T>
struct ClassInfo;

// Every instance: the object header, the borrow flag, the native state. Frozen
// classes never borrow, so their instances carry no flag (result lists hold
// millions of them).
template <class T>
struct MutableInstance {
    PyObject ob_base;
    BorrowFlag flag;
    T value;
};
template <class T>
struct FrozenInstance {
    PyObject ob_base;
    T value;
};
template <class T>
using Instance = std::conditional_t<ClassInfo<T>::frozen, FrozenInstance<T>, MutableInstance<T>>;

template <class T>
inline Instance<T>* instance_of(PyObject* o) noexcept {
    return reinterpret_cast<Instance<T>*>(o);
}

// A value record whose string fields live in its object as str objects (see
// record.hpp); its class is declared on Lean<T>, with T the core record.
template <class T>
struct Lean;

template <class T, class = void>
struct has_class_info : std::false_type {};
template <class T>
struct has_class_info<T, std::void_t<decltype(ClassInfo<T>::name)>> : std::true_type {};

// The type a class is declared on: the native type itself, or Lean<T> for a
// record whose class holds its strings as str objects.
template <class T>
using class_key_t = std::conditional_t<has_class_info<T>::value, T, Lean<T>>;

// A new instance of `type` (the class of T), its state not yet constructed.
// Instances are plain object memory: no zeroing, no collector tracking.
template <class T>
inline PyObject* alloc_instance(PyTypeObject* type) {
    void* mem = PyObject_Malloc(sizeof(Instance<T>));
    if (!mem) {
        PyErr_NoMemory();
        throw ErrSet{};
    }
    return PyObject_Init(static_cast<PyObject*>(mem), type);  // a reference to the type, refcount 1
}

// Gets or creates the class's type object (once per process). Throws ErrSet with
// the interpreter's error when creation fails (used by the import step).
template <class T>
PyTypeObject* type_object();

// As type_object, for uses after import (argument checks, result allocation):
// a creation failure is reported as unraisable and becomes an internal fault.
template <class T>
PyTypeObject* type_object_after_import();

// A new instance of T's class holding `value` (moved in), borrow flag free.
template <class T>
Ref wrap(T&& value);

}  // namespace vesk::py

// Declares a class of the module. Use at global namespace scope.
#define VESK_CLASS_INFO(T, NAME, SUBMODULE, FROZEN)                                           \
    template <>                                                                               \
    struct vesk::py::ClassInfo<T> {                                                           \
        static constexpr const char* name = NAME;                                             \
        static constexpr const char* module = "vesk_nlp_core._native." SUBMODULE;             \
        static constexpr const char* qualified = "vesk_nlp_core._native." SUBMODULE "." NAME; \
        static constexpr bool frozen = FROZEN;                                                \
        static void build(::vesk::py::ClassBuilder<T>& b);                                    \
    }

// Defines the class's build function: VESK_CLASS_BUILD(T, b) { b.ctor<...>()...; }
#define VESK_CLASS_BUILD(T, B) void vesk::py::ClassInfo<T>::build(::vesk::py::ClassBuilder<T>& B)
