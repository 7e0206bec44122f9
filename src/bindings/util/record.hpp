// Value records as Python classes, each derived from one field list.
//
// The core declares the record and its fields once:
//
//     struct ScoredDoc { uint32_t doc_id = 0; double score = 0; };
//     VESK_FIELDS(ScoredDoc, doc_id, score)
//
// and one line in a binding header makes it a class:
//
//     VESK_RECORD_CLASS(vesk::core::ScoredDoc, "PyScoredDoc", "spans",
//                       "A scored document from `InvertedIndex` retrieval.", .eq = py::RecordEq::OwnRule);
//
// which the submodule registers with m.cls<core::ScoredDoc>(). Derived from
// the field list: the constructor with the signature line
// "PyScoredDoc(doc_id, score)" (every field required, converted like any
// argument), one read-only attribute per field, the repr
// "ScoredDoc(doc_id=3, score=1)" (the class name without its "Py" prefix),
// equality, the stable hash and pickling; RecordOptions turns each off or
// picks its kind. Field kinds: unsigned integers, double, std::string,
// core::RegexGroups; other kinds serve for attributes and pickling, with the
// repr, equality and hash left off.
//
// Lean objects. A record with string fields is held by its object as
// Lean<T>: each string as a str object (the one the constructor was given,
// or one made when a core value is wrapped), groups as a tuple. A span
// record - one whose first fields are text, start and end - made by a search
// holds no text of its own: its object refers to the searched str, and the
// text is that string's characters [start, end), made when it is read (so
// are the groups, from their offsets). That keeps a match down to its object
// header and four words, and keeps the searched string alive while any of
// its matches is.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/persist.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

namespace vesk::py {

// ---------------------------------------------------------------- field storage

// A string field of a record object: a str; or, for the text of a span record
// made by a search, the searched str, of which the record's characters
// [start, end) are the text (marked by the pointer's low bit). Holds a
// reference to an exact str either way.
class StrField {
  public:
    StrField() noexcept = default;
    static StrField of(Ref s) noexcept {
        StrField f;
        f.bits_ = reinterpret_cast<uintptr_t>(s.release());
        return f;
    }
    static StrField slice_of(PyObject* source) noexcept {
        Py_INCREF(source);
        StrField f;
        f.bits_ = reinterpret_cast<uintptr_t>(source) | 1;
        return f;
    }
    StrField(StrField&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
    StrField& operator=(StrField&& o) noexcept {
        if (this != &o) {
            reset();
            bits_ = o.bits_;
            o.bits_ = 0;
        }
        return *this;
    }
    StrField(const StrField&) = delete;
    StrField& operator=(const StrField&) = delete;
    ~StrField() { reset(); }

    // The text as a str; [start, end) are the record's character offsets,
    // read only for a slice.
    Ref get(uint64_t start, uint64_t end) const {
        if (!(bits_ & 1)) return Ref::borrow(object());
        return substring(object(), start, end);
    }

    // The text's UTF-8 bytes, valid while the record and `hold` live.
    std::string_view utf8(uint64_t start, uint64_t end, Ref& hold) const {
        if (!(bits_ & 1)) return utf8_of(object());
        const std::string_view all = utf8_of(object());
        if (static_cast<size_t>(PyUnicode_GetLength(object())) == all.size()) return all.substr(start, end - start);
        hold = get(start, end);
        return utf8_of(hold.get());
    }

  private:
    PyObject* object() const noexcept { return reinterpret_cast<PyObject*>(bits_ & ~uintptr_t{1}); }
    void reset() noexcept {
        if (PyObject* o = object()) {
            bits_ = 0;
            Py_DECREF(o);
        }
    }
    uintptr_t bits_ = 0;
};

// The groups of a regex match record, group 0 first: a tuple of str and
// None; or nothing, which stands for the single group [text] of a pattern
// without capture groups (no object per match for the common case); or, for
// a match made by a search (whose text is a slice of the searched string),
// the character offsets of groups 1 on in that string (marked by the
// pointer's low bit), the strings made only when the groups are read.
class GroupsField {
  public:
    GroupsField() noexcept = default;
    explicit GroupsField(Ref tuple) noexcept : bits_(reinterpret_cast<uintptr_t>(tuple.release())) {}
    GroupsField(GroupsField&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
    GroupsField& operator=(GroupsField&& o) noexcept {
        std::swap(bits_, o.bits_);
        return *this;
    }
    GroupsField(const GroupsField&) = delete;
    GroupsField& operator=(const GroupsField&) = delete;
    ~GroupsField() {
        if (bits_ & 1) PyMem_Free(offsets());
        else if (bits_) Py_DECREF(tuple());
    }

    // The groups of a match: character offsets, two per group, kNoOffset for
    // a group that took no part.
    static GroupsField of_offsets(const uint64_t* offsets, size_t ngroups) {
        if (ngroups <= 1) return GroupsField();
        auto* block = static_cast<uint64_t*>(PyMem_Malloc(sizeof(uint64_t) * (2 * ngroups - 1)));
        if (!block) {
            PyErr_NoMemory();
            throw ErrSet{};
        }
        block[0] = ngroups;
        std::copy_n(offsets + 2, 2 * (ngroups - 1), block + 1);
        GroupsField f;
        f.bits_ = reinterpret_cast<uintptr_t>(block) | 1;
        return f;
    }

    PyObject* tuple() const noexcept { return bits_ & 1 ? nullptr : reinterpret_cast<PyObject*>(bits_); }
    // The number of groups and the start and end of group g >= 1, when the
    // groups are offsets; count 0 otherwise.
    size_t offset_count() const noexcept { return bits_ & 1 ? static_cast<size_t>(offsets()[0]) : 0; }
    std::pair<uint64_t, uint64_t> group(size_t g) const noexcept {
        const uint64_t* o = offsets() + 1 + 2 * (g - 1);
        return {o[0], o[1]};
    }

  private:
    uint64_t* offsets() const noexcept { return reinterpret_cast<uint64_t*>(bits_ & ~uintptr_t{1}); }
    uintptr_t bits_ = 0;
};

// A str argument kept as it is (an exact copy of a str subclass), checked for
// valid UTF-8 like every text argument.
inline Ref exact_str(PyObject* o) {
    const std::string_view s = utf8_of(o);
    if (Py_TYPE(o) == &PyUnicode_Type) return Ref::borrow(o);
    return str(s);
}

template <>
struct From<StrField> {
    static StrField convert(PyObject* o, CallArena&) { return StrField::of(exact_str(o)); }
};

template <>
struct From<GroupsField> {
    static GroupsField convert(PyObject* o, CallArena&) {
        size_t hint = 0;
        Ref it = sequence_iter(o, hint);
        std::vector<Ref> items;
        items.reserve(hint);
        while (PyObject* raw = PyIter_Next(it.get())) {
            Ref item = Ref::steal(raw);
            items.push_back(item.get() == Py_None ? std::move(item) : exact_str(item.get()));
        }
        if (PyErr_Occurred()) throw ErrSet{};
        Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
        for (size_t i = 0; i < items.size(); ++i)
            PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), items[i].release());
        return GroupsField(std::move(t));
    }
};

// How a field of a core record is held by its object.
template <class F>
struct Stored {
    using type = F;
};
template <>
struct Stored<std::string> {
    using type = StrField;
};
template <>
struct Stored<core::RegexGroups> {
    using type = GroupsField;
};
template <class F>
using stored_t = typename Stored<std::remove_cvref_t<F>>::type;

namespace record_detail {

template <class Tie>
struct Untie;
template <class... F>
struct Untie<std::tuple<F&...>> {
    using natives = std::tuple<std::remove_cv_t<F>...>;
    using stored = std::tuple<stored_t<F>...>;
    static constexpr bool lean = (!std::is_same_v<stored_t<F>, std::remove_cv_t<F>> || ...);
};

template <class T>
using untie = Untie<decltype(field_refs(std::declval<T&>()))>;

}  // namespace record_detail

template <class T>
struct Lean {
    using Native = T;
    typename record_detail::untie<T>::stored fields;
};

// The class of core record T: T itself, or Lean<T> when it has string fields.
template <class T>
using record_class_t = std::conditional_t<record_detail::untie<T>::lean, Lean<T>, T>;

// ---------------------------------------------------------------- record traits

template <class K>
struct RecordOf {
    using Native = K;
    static constexpr bool lean = false;
};
template <class T>
struct RecordOf<Lean<T>> {
    using Native = T;
    static constexpr bool lean = true;
};
template <class K>
using native_t = typename RecordOf<K>::Native;

template <class K>
inline constexpr auto record_names = field_names(static_cast<const native_t<K>*>(nullptr));
template <class K>
inline constexpr size_t record_size = record_names<K>.size();
template <class K, size_t I>
using native_field_t = std::tuple_element_t<I, typename record_detail::untie<native_t<K>>::natives>;

// Field I as the object holds it.
template <size_t I, class K>
decltype(auto) field_at(const K& v) {
    if constexpr (RecordOf<K>::lean) return (std::get<I>(v.fields));
    else return std::get<I>(field_refs(v));
}

// A record whose first fields are text, start and end: its text may be a
// slice of the searched string.
template <class K>
consteval bool is_span_record() {
    if constexpr (record_size<K> < 3) {
        return false;
    } else {
        constexpr auto& n = record_names<K>;
        return n[0] == "text" && n[1] == "start" && n[2] == "end" &&
               std::is_same_v<native_field_t<K, 0>, std::string> && std::is_same_v<native_field_t<K, 1>, uint64_t> &&
               std::is_same_v<native_field_t<K, 2>, uint64_t>;
    }
}

template <size_t I, class K>
Ref field_to_py(const K& v) {
    const auto& f = field_at<I>(v);
    using S = std::remove_cvref_t<decltype(f)>;
    if constexpr (std::is_same_v<S, StrField>) {
        if constexpr (I == 0 && is_span_record<K>()) return f.get(field_at<1>(v), field_at<2>(v));
        else return f.get(0, 0);
    } else if constexpr (std::is_same_v<S, GroupsField>) {
        static_assert(is_span_record<K>(), "groups belong to a record with text, start and end");
        if (f.tuple()) return Ref::steal(PySequence_List(f.tuple()));
        const size_t n = std::max<size_t>(1, f.offset_count());
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
        PyList_SetItem(list.get(), 0, field_to_py<0>(v).release());
        for (size_t g = 1; g < n; ++g) {
            const auto [a, b] = f.group(g);
            Ref item = a == core::kNoOffset ? Ref::borrow(Py_None) : field_at<0>(v).get(a, b);
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(g), item.release());
        }
        return list;
    } else {
        return to_py(f);
    }
}

// Field views for the repr, equality and hash: strings as UTF-8, groups as a
// list of optional strings, numbers as they are. Views stay valid while the
// record and the holds live.
struct ViewHolds {
    std::vector<Ref> refs;
    std::vector<std::optional<std::string_view>> groups;
    Ref& hold() { return refs.emplace_back(); }
};

template <size_t I, class K>
auto field_view(const K& v, ViewHolds& h) {
    const auto& f = field_at<I>(v);
    using S = std::remove_cvref_t<decltype(f)>;
    if constexpr (std::is_same_v<S, StrField>) {
        if constexpr (I == 0 && is_span_record<K>()) return f.utf8(field_at<1>(v), field_at<2>(v), h.hold());
        else return f.utf8(0, 0, h.hold());
    } else if constexpr (std::is_same_v<S, GroupsField>) {
        h.groups.clear();
        if (PyObject* t = f.tuple()) {
            const Py_ssize_t n = PyTuple_Size(t);
            for (Py_ssize_t i = 0; i < n; ++i) {
                PyObject* item = PyTuple_GetItem(t, i);
                h.groups.push_back(item == Py_None ? std::nullopt : std::optional(utf8_of(item)));
            }
        } else {
            h.groups.push_back(field_view<0>(v, h));
            for (size_t g = 1; g < f.offset_count(); ++g) {
                const auto [a, b] = f.group(g);
                h.groups.push_back(a == core::kNoOffset ? std::nullopt
                                                        : std::optional(field_at<0>(v).utf8(a, b, h.hold())));
            }
        }
        return core::GroupsView(h.groups);
    } else {
        return static_cast<S>(f);
    }
}

template <class V>
bool views_equal(const V& a, const V& b) {
    if constexpr (std::is_same_v<V, core::GroupsView>) return std::equal(a.begin(), a.end(), b.begin(), b.end());
    else return a == b;
}

// ---------------------------------------------------------------- derived members

template <class K>
inline constexpr std::string_view repr_name = [] {
    std::string_view n = ClassInfo<K>::name;
    if (n.size() > 2 && n[0] == 'P' && n[1] == 'y' && n[2] >= 'A' && n[2] <= 'Z') n.remove_prefix(2);
    return n;
}();

template <class K>
std::string record_repr(const K& v) {
    ViewHolds h;
    core::ReprBuilder r(repr_name<K>);
    [&]<size_t... I>(std::index_sequence<I...>) {
        (r.field(record_names<K>[I], field_view<I>(v, h)), ...);
    }(std::make_index_sequence<record_size<K>>{});
    return r.done();
}

template <class K>
bool record_eq(const K& a, const K& b) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            ViewHolds ha, hb;
            return views_equal(field_view<I>(a, ha), field_view<I>(b, hb));
        }() && ...);
    }(std::make_index_sequence<record_size<K>>{});
}

template <class K>
uint64_t record_hash(const K& v) {
    ViewHolds h;
    core::HashMessage m;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (m.add(field_view<I>(v, h)), ...);
    }(std::make_index_sequence<record_size<K>>{});
    return m.digest();
}

template <class K>
Ref record_args(const K& v) {
    Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(record_size<K>)));
    [&]<size_t... I>(std::index_sequence<I...>) {
        (PyTuple_SetItem(t.get(), I, field_to_py<I>(v).release()), ...);
    }(std::make_index_sequence<record_size<K>>{});
    return t;
}

// "Own rule" equality: == compares the fields with an instance of the same
// class; != asks the interpreter for `self == other`, reflected operation
// included, and negates its truth, so a foreign operand gives a bool rather
// than NotImplemented.
template <class K>
PyObject* own_rule_compare(PyObject* self, PyObject* other, int op) noexcept {
    return boundary([&]() -> Ref {
        if (op == Py_EQ) {
            if (!PyObject_TypeCheck(other, type_object_after_import<K>())) return Ref::borrow(Py_NotImplemented);
            return to_py(record_eq(instance_of<K>(self)->value, instance_of<K>(other)->value));
        }
        if (op != Py_NE) return Ref::borrow(Py_NotImplemented);
        Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
        const int truth = PyObject_IsTrue(eq.get());
        if (truth < 0) throw ErrSet{};
        return to_py(truth == 0);
    });
}

// The signature line "Name(field, ...)" and the constructor's docstring.
template <class K>
consteval size_t record_signature_size() {
    size_t len = std::string_view(ClassInfo<K>::name).size() + 2;
    for (size_t i = 0; i < record_size<K>; ++i) len += record_names<K>[i].size() + (i ? 2 : 0);
    return len;
}

template <class K>
inline constexpr auto record_signature = [] {
    std::array<char, record_signature_size<K>() + 1> out{};
    size_t k = 0;
    auto put = [&](std::string_view s) {
        for (char c : s) out[k++] = c;
    };
    put(ClassInfo<K>::name);
    put("(");
    for (size_t i = 0; i < record_size<K>; ++i) {
        if (i) put(", ");
        put(record_names<K>[i]);
    }
    put(")");
    return out;
}();

inline constexpr std::string_view kDocSeparator = "\n--\n\n";

template <class K>
inline constexpr auto record_doc = [] {
    constexpr std::string_view prose = ClassInfo<K>::prose;
    std::array<char, record_signature_size<K>() + kDocSeparator.size() + prose.size() + 1> out{};
    size_t k = 0;
    for (std::string_view s : {std::string_view(record_signature<K>.data()), kDocSeparator, prose})
        for (char c : s) out[k++] = c;
    return out;
}();

// The field names as NUL-terminated strings, for the attribute table.
template <class K>
consteval size_t longest_field_name() {
    size_t m = 0;
    for (auto n : record_names<K>) m = std::max(m, n.size());
    return m;
}

template <class K>
inline constexpr auto record_cnames = [] {
    std::array<std::array<char, longest_field_name<K>() + 1>, record_size<K>> out{};
    for (size_t i = 0; i < record_size<K>; ++i)
        for (size_t j = 0; j < record_names<K>[i].size(); ++j) out[i][j] = record_names<K>[i][j];
    return out;
}();

template <class K, class Stored>
struct RecordMake;
template <class K, class... S>
struct RecordMake<K, std::tuple<S...>> {
    static K make(S... s) {
        if constexpr (RecordOf<K>::lean) {
            return K{{std::move(s)...}};
        } else {
            K v{};
            field_refs(v) = std::forward_as_tuple(std::move(s)...);
            return v;
        }
    }
};

template <class K>
VESK_METHOD(RecordGetNewArgs, "__getnewargs__($self)", "The constructor arguments that rebuild this value.",
            &record_args<K>);

template <class K>
struct RecordCtor {
    static constexpr Signature sig =
        parse_signature(std::string_view(record_signature<K>.data(), record_signature<K>.size() - 1));
    static constexpr const char* doc = record_doc<K>.data();
    static constexpr auto impl = &RecordMake<K, typename record_detail::untie<native_t<K>>::stored>::make;
};

enum class RecordEq : uint8_t {
    None,       // identity (the interpreter's default)
    Fieldwise,  // == and != with an instance of the same class, NotImplemented otherwise
    OwnRule,    // as Fieldwise for ==; != is the negated truth of ==, reflected operation included
};
enum class RecordPickle : uint8_t {
    None,
    Args,   // __getnewargs__: the fields in order
    State,  // __getstate__ / __setstate__: the compact encoding of the fields
};

struct RecordOptions {
    bool frozen = true;  // immutable after construction; no borrow flag
    bool ctor = true;    // constructible from Python with every field
    bool repr = true;
    RecordEq eq = RecordEq::Fieldwise;
    bool hash = true;  // SipHash-1-3 with zero keys over the fields; without it a class with equality is unhashable
    RecordPickle pickle = RecordPickle::Args;
};

// One read-only attribute per field, named as the field, in field order.
// Also for classes that are built by hand around a record of fields (a repr
// or methods of their own).
template <class K>
void add_field_getters(ClassBuilder<K>& b) {
    [&]<size_t... I>(std::index_sequence<I...>) {
        (b.template get<&field_to_py<I, K>>(record_cnames<K>[I].data()), ...);
    }(std::make_index_sequence<record_size<K>>{});
}

template <class K>
void build_record(ClassBuilder<K>& b) {
    constexpr RecordOptions opt = ClassInfo<K>::options;
    if constexpr (opt.ctor) b.template ctor<RecordCtor<K>>();
    else b.doc(ClassInfo<K>::prose);
    add_field_getters(b);
    if constexpr (opt.repr) b.template repr<&record_repr<K>>();
    if constexpr (opt.eq == RecordEq::Fieldwise) b.template eq<&record_eq<K>>();
    if constexpr (opt.eq == RecordEq::OwnRule)
        b.add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&own_rule_compare<K>));
    if constexpr (opt.hash) b.template hash<&record_hash<K>>();
    static_assert(opt.ctor || opt.pickle != RecordPickle::Args, "pickling through arguments needs the constructor");
    if constexpr (opt.pickle == RecordPickle::Args) b.template method<RecordGetNewArgs<K>>();
    if constexpr (opt.pickle == RecordPickle::State) {
        static_assert(!RecordOf<K>::lean && !opt.frozen, "a state is set on a mutable record without str fields");
        b.template method<GetState<K>>().template method<SetState<K>>();
    }
}

// A core record as a new object of its class: each string becomes a str.
template <class T>
Lean<T> to_lean(T&& v) {
    auto store = []<class F>(F&& f) {
        using S = stored_t<F>;
        if constexpr (std::is_same_v<S, StrField>) {
            return StrField::of(str(f));
        } else if constexpr (std::is_same_v<S, GroupsField>) {
            Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(f.size())));
            for (size_t i = 0; i < f.size(); ++i)
                PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), to_py(f[i]).release());
            return GroupsField(std::move(t));
        } else {
            return S(std::forward<F>(f));
        }
    };
    return std::apply([&](auto&... f) { return Lean<T>{{store(std::move(f))...}}; }, field_refs(v));
}

template <class T>
    requires has_class_info<Lean<std::remove_cvref_t<T>>>::value
Ref to_py(T&& v) {
    using N = std::remove_cvref_t<T>;
    N copy(std::forward<T>(v));
    return wrap<Lean<N>>(to_lean(std::move(copy)));
}

// A new object of span record T's class with the given text field (a str,
// or a slice of the searched string), start, end and the remaining fields.
template <class T, class... Rest>
Ref new_span_object(PyTypeObject* type, StrField text, uint64_t start, uint64_t end, Rest&&... rest) {
    using K = Lean<T>;
    static_assert(is_span_record<K>());
    PyObject* o = alloc_instance<K>(type);
    new (&instance_of<K>(o)->value) K{{std::move(text), start, end, std::forward<Rest>(rest)...}};
    return Ref::steal(o);
}

// A new object of span record T's class for the characters [start, end) of
// `source` (an exact str), with the remaining fields given in order.
template <class T, class... Rest>
Ref new_span_object(PyTypeObject* type, PyObject* source, uint64_t start, uint64_t end, Rest&&... rest) {
    return new_span_object<T>(type, StrField::slice_of(source), start, end, std::forward<Rest>(rest)...);
}

}  // namespace vesk::py

// Declares core record T as a class of the module (in a binding header, at
// global scope). PROSE follows the signature line in the docstring; the
// options, if any, are designated initialisers of vesk::py::RecordOptions.
#define VESK_RECORD_CLASS(T, NAME, SUBMODULE, PROSE, ...)                                                            \
    template <>                                                                                                      \
    struct vesk::py::ClassInfo<vesk::py::record_class_t<T>> {                                                        \
        static constexpr const char* name = NAME;                                                                    \
        static constexpr const char* module = "vesk_nlp_core._native." SUBMODULE;                                    \
        static constexpr const char* qualified = "vesk_nlp_core._native." SUBMODULE "." NAME;                        \
        static constexpr const char* prose = PROSE;                                                                  \
        static constexpr ::vesk::py::RecordOptions options{__VA_ARGS__};                                             \
        static constexpr bool frozen = options.frozen;                                                               \
        static void build(::vesk::py::ClassBuilder<vesk::py::record_class_t<T>>& b) { ::vesk::py::build_record(b); } \
    }
