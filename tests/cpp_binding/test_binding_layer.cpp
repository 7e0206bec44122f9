// The binding layer in an embedded interpreter: fixture callables and classes
// (which exist only in this program) are called from Python snippets and the
// results and exception texts compared.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/util/bind.hpp"
#include "core/base/errors.hpp"
#include "core/base/fields.hpp"

namespace fixture {
// Its n is read by value, len and the n getter, and its label by contains and the label getter.
struct Counter {
    uint64_t n = 0;
    std::string label;
};
// Compared field by field by the eq hook, and hashed by a alone.
struct Point {
    std::string text;
    uint64_t a;
};
// Only opaque() can produce one, since its class is built without a constructor.
struct Opaque {
    std::string s;
};
// Options records: a nested one whose fields are read as if they were the
// outer record's own.
struct Window {
    // Defaults here must equal the signature line's defaults for any function taking
    // Options<Window>.
    uint64_t n = 2;
    bool lowercase = false;
};
// As the options tests show, the nested window is filled from the flat keywords n and lowercase,
// and a keyword named window is refused.
VESK_FIELDS(Window, n, lowercase)
struct Search {
    std::string_view name = "jaro-winkler";
    Window window;
    // A float: the value reaches Python widened to double, as 0.8500000238418579.
    float threshold = 0.85f;
    // A uint8_t, so 256 given for level fails with OverflowError.
    uint8_t level = 4;
};
VESK_FIELDS(Search, name, window, threshold, level)
// A list field nobody gave is empty: its parameter's default is None.
struct Filter {
    bool lowercase = false;
    // Matches the None default of stop in the signature: None, given or omitted, leaves it empty.
    std::vector<std::string> stop{};
};
VESK_FIELDS(Filter, lowercase, stop)
}  // namespace fixture

VESK_CLASS_INFO(fixture::Counter, "Counter", "fixture", false);
VESK_CLASS_INFO(fixture::Point, "Point", "fixture", true);
VESK_CLASS_INFO(fixture::Opaque, "Opaque", "fixture", true);  // a class without a constructor

namespace fixture {
using namespace vesk::py;
namespace core = vesk::core;

// The argument-parsing tests use this two-parameter function for the missing, surplus, duplicate
// and unknown argument messages.
VESK_FN(two, "two(a, b)", "Two required.", [](Text a, uint32_t b) { return std::string(a) + std::to_string(b); });
// The default c="x, y" holds a comma inside quotes, which must not split the signature. Def
// parameters take the line's defaults, and only the optional f accepts an explicit None; b=None is
// a TypeError.
VESK_FN(defaults, "defaults(a, b=0.1, c=\"x, y\", d=False, e=7, f=None)", "",
        [](Text a, Def<double> b, Def<std::string> c, Def<bool> d, Def<uint32_t> e, std::optional<uint64_t> f) {
            return std::make_tuple(std::string(a), *b, *c, *d, *e, f);
        });
// Parameters bind by position in the signature, not by name: lc receives lowercase. The bare *
// makes n, lowercase and threshold keyword-only, so a third positional is refused.
VESK_FN(kwonly, "kwonly(a, k=1, *, n=2, lowercase=False, threshold=None)", "",
        [](Text, Def<int64_t> k, Def<uint32_t> n, Def<bool> lc, std::optional<double> t) {
            return std::make_tuple(*k, *n, *lc, t);
        });
// An options run between plain parameters, in an order of its own.
VESK_FN(options, "options(a, level=4, *, lowercase=False, name=\"jaro-winkler\", n=2, threshold=0.85, k=None)", "",
        [](Text a, Options<Search> o, std::optional<uint64_t> k) {
            // o points at a record whose window fields came from the flat keywords, converted in
            // the signature's order rather than the record's.
            return std::make_tuple(std::string(a), std::string(o->name), o->window.n, o->window.lowercase, o->threshold,
                                   o->level, k);
        });
// A signature line whose default differs from the record's does not compile
// once registered: the check refuses it.
VESK_FN(options_off_default, "options_off_default(n=3, lowercase=False)", "", [](Options<Window> o) { return o->n; });
// The signature's n=3 differs from Window's default of 2, so the check must fail at compile time;
// this function and the next are never registered.
static_assert(!vesk::py::cpp_param_matches<options_off_default, 0, 0>());
VESK_FN(options_none_default, "options_none_default(n=None)", "", [](Options<Window> o) { return o->n; });
// A None default cannot match Window's plain n with its default of 2.
static_assert(!vesk::py::cpp_param_matches<options_none_default, 0, 0>());
// A positive control: the options function's parameter does pass, so the two failures above come
// from their defaults.
static_assert(vesk::py::cpp_param_matches<options, 0, 1>());
// A vector field defaulted to empty pairs with a None default.
VESK_FN(options_list, "options_list(lowercase=False, stop=None)", "",
        [](Options<Filter> o) { return std::make_tuple(o->lowercase, o->stop); });
// lexicon is consumed by its own parameter; only keywords not named in the signature land in kw.
VESK_FN(varkw, "varkw(text, *, lexicon=None, **scoring_kwargs)", "", [](Text, std::optional<std::string>, Kwargs kw) {
    // With no extra keywords kw.dict is empty and the function returns None, as varkw('x') shows.
    return kw.dict ? std::move(kw.dict) : Ref::borrow(Py_None);
});
VESK_FN(texts, "texts(items)", "", [](std::vector<Text> items) {
    // The views must survive the GIL release: the layer keeps the items referenced.
    return nogil([&] {
        std::vector<std::string> out;
        // Each view is copied into an owned string before the result leaves the GIL-free region.
        for (const auto& t : items) out.emplace_back(t.s);
        return out;
    });
});
// Each entry must be a tuple of exactly two items; lists and longer tuples are refused with a note
// naming entries.
VESK_FN(pairs, "pairs(entries)", "", [](std::vector<std::tuple<std::string, uint64_t>> e) { return e; });
// The three widths show the range checks: 256 overflows u8, 2**32 overflows u32, and -1 gives a
// different message for u32 and u64.
VESK_FN(u8, "u8(x)", "", [](uint8_t x) { return x; });
VESK_FN(u32, "u32(x)", "", [](uint32_t x) { return x; });
VESK_FN(u64, "u64(x)", "", [](uint64_t x) { return x; });
// Ints are accepted and widened; strings are refused.
VESK_FN(real, "real(x)", "", [](double x) { return x; });
// Only a real bool converts; the int 1 is refused.
VESK_FN(flag, "flag(x)", "", [](bool x) { return x; });
// Bytes accepts bytes but not bytearray; BytesOut makes the result Python bytes rather than str.
VESK_FN(raw, "raw(x)", "", [](Bytes x) { return BytesOut{std::string(x.s)}; });
// Arg borrows a Counter instance: a wrong type is a TypeError, and a live mutable borrow gives a
// RuntimeError carrying the note for c.
VESK_FN(count_of, "count_of(c)", "", [](Arg<Counter> c) { return c->n; });
// Each kind exercises one mapping in ErrorMapping. Case 6 throws inside nogil and still arrives as
// ValueError. The default throws an int, not an exception object, which surfaces as
// InternalFaultException.
VESK_FN(fail, "fail(kind)", "", [](uint32_t kind) -> int {
    switch (kind) {
        case 0: core::throw_fault("broken invariant");
        case 1: core::throw_value("bad value");
        case 2: throw core::Error(core::ErrorKind::Key, "missing key");
        case 3: core::throw_os("disk full (os error 28)");
        case 4: core::throw_not_implemented("not implemented");
        case 5: throw std::bad_alloc();
        case 6: nogil([] { core::throw_value("raised without the GIL"); }); return 0;
        case 7: core::throw_memory();
        default: throw 42;
    }
});
// Every kind of error text, with a NUL and bytes that are not UTF-8 inside.
VESK_FN(fail_text, "fail_text(kind)", "", [](uint32_t kind) -> int {
    // sizeof raw - 1 drops only the terminating NUL, so the string keeps the inner NUL and the
    // final byte that is not valid UTF-8.
    static const char raw[] = "before\0after \xff";
    const std::string text(raw, sizeof raw - 1);
    // Kinds 0 to 8 line up in order with the exception names in the kinds array of ErrorMapping.
    switch (kind) {
        case 0: core::throw_fault(text);
        case 1: core::throw_value(text);
        case 2: throw core::Error(core::ErrorKind::Key, text);
        case 3: core::throw_os(text);
        case 4: throw core::Error(core::ErrorKind::Type, text);
        case 5: core::throw_runtime(text);
        case 6: throw core::Error(core::ErrorKind::Overflow, text);
        case 7: throw core::Error(core::ErrorKind::Memory, text);
        default: core::throw_not_implemented(text);
    }
});
// Returning the struct by value yields a fresh Python instance, which len() then measures.
VESK_FN(opaque, "opaque(s)", "", [](std::string s) { return Opaque{std::move(s)}; });  // a new instance

// Counter's fields run n, then label, hence the initializer order.
VESK_CTOR(counter_new, "Counter(label, start=0)", "A counter.",
          [](std::string label, Def<uint64_t> s) { return Counter{*s, std::move(label)}; });
// Takes Counter& and returns the new count; during a slow call on another thread it fails at once
// with "Already borrowed".
VESK_METHOD(counter_inc, "inc($self, by=1)", "Increment.", [](Counter& c, Def<uint64_t> by) { return c.n += *by; });
// Sleeps with the GIL released while still holding the mutable borrow, so other threads can run
// Python and meet that borrow; the increment happens only after the sleep.
VESK_METHOD(counter_slow_inc, "slow_inc($self, ms)", "", [](Counter& c, uint32_t ms) {
    nogil([&] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    c.n += 1;
});
// A const reference: readers such as value still succeed during the sleep, but inc is refused.
VESK_METHOD(counter_slow_read, "slow_read($self, ms)", "", [](const Counter& c, uint32_t ms) {
    nogil([&] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    return c.n;
});
VESK_METHOD(counter_value, "value($self)", "Value.", [](const Counter& c) { return c.n; });
// Static: called on the class, and its result carries the label made.
VESK_STATIC(counter_make, "make(n)", "A counter labelled made.", [](uint64_t n) { return Counter{n, "made"}; });
VESK_CTOR(point_new, "Point(text, a)", "", [](std::string t, uint64_t a) { return Point{std::move(t), a}; });

// The order of these registrations fixes the order of f.__all__ checked in ClassTypes.
void register_fixture(Submodule& m) {
    m.fn<two>().fn<defaults>().fn<kwonly>().fn<options>().fn<options_list>().fn<varkw>().fn<texts>().fn<pairs>();
    m.fn<u8>().fn<u32>().fn<u64>();
    m.fn<real>().fn<flag>().fn<raw>().fn<count_of>().fn<fail>().fn<fail_text>().fn<opaque>();
    m.cls<Counter>().cls<Point>().cls<Opaque>();
}
}  // namespace fixture

// Getters are read-only, so assigning n fails. contains takes Text, so an int operand raises
// TypeError, and repr shows only n.
VESK_CLASS_BUILD(fixture::Counter, b) {
    using namespace fixture;
    b.ctor<counter_new>()
        .method<counter_inc>()
        .method<counter_slow_inc>()
        .method<counter_slow_read>()
        .method<counter_value>()
        .static_method<counter_make>()
        .get<&Counter::n>("n")
        .get<[](const Counter& c) { return c.label; }>("label")
        .len<[](const Counter& c) { return c.n; }>()
        .contains<[](const Counter& c, vesk::py::Text t) { return c.label == t.s; }>()
        .repr<[](const Counter& c) { return "Counter(" + std::to_string(c.n) + ")"; }>();
}

// Defines eq and hash but no ordering, so < raises TypeError. The hash casts a to int64_t: 2**64 -
// 1 becomes -1, which Python turns into -2.
VESK_CLASS_BUILD(fixture::Point, b) {
    b.ctor<fixture::point_new>()
        .get<&fixture::Point::text>("text")
        .get<&fixture::Point::a>("a")
        .eq<[](const fixture::Point& x, const fixture::Point& y) { return x.text == y.text && x.a == y.a; }>()
        .hash<[](const fixture::Point& x) { return static_cast<int64_t>(x.a); }>();
}

// With no constructor registered, calling Opaque() raises "cannot create ... instances".
VESK_CLASS_BUILD(fixture::Opaque, b) {
    b.doc("An opaque value.").len<[](const fixture::Opaque& o) { return o.s.size(); }>();
}

namespace {

using vesk::py::Ref;

// Runs `code` with `f` bound to the fixture module and returns str(r).
std::string run(const std::string& code) {
    // The import binds f so every snippet can refer to the fixture module.
    std::string full = "import fixture as f\n" + code;
    // Compiled in file mode so snippets can hold multi-line try blocks.
    Ref compiled = Ref::steal(Py_CompileString(full.c_str(), "<test>", Py_file_input));
    Ref globals = Ref::steal(PyDict_New());
    // Fresh globals need __builtins__, or repr, type and getattr would not resolve.
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    Ref result = Ref::steal(PyEval_EvalCode(compiled.get(), globals.get(), globals.get()));
    // Callers read the answer from the global r; a snippet that never assigns r yields "<no r>".
    PyObject* r = PyDict_GetItemString(globals.get(), "r");
    if (!r) return "<no r>";
    Ref s = Ref::steal(PyObject_Str(r));
    // The UTF-8 text of str(r) is copied into the returned std::string while s still holds it.
    return PyUnicode_AsUTF8AndSize(s.get(), nullptr);
}

// The repr of the expression's value, or "Type: message | notes".
std::string outcome(const std::string& expr) {
    // Any exception from expr is turned into "Type: message", with notes such as "while processing
    // 'x'" joined after " | ".
    try {
        return run("try:\n    r = repr(" + expr +
                   ")\nexcept BaseException as e:\n"
                   "    r = type(e).__name__ + ': ' + str(e) + (' | ' + '; '.join(e.__notes__) if "
                   "getattr(e, '__notes__', None) else '')\n");
    } catch (const vesk::py::ErrSet&) {
        // Prints the pending Python error so that a snippet broken by the test itself shows its
        // traceback.
        PyErr_Print();
        return "<python error in test>";
    }
}

struct Case {
    const char* expr;
    const char* expected;
};

void check(std::initializer_list<Case> cases) {
    // The streamed expression labels whichever case failed.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.expr), c.expected) << c.expr;
}

// The messages follow CPython's wording; the constructor is reported as Counter.__new__, and a
// method's positional count leaves out self.
TEST(BindingLayer, ArgumentParsingTexts) {
    check({
        {"f.two('a')", "TypeError: two() missing 1 required positional argument: 'b'"},
        {"f.two()", "TypeError: two() missing 2 required positional arguments: 'a' and 'b'"},
        {"f.two('a', 1, 2)", "TypeError: two() takes 2 positional arguments but 3 were given"},
        {"f.defaults('x', 1, 2, 3, 4, 5, 6)",
         "TypeError: defaults() takes from 1 to 6 positional arguments but 7 were given"},
        {"f.defaults()", "TypeError: defaults() missing 1 required positional argument: 'a'"},
        {"f.two('a', 1, c=2)", "TypeError: two() got an unexpected keyword argument 'c'"},
        {"f.two('a', a=2)", "TypeError: two() got multiple values for argument 'a'"},
        {"f.two(b=2, a='x')", "'x2'"},
        {"f.kwonly('x', 1, 2)", "TypeError: kwonly() takes from 1 to 2 positional arguments but 3 were given"},
        {"f.Counter()", "TypeError: Counter.__new__() missing 1 required positional argument: 'label'"},
        {"f.Counter('a', 1, 2)",
         "TypeError: Counter.__new__() takes from 1 to 2 positional arguments but 3 were given"},
        {"f.Counter('a', zz=1)", "TypeError: Counter.__new__() got an unexpected keyword argument 'zz'"},
        {"f.Counter('a').inc(1, 2)",
         "TypeError: Counter.inc() takes from 0 to 1 positional arguments but 2 were given"},
        {"f.Counter.make()", "TypeError: Counter.make() missing 1 required positional argument: 'n'"},
    });
}

// An explicit None fills only the optional f; for b it is a type error.
TEST(BindingLayer, DefaultsAndKeywordForms) {
    check({
        {"f.defaults('x')", "('x', 0.1, 'x, y', False, 7, None)"},
        {"f.defaults('x', 2, 'q', True, 3, 9)", "('x', 2.0, 'q', True, 3, 9)"},
        {"f.defaults('x', f=None)", "('x', 0.1, 'x, y', False, 7, None)"},
        {"f.defaults('x', b=None)", "TypeError: must be real number, not NoneType | while processing 'b'"},
        {"f.kwonly('x', n=5, lowercase=True, threshold=0.5)", "(1, 5, True, 0.5)"},
        {"f.varkw('x', lexicon='e', alpha=1, beta=2)", "{'alpha': 1, 'beta': 2}"},
        {"f.varkw('x')", "None"},
        {"f.Counter(start=3, label='q').value()", "3"},
    });
}

// Omitted keywords take the record's defaults; a float default prints widened to double.
TEST(BindingLayer, OptionsRecordsTakeTheirDefaultsFromTheRecord) {
    check({
        {"f.options('x')", "('x', 'jaro-winkler', 2, False, 0.8500000238418579, 4, None)"},
        {"f.options('x', 7, n=3, lowercase=True, name='lcs', threshold=0.5, k=1)", "('x', 'lcs', 3, True, 0.5, 7, 1)"},
        {"f.options('x', threshold=1)", "('x', 'jaro-winkler', 2, False, 1.0, 4, None)"},
        {"f.options('x', n=-1)", "OverflowError: can't convert negative int to unsigned | while processing 'n'"},
        {"f.options('x', 256)",
         "OverflowError: out of range integral type conversion attempted | while processing 'level'"},
        {"f.options('x', name=None)", "TypeError: 'None' is not an instance of 'str' | while processing 'name'"},
        // Conversions run in the order of the signature line, not of the record.
        {"f.options('x', n='2', lowercase=1)",
         "TypeError: 'int' object is not an instance of 'bool' | while processing 'lowercase'"},
        {"f.options('x', level=1.5, lowercase=1)",
         "TypeError: 'float' object cannot be interpreted as an integer | while processing 'level'"},
        {"f.options('x', window=1)", "TypeError: options() got an unexpected keyword argument 'window'"},
        // None, given or omitted, leaves a None-defaulted field empty; anything else converts.
        {"f.options_list()", "(False, [])"},
        {"f.options_list(True, None)", "(True, [])"},
        {"f.options_list(stop=('a', 'b'))", "(False, ['a', 'b'])"},
        {"f.options_list(stop='ab')", "TypeError: Can't extract `str` to `Vec` | while processing 'stop'"},
    });
}

// Each conversion failure keeps Python's own text and adds a note naming the parameter.
TEST(BindingLayer, ConversionTextsAndNotes) {
    check({
        {"f.two(5, 1)", "TypeError: 'int' object is not an instance of 'str' | while processing 'a'"},
        {"f.two(None, 1)", "TypeError: 'None' is not an instance of 'str' | while processing 'a'"},
        {"f.two('\\ud800', 1)",
         "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed | "
         "while processing 'a'"},
        {"f.u32(-1)", "OverflowError: out of range integral type conversion attempted | while processing 'x'"},
        {"f.u32(2**32)", "OverflowError: out of range integral type conversion attempted | while processing 'x'"},
        {"f.u32(2**32 - 1)", "4294967295"},
        {"f.u8(256)", "OverflowError: out of range integral type conversion attempted | while processing 'x'"},
        {"f.u32(1.5)", "TypeError: 'float' object cannot be interpreted as an integer | while processing 'x'"},
        {"f.u64(2**64 - 1)", "18446744073709551615"},
        {"f.u64(-1)", "OverflowError: can't convert negative int to unsigned | while processing 'x'"},
        {"f.u64(True)", "1"},
        {"f.real(1)", "1.0"},
        {"f.real('1')", "TypeError: must be real number, not str | while processing 'x'"},
        {"f.flag(1)", "TypeError: 'int' object is not an instance of 'bool' | while processing 'x'"},
        {"f.flag(False)", "False"},
        {"f.raw(b'ab')", "b'ab'"},
        {"f.raw(bytearray(b'ab'))",
         "TypeError: 'bytearray' object is not an instance of 'bytes' | while processing 'x'"},
        {"f.texts(('a', 'b'))", "['a', 'b']"},
        {"f.texts(range(0))", "[]"},
        {"f.texts('ab')", "TypeError: Can't extract `str` to `Vec` | while processing 'items'"},
        {"f.texts(5)", "TypeError: 'int' object is not an instance of 'Sequence' | while processing 'items'"},
        {"f.texts({'a': 1})", "TypeError: 'dict' object is not an instance of 'Sequence' | while processing 'items'"},
        {"f.texts(['a', 1])", "TypeError: 'int' object is not an instance of 'str' | while processing 'items'"},
        {"f.pairs([('a', 1)])", "[('a', 1)]"},
        {"f.pairs([('a', 1, 2)])",
         "ValueError: expected tuple of length 2, but got tuple of length 3 | while processing 'entries'"},
        {"f.pairs([['a', 1]])", "TypeError: 'list' object is not an instance of 'tuple' | while processing 'entries'"},
        {"f.count_of(5)", "TypeError: 'int' object is not an instance of 'Counter' | while processing 'c'"},
        {"f.count_of(f.Counter('a', 4))", "4"},
    });
}

// The first object's __len__ would ask for a huge size, and the second's raises ZeroDivisionError;
// both still yield their items, so the length is not trusted, and items are read until __getitem__
// raises IndexError.
TEST(BindingLayer, SequenceLengthIsOnlyAHint) {
    // __len__ is user code: a huge or failing length must not size an allocation.
    check({
        {"f.texts(type('S', (), {'__len__': lambda s: 2**62, '__getitem__': lambda s, i: ['a', 'b'][i]})())",
         "['a', 'b']"},
        {"f.texts(type('S', (), {'__len__': lambda s: 1/0, '__getitem__': lambda s, i: ['a'][i]})())", "['a']"},
    });
}

// Bad allocation and refused memory both become a MemoryError with empty args, and a non-exception
// throw becomes InternalFaultException.
TEST(BindingLayer, ErrorMapping) {
    check({
        {"f.fail(0)", "InternalFaultException: broken invariant"},
        {"f.fail(1)", "ValueError: bad value"},
        {"f.fail(2)", "KeyError: 'missing key'"},
        {"f.fail(3)", "OSError: disk full (os error 28)"},
        {"f.fail(4)", "NotImplementedError: not implemented"},
        {"f.fail(5)", "MemoryError: "},
        {"f.fail(6)", "ValueError: raised without the GIL"},
        {"f.fail(7)", "MemoryError: "},
        {"f.fail(8)", "InternalFaultException: uncaught panic at ffi boundary"},
    });
    // Memory that cannot be had, found by the allocator or refused by the
    // core, is the interpreter's own MemoryError, without arguments.
    for (int k : {5, 7})
        EXPECT_EQ(run("try:\n    f.fail(" + std::to_string(k) + ")\nexcept MemoryError as e:\n    r = e.args\n"), "()");
    // The whole text reaches Python: a NUL does not end it, and bytes that are
    // not UTF-8 are replaced.
    const char* kinds[] = {
        "InternalFaultException", "ValueError",  "KeyError",           "OSError", "TypeError", "RuntimeError",
        "OverflowError",          "MemoryError", "NotImplementedError"};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(run("try:\n    f.fail_text(" + std::to_string(k) +
                      ")\nexcept BaseException as e:\n    r = type(e).__name__ + ' ' + ascii(e.args)\n"),
                  std::string(kinds[k]) + " ('before\\x00after \\ufffd',)");
    // The MRO skips Exception, so a bare except Exception never catches an internal fault.
    EXPECT_EQ(run("try:\n    f.fail(0)\n    r = 'no error'\nexcept Exception:\n    r = 'caught as Exception'\n"
                  "except BaseException as e:\n    r = [c.__name__ for c in type(e).__mro__]\n"),
              "['InternalFaultException', 'BaseException', 'object']");
}

// Classes report the qualified native module while functions report fixture; Counter cannot be
// subclassed, has no __dict__, and its getters cannot be set.
TEST(BindingLayer, ClassTypes) {
    check({
        {"f.Counter.__module__", "'vesk_nlp_core._native.fixture'"},
        {"f.Counter.__qualname__", "'Counter'"},
        {"f.Counter.__doc__", "'A counter.'"},
        {"f.Counter.__text_signature__", "'(label, start=0)'"},
        {"f.Counter.inc.__text_signature__", "'($self, by=1)'"},
        {"f.Counter.value.__doc__", "'Value.'"},
        {"f.two.__module__", "'fixture'"},
        {"f.two.__text_signature__", "'(a, b)'"},
        {"f.two.__doc__", "'Two required.'"},
        {"f.defaults.__doc__", "None"},
        {"f.__all__",
         "['two', 'defaults', 'kwonly', 'options', 'options_list', 'varkw', 'texts', 'pairs', 'u8', 'u32', 'u64', "
         "'real', 'flag', "
         "'raw', 'count_of', 'fail', 'fail_text', 'opaque', 'Counter', 'Point', 'Opaque']"},
        {"type('X', (f.Counter,), {})",
         "TypeError: type 'vesk_nlp_core._native.fixture.Counter' is not an acceptable base type"},
        {"setattr(f.Counter('a'), 'n', 1)",
         "AttributeError: attribute 'n' of 'vesk_nlp_core._native.fixture.Counter' objects is not writable"},
        {"setattr(f.Counter('a'), 'zz', 1)",
         "AttributeError: 'vesk_nlp_core._native.fixture.Counter' object has no attribute 'zz' and no __dict__ for "
         "setting new attributes"},
        {"f.Opaque()", "TypeError: cannot create 'vesk_nlp_core._native.fixture.Opaque' instances"},
        {"f.Opaque.__doc__", "'An opaque value.'"},
        {"len(f.opaque('abc'))", "3"},
        {"f.Counter.make(7).label", "'made'"},
        {"[len(f.Counter('a', 5)), 'a' in f.Counter('a'), 'b' in f.Counter('a'), repr(f.Counter('a', 2))]",
         "[5, True, False, 'Counter(2)']"},
        {"5 in f.Counter('a')", "TypeError: 'int' object is not an instance of 'str'"},
    });
}

// __eq__ with a non-Point returns NotImplemented, so == falls back to identity and gives False.
TEST(BindingLayer, EqualityAndHash) {
    check({
        {"[f.Point('a', 1) == f.Point('a', 1), f.Point('a', 1) != f.Point('a', 1), f.Point('a', 1) == f.Point('a', 2)]",
         "[True, False, False]"},
        {"f.Point('a', 1) == 5", "False"},
        {"f.Point('a', 1).__eq__(5)", "NotImplemented"},
        {"f.Point('a', 1) < f.Point('a', 1)",
         "TypeError: '<' not supported between instances of 'vesk_nlp_core._native.fixture.Point' and "
         "'vesk_nlp_core._native.fixture.Point'"},
        {"[hash(f.Point('a', 7)), hash(f.Point('a', 2**64 - 1))]", "[7, -2]"},  // -1 becomes -2
        {"f.Point.__hash__ is not None and f.Counter.__hash__ is object.__hash__", "True"},
    });
}

// The 0.1 s sleep lets the thread take its borrow before the attempts. Every conflict fails at
// once with RuntimeError instead of waiting, and only an argument borrow (count_of) adds a note.
TEST(BindingLayer, BorrowConflictsFailAtOnce) {
    std::string code =
        "import threading, time\n"
        "c = f.Counter('x')\n"
        "out = []\n"
        "def attempt(fn, *a):\n"
        "    try:\n"
        "        out.append(repr(fn(*a)))\n"
        "    except RuntimeError as e:\n"
        "        out.append(str(e) + ' ' + repr(getattr(e, '__notes__', None)))\n"
        "t = threading.Thread(target=c.slow_inc, args=(400,)); t.start(); time.sleep(0.1)\n"
        "attempt(c.value); attempt(c.inc); attempt(f.count_of, c); attempt(lambda: c.n)\n"
        "t.join()\n"
        "t = threading.Thread(target=c.slow_read, args=(400,)); t.start(); time.sleep(0.1)\n"
        "attempt(c.value); attempt(c.inc)\n"
        "t.join(); attempt(c.inc)\n"
        "r = out\n";
    // During slow_inc every access is refused; during slow_read value returns 1 but inc is
    // refused; after join, inc reaches 2.
    EXPECT_EQ(run(code),
              "['Already mutably borrowed None', 'Already borrowed None', "
              "'Already mutably borrowed [\"while processing \\'c\\'\"]', 'Already mutably borrowed None', "
              "'1', 'Already borrowed None', '2']");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The interpreter starts after gtest parses its flags and before any fixture object exists.
    Py_Initialize();
    int rc = 0;
    {
        vesk::py::Submodule m("fixture");
        fixture::register_fixture(m);
        Ref sys = Ref::steal(PyImport_ImportModule("sys"));
        Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
        // Registering under sys.modules is what lets "import fixture" in run find the module
        // without a file on disk.
        PyObject_SetItem(modules.get(), Ref::steal(PyUnicode_FromString("fixture")).get(), m.get());
        // The tests release the GIL around their own waiting (threads in Python code).
        rc = RUN_ALL_TESTS();
    }
    // Finalization runs after all tests, and the gtest result is returned unchanged.
    Py_FinalizeEx();
    return rc;
}
