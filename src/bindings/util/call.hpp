// The road of one call: the boundary, argument parsing against the signature
// line, borrowing self, argument conversion, and result conversion.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/util/convert.hpp"
#include "bindings/util/instance.hpp"
#include "bindings/util/py.hpp"
#include "bindings/util/signature.hpp"
#include "bindings/util/to_py.hpp"
#include "core/base/errors.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::py {

inline constexpr const char* kGenericFault = "uncaught panic at ffi boundary";

// Runs f and turns every C++ exception into a Python exception; returns
// `error_value` with the exception set on failure. No exception leaves it. A
// forced unwind is no exception to convert: the interpreter is ending the
// thread inside Python code that f called, and the thread parks here.
template <class R, class F>
R guarded(R error_value, F&& f) noexcept {
    try {
        return f();
    } catch (abi::__forced_unwind&) {
        park_for_exit();
    } catch (const ErrSet&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    } catch (const core::Error& e) {
        set_core_error(e);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: an allocation
        // that cannot succeed, whatever size check came before it.
        PyErr_NoMemory();
    } catch (const core::InternalFault& e) {
        set_internal_fault(e.text());
    } catch (const std::exception& e) {
        set_internal_fault(e.what());
    } catch (...) {
        set_internal_fault(kGenericFault);
    }
    return error_value;
}

template <class F>
PyObject* boundary(F&& f) noexcept {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return f().release(); });
}

// ------------------------------------------------------------- callable traits

template <class F>
struct fn_traits : fn_traits<decltype(&F::operator())> {};
template <class R, class C, class... A>
struct fn_traits<R (C::*)(A...) const> {
    using ret = R;
    using args = std::tuple<A...>;
};
template <class R, class... A>
struct fn_traits<R (*)(A...)> {
    using ret = R;
    using args = std::tuple<A...>;
};

template <class D>
using impl_traits = fn_traits<std::remove_cvref_t<decltype(D::impl)>>;

// ------------------------------------------------------------- parsing

// Interned parameter names of one signature, created on first use.
struct NameTable {
    PyObject* names[kMaxParams]{};
};
NameTable make_name_table(const Signature& sig);

template <class D>
const NameTable& names_of() {
    static const NameTable table = make_name_table(D::sig);
    return table;
}

struct CallSite {
    const Signature& sig;
    const NameTable& names;
    std::string_view cls;       // empty for module functions
    std::string_view function;  // "__new__" for constructors
};

// Fills one slot per parameter (positional ones first); keywords that match no
// parameter go to `extra` when the signature has **kwargs. Raises the TypeErrors
// of argument parsing.
void parse_fastcall(const CallSite& site, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** slots,
                    Ref& extra);
void parse_tuple_dict(const CallSite& site, PyObject* args, PyObject* kwargs, PyObject** slots, Ref& extra);

// Slots [0, N): the first `nargs` arguments, then empty ones. One store per
// slot, N known at compile time: a fill of a run-time length becomes a call
// to memset, which writes a few bytes with one masked vector store on
// AVX-512 machines, and the 8-byte reads of the slots that follow cannot be
// forwarded from such a store: they wait until it reaches the cache. A plain
// element loop over `nargs` is not used either: GCC 12 at -O3 has been seen
// to peel it one element short for some signatures.
template <int N>
[[gnu::always_inline]] inline void fill_slots(PyObject* const* args, Py_ssize_t nargs, PyObject** slots) {
    [&]<int... I>(std::integer_sequence<int, I...>) {
        ((slots[I] = I < nargs ? args[I] : nullptr), ...);
    }(std::make_integer_sequence<int, N>{});
}

// The common keyword call: positional arguments within the signature's
// bounds, then keywords that are the interned parameter names themselves
// (keywords written in the calling code are interned), each naming a
// parameter after the positional ones once, no required parameter left out.
// Fills `slots` and returns true; returns false for anything else, which the
// general parser then reads from the start (and reports).
template <class D>
[[gnu::always_inline]] inline bool parse_interned_keywords(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                                           PyObject** slots) {
    constexpr const Signature& S = D::sig;
    if constexpr (S.varkw) {
        return false;
    } else {
        if (nargs > S.positional) return false;
        const Py_ssize_t nk = PyTuple_Size(kwnames);
        if (nk <= 0 || nargs + nk > S.count) return false;
        const NameTable& names = names_of<D>();
        fill_slots<S.count>(args, nargs, slots);
        for (Py_ssize_t k = 0; k < nk; ++k) {
            PyObject* kw = PyTuple_GetItem(kwnames, k);
            int i = static_cast<int>(nargs);
            while (i < S.count && names.names[i] != kw) ++i;
            if (i == S.count || slots[i]) return false;
            slots[i] = args[nargs + k];
        }
        for (int i = static_cast<int>(nargs); i < S.required; ++i)
            if (!slots[i]) return false;
        return true;
    }
}

// Fills the slots of every parameter. Positional-only calls within the
// signature's bounds skip the general parser.
template <class D>
inline void parse_args(std::string_view cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       PyObject** slots, Ref& extra) {
    constexpr const Signature& S = D::sig;
    if (!kwnames && nargs >= S.required && nargs <= S.positional) [[likely]] {
        fill_slots<S.count>(args, nargs, slots);
        return;
    }
    std::fill_n(slots, S.count, nullptr);
    parse_fastcall(CallSite{S, names_of<D>(), cls, S.function}, args, nargs, kwnames, slots, extra);
}

// ------------------------------------------------------------- options records

template <class T>
struct is_kwargs : std::false_type {};
template <>
struct is_kwargs<Kwargs> : std::true_type {};

template <class T>
struct is_options : std::false_type {};
template <class T>
struct is_options<Options<T>> : std::true_type {
    using record = T;
};

// Whether T, or a record among its fields, has a field called `name`.
template <FieldRecord T>
constexpr bool has_field(std::string_view name) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return ((field_names_of<T>[I] == name ||
                 [&] {
                     if constexpr (FieldRecord<field_type_t<T, I>>) return has_field<field_type_t<T, I>>(name);
                     else return false;
                 }()) ||
                ...);
    }(std::make_index_sequence<field_names_of<T>.size()>{});
}

// Calls f with the field of `record` named as parameter P of D's signature
// (found at compile time, in a record among its fields too).
template <class D, int P, FieldRecord T, class F>
constexpr void on_field(T& record, F&& f) {
    auto refs = field_refs(record);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                using U = field_type_t<std::remove_const_t<T>, I>;
                if constexpr (field_names_of<std::remove_const_t<T>>[I] == D::sig.params[P].name) {
                    f(std::get<I>(refs));
                } else if constexpr (FieldRecord<U>) {
                    if constexpr (has_field<U>(D::sig.params[P].name)) on_field<D, P>(std::get<I>(refs), f);
                }
            }(),
            ...);
    }(std::make_index_sequence<field_names_of<std::remove_const_t<T>>.size()>{});
}

// ------------------------------------------------------------- signature checks
// The C++ parameters take the signature's parameters in order: one each, an
// Options<T> the run of those named as fields of T, a Kwargs none (it is
// the **kwargs).

template <class D, class P>
constexpr int params_taken(int first) {
    if constexpr (is_kwargs<P>::value) {
        return 0;
    } else if constexpr (is_options<P>::value) {
        using R = typename is_options<P>::record;
        int n = 0;
        while (first + n < D::sig.count && has_field<R>(D::sig.params[first + n].name)) ++n;
        return n;
    } else {
        return 1;
    }
}

// The C++ parameters after the first Off (self): their count and type J.
template <class D, size_t Off>
inline constexpr size_t cpp_param_count = std::tuple_size_v<typename impl_traits<D>::args> - Off;
template <class D, size_t Off, size_t J>
using cpp_param_t = std::remove_cvref_t<std::tuple_element_t<Off + J, typename impl_traits<D>::args>>;

// The first signature parameter of each C++ parameter after Off, and the
// count of all of them at the end.
template <class D, size_t Off>
inline constexpr auto param_starts = []<size_t... J>(std::index_sequence<J...>) {
    std::array<int, sizeof...(J) + 1> at{};
    int next = 0;
    ((at[J] = next, next += params_taken<D, cpp_param_t<D, Off, J>>(next)), ...);
    at[sizeof...(J)] = next;
    return at;
}(std::make_index_sequence<cpp_param_count<D, Off>>{});

template <class T>
consteval bool param_kind_matches(const Param& p) {
    if (!p.has_default) return !is_optional<T>::value && !is_def<T>::value && !is_kwargs<T>::value;
    if (p.default_is_none()) return is_optional<T>::value;
    return is_def<T>::value;
}

template <class U>
struct DefaultParse {
    bool ok = false;
    U value{};
};

template <class U>
constexpr DefaultParse<U> parse_default(std::string_view t) {
    DefaultParse<U> r;
    if constexpr (std::is_same_v<U, bool>) {
        r.ok = parse_bool_default(t, r.value);
    } else if constexpr (std::is_integral_v<U>) {
        r.ok = parse_integer_default(t, r.value);
    } else if constexpr (std::is_floating_point_v<U>) {
        double d = 0;
        r.ok = parse_double_default(t, d);
        r.value = static_cast<U>(d);
    } else if constexpr (std::is_same_v<U, std::string_view>) {
        r.ok = parse_string_default(t, r.value);
    } else if constexpr (std::is_same_v<U, Text>) {
        std::string_view sv;
        r.ok = parse_string_default(t, sv);
        size_t chars = 0;
        for (char c : sv) chars += !core::unicode::is_continuation_byte(static_cast<unsigned char>(c));
        r.value = Text{sv, chars};
    }
    return r;
}

// Whether parameter P's default in the signature line is the default of the
// field it fills in T{}. A default of None stands for a field left empty (a
// list nobody gave): its field's default must be the empty value. A required
// parameter has no default to hold to T's.
template <class D, int P, class T>
consteval bool option_default_matches() {
    const Param& p = D::sig.params[P];
    if (!p.has_default) return true;
    const T defaults{};
    bool same = false;
    on_field<D, P>(defaults, [&](const auto& field) {
        using F = std::remove_cvref_t<decltype(field)>;
        if (p.default_is_none()) {
            same = field == F{};
        } else {
            const auto parsed = parse_default<F>(p.default_text);
            same = parsed.ok && parsed.value == field;
        }
    });
    return same;
}

template <class D, size_t Off, size_t J>
consteval bool cpp_param_matches() {
    using P = cpp_param_t<D, Off, J>;
    constexpr int first = param_starts<D, Off>[J];
    if constexpr (is_kwargs<P>::value) {
        return J + 1 == cpp_param_count<D, Off> && D::sig.varkw;
    } else if constexpr (is_options<P>::value) {
        constexpr int n = param_starts<D, Off>[J + 1] - first;
        return n > 0 && [&]<int... K>(std::integer_sequence<int, K...>) {
            return (option_default_matches<D, first + K, typename is_options<P>::record>() && ...);
        }(std::make_integer_sequence<int, n>{});
    } else {
        return param_kind_matches<P>(D::sig.params[first]);
    }
}

template <class D, size_t Off>
consteval bool check_signature() {
    static_assert(D::sig.valid, "the signature line does not parse");
    constexpr size_t n = cpp_param_count<D, Off>;
    static_assert(param_starts<D, Off>[n] == D::sig.count,
                  "the signature line and the C++ parameter list have different lengths");
    if constexpr (D::sig.varkw) {
        static_assert(n > 0, "**kwargs needs a last parameter of type Kwargs");
        static_assert(is_kwargs<cpp_param_t<D, Off, n - 1>>::value, "**kwargs needs a last parameter of type Kwargs");
    }
    static_assert([]<size_t... J>(std::index_sequence<J...>) { return (cpp_param_matches<D, Off, J>() && ...); }(
                      std::make_index_sequence<n>{}),
                  "parameter kinds differ from the signature line: no default <-> plain type, "
                  "=None <-> std::optional<T>, other default <-> Def<T>, or an Options<T> run whose "
                  "defaults differ from T's");
    return true;
}

// ------------------------------------------------------------- defaults

template <class U, class D, int I>
U default_value() {
    if constexpr (std::is_same_v<U, std::string>) {
        constexpr auto r = parse_default<std::string_view>(D::sig.params[I].default_text);
        static_assert(r.ok, "the default of this parameter is not a quoted string");
        return std::string(r.value);
    } else {
        constexpr auto r = parse_default<U>(D::sig.params[I].default_text);
        static_assert(r.ok, "the default in the signature line does not convert to the parameter's type");
        return r.value;
    }
}

// ------------------------------------------------------------- conversion

// The argument in `slot` as a U; a failure gets the note naming parameter I.
template <class U, class D, int I>
[[gnu::always_inline]] inline U converted(PyObject* slot, CallArena& arena) {
    try {
        return From<U>::convert(slot, arena);
    } catch (const ErrSet&) {
        add_argument_note(D::sig.params[I].name);
        throw;
    } catch (const core::Error& e) {  // e.g. a borrow conflict of an instance argument
        set_core_error(e);
        add_argument_note(D::sig.params[I].name);
        throw ErrSet{};
    }
}

// The C++ parameter T that takes the signature's parameters from I on.
template <class T, class D, int I, int N>
[[gnu::always_inline]] inline T convert_param(PyObject* const* slots, CallArena& arena, Ref& extra) {
    if constexpr (is_kwargs<T>::value) {
        return Kwargs{std::move(extra)};
    } else if constexpr (is_options<T>::value) {
        T options;
        [&]<int... K>(std::integer_sequence<int, K...>) {
            (
                [&] {
                    PyObject* slot = slots[I + K];
                    // None given for a None default leaves the field as omission would.
                    if (slot && D::sig.params[I + K].default_is_none() && is_none(slot)) slot = nullptr;
                    if (slot) {
                        on_field<D, I + K>(options.value, [&](auto& field) {
                            field = converted<std::remove_cvref_t<decltype(field)>, D, I + K>(slot, arena);
                        });
                    }
                }(),
                ...);
        }(std::make_integer_sequence<int, N>{});
        return options;
    } else {
        PyObject* slot = slots[I];
        if (!slot) {
            if constexpr (is_optional<T>::value) return std::nullopt;
            else if constexpr (is_def<T>::value) return T{default_value<decltype(T::value), D, I>()};
            else core::throw_fault("required argument missing after parsing");
        }
        if constexpr (is_def<T>::value) return T{converted<decltype(T::value), D, I>(slot, arena)};
        else return converted<T, D, I>(slot, arena);
    }
}

// Converts every parameter, in declaration order (braced initialisation is
// evaluated left to right), into the tuple of the C++ parameters after `Off`.
template <class D, size_t Off, size_t... J>
[[gnu::always_inline]] inline auto convert_params([[maybe_unused]] PyObject* const* slots,
                                                  [[maybe_unused]] CallArena& arena, [[maybe_unused]] Ref& extra,
                                                  std::index_sequence<J...>) {
    constexpr auto& at = param_starts<D, Off>;
    return std::tuple<cpp_param_t<D, Off, J>...>{
        convert_param<cpp_param_t<D, Off, J>, D, at[J], at[J + 1] - at[J]>(slots, arena, extra)...};
}

// Arguments that check more once every argument is converted (NumPy arrays:
// their elements, in parameter order, after every conversion error).
template <class A>
void after_extraction_of(const A& a) {
    if constexpr (requires { a.after_extraction(); }) {
        a.after_extraction();
    } else if constexpr (is_optional<A>::value) {
        if constexpr (requires { a->after_extraction(); })
            if (a) a->after_extraction();
    }
}

template <class Tuple>
void after_extraction(const Tuple& args) {
    std::apply([](const auto&... a) { (after_extraction_of(a), ...); }, args);
}

template <class R, class F>
Ref call_and_convert(F&& f) {
    if constexpr (std::is_void_v<R>) {
        f();
        return none_ref();
    } else {
        return to_py(f());
    }
}

// Inlined into each entry, the common call's and the parser's alike.
template <class D, size_t Off, class... Pre>
[[gnu::always_inline]] inline Ref invoke(PyObject* const* slots, Ref& extra, Pre&&... pre) {
    CallArena arena;
    auto args = convert_params<D, Off>(slots, arena, extra, std::make_index_sequence<cpp_param_count<D, Off>>{});
    after_extraction(args);
    return call_and_convert<typename impl_traits<D>::ret>([&]() -> decltype(auto) {
        return std::apply(
            [&](auto&... a) -> decltype(auto) { return D::impl(std::forward<Pre>(pre)..., std::move(a)...); }, args);
    });
}

// ------------------------------------------------------------- self

template <class D>
using self_param = std::tuple_element_t<0, typename impl_traits<D>::args>;
template <class D>
using self_type = std::remove_cvref_t<self_param<D>>;
template <class D>
inline constexpr bool self_exclusive = !std::is_const_v<std::remove_reference_t<self_param<D>>>;

// Borrows self for the call: shared for `const T&`, exclusive for `T&`, nothing
// for frozen classes.
template <class D>
class SelfBorrow {
    using T = self_type<D>;

  public:
    explicit SelfBorrow(PyObject* self) {
        if constexpr (!ClassInfo<T>::frozen) {
            flag_ = &instance_of<T>(self)->flag;
            if constexpr (self_exclusive<D>) acquire_exclusive(*flag_);
            else acquire_shared(*flag_);
        }
    }
    ~SelfBorrow() {
        if constexpr (!ClassInfo<T>::frozen) {
            if constexpr (self_exclusive<D>) release_exclusive(*flag_);
            else release_shared(*flag_);
        }
    }
    SelfBorrow(const SelfBorrow&) = delete;
    SelfBorrow& operator=(const SelfBorrow&) = delete;

  private:
    BorrowFlag* flag_ = nullptr;
};

// ------------------------------------------------------------- entries

// The most common call gives every parameter positionally and nothing
// else: the interpreter's own argument array is then the slot array. Every
// other call (keywords, defaults left out, keyword-only parameters, too many
// arguments) goes through the parser, in a function of its own, so that its
// frame and the registers it needs stay out of the common call's.
template <class D>
inline bool each_parameter_positional(Py_ssize_t nargs, PyObject* kwnames) noexcept {
    constexpr const Signature& S = D::sig;
    return S.positional == S.count && !S.varkw && nargs == S.count && !kwnames;
}

template <class D>
[[gnu::noinline]] PyObject* function_parsed(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return boundary([&] {
        PyObject* slots[kMaxParams];
        Ref extra;
        if (!kwnames || !parse_interned_keywords<D>(args, nargs, kwnames, slots)) {
            parse_args<D>({}, args, nargs, kwnames, slots, extra);
        }
        return invoke<D, 0>(slots, extra);
    });
}

template <class D>
PyObject* function_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static_assert(check_signature<D, 0>());
    if (each_parameter_positional<D>(nargs, kwnames)) [[likely]]
        return boundary([&] {
            Ref extra;
            return invoke<D, 0>(args, extra);
        });
    return function_parsed<D>(args, nargs, kwnames);
}

template <class D>
[[gnu::noinline]] PyObject* method_parsed(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames) noexcept {
    return boundary([&] {
        using T = self_type<D>;
        PyObject* slots[kMaxParams];
        Ref extra;
        if (!kwnames || !parse_interned_keywords<D>(args, nargs, kwnames, slots)) {
            parse_args<D>(ClassInfo<T>::name, args, nargs, kwnames, slots, extra);
        }
        SelfBorrow<D> borrow(self);
        return invoke<D, 1>(slots, extra, instance_of<T>(self)->value);
    });
}

template <class D>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static_assert(check_signature<D, 1>());
    if (each_parameter_positional<D>(nargs, kwnames)) [[likely]]
        return boundary([&] {
            using T = self_type<D>;
            Ref extra;
            SelfBorrow<D> borrow(self);
            return invoke<D, 1>(args, extra, instance_of<T>(self)->value);
        });
    return method_parsed<D>(self, args, nargs, kwnames);
}

template <class D>
PyObject* method_noargs_entry(PyObject* self, PyObject*) noexcept {
    static_assert(check_signature<D, 1>());
    return boundary([&] {
        using T = self_type<D>;
        SelfBorrow<D> borrow(self);
        return call_and_convert<typename impl_traits<D>::ret>(
            [&]() -> decltype(auto) { return D::impl(instance_of<T>(self)->value); });
    });
}

template <class D, class Owner>
PyObject* static_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static_assert(check_signature<D, 0>());
    return boundary([&] {
        PyObject* slots[kMaxParams];
        Ref extra;
        parse_args<D>(ClassInfo<Owner>::name, args, nargs, kwnames, slots, extra);
        return invoke<D, 0>(slots, extra);
    });
}

// Places a new native state into a freshly allocated instance of `type`.
template <class T>
Ref emplace_instance(PyTypeObject* type, T&& value);

template <class D, class T>
PyObject* ctor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static_assert(check_signature<D, 0>());
    return boundary([&] {
        PyObject* slots[kMaxParams];
        std::fill_n(slots, D::sig.count, nullptr);
        Ref extra;
        parse_tuple_dict(CallSite{D::sig, names_of<D>(), ClassInfo<T>::name, "__new__"}, args, kwargs, slots, extra);
        CallArena arena;
        auto args = convert_params<D, 0>(slots, arena, extra, std::make_index_sequence<cpp_param_count<D, 0>>{});
        after_extraction(args);
        T value = std::apply([&](auto&... a) { return T(D::impl(std::move(a)...)); }, args);
        return emplace_instance<T>(type, std::move(value));
    });
}

}  // namespace vesk::py

// ------------------------------------------------------------- declarations
// A callable is a small struct: its signature line, its docstring (the signature
// line, "--", a blank line, the prose) and its implementation.

#define VESK_CALLABLE_(ID, SIG, DOC, ...)                                                       \
    struct ID {                                                                                 \
        static constexpr ::vesk::py::Signature sig = ::vesk::py::parse_signature(SIG);          \
        static constexpr auto name = ::vesk::py::c_name<sig.function.size() + 1>(sig.function); \
        static constexpr const char* doc = SIG "\n--\n\n" DOC;                                  \
        static constexpr auto impl = __VA_ARGS__;                                               \
    }

// A module function: VESK_FN(id, "name(a, b=1)", "Prose.", [](Text a, Def<int> b) { ... })
#define VESK_FN(ID, SIG, DOC, ...) VESK_CALLABLE_(ID, SIG, DOC, __VA_ARGS__)
// A method: the first C++ parameter is `const T&` (shared borrow) or `T&` (exclusive).
#define VESK_METHOD(ID, SIG, DOC, ...) VESK_CALLABLE_(ID, SIG, DOC, __VA_ARGS__)
// A static method or constructor: no self parameter.
#define VESK_STATIC(ID, SIG, DOC, ...) VESK_CALLABLE_(ID, SIG, DOC, __VA_ARGS__)
#define VESK_CTOR(ID, SIG, DOC, ...) VESK_CALLABLE_(ID, SIG, DOC, __VA_ARGS__)

namespace vesk::py {
template <size_t N>
consteval std::array<char, N> c_name(std::string_view s) {
    std::array<char, N> a{};
    for (size_t i = 0; i + 1 < N; ++i) a[i] = s[i];
    return a;
}
}  // namespace vesk::py
