// Pickling and save/load pieces, and the shared list-of-pairs extractors, on
// a fixture class that exists only in this test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/extract.hpp"
#include "bindings/util/persist.hpp"

namespace pfix {
// A state whose ids must be sorted: validate() refuses the rest.
struct Store {
    std::vector<uint32_t> ids;
    std::string name;
    bool validate() const { return std::is_sorted(ids.begin(), ids.end()); }
};
VESK_FIELDS(Store, ids, name)
}  // namespace pfix

VESK_CLASS_INFO(pfix::Store, "Store", "persist_fixture", false);

namespace pfix {
using namespace vesk::py;

VESK_CTOR(store_new, "Store(ids, name)", "A store.",
          [](std::vector<uint32_t> ids, std::string name) { return Store{std::move(ids), std::move(name)}; });
VESK_FN(entries_fn, "entries_fn(entries)", "", [](Entries e) { return e; });
VESK_FN(documents_fn, "documents_fn(documents)", "", [](Documents d) { return d; });
VESK_FN(extract_by_hand, "extract_by_hand(obj)", "", [](Obj o) { return extract_entries(o.p); });
VESK_FN(documents_by_hand, "documents_by_hand(obj)", "", [](Obj o) { return extract_documents(o.p); });
}  // namespace pfix

VESK_CLASS_BUILD(pfix::Store, b) {
    using namespace vesk::py;
    b.ctor<pfix::store_new>()
        .get<&pfix::Store::ids>("ids")
        .get<&pfix::Store::name>("name")
        .method<GetState<pfix::Store>>()
        .method<SetState<pfix::Store>>()
        .method<Save<pfix::Store>>()
        .static_method<Load<pfix::Store>>();
}

namespace {

using vesk::py::Ref;

// Registers the fixture module once (the interpreter is started by main()).
// sys.modules keeps it alive; nothing of ours outlives the interpreter.
void ensure_module() {
    static bool done = [] {
        vesk::py::Submodule m("persist_fixture");
        m.cls<pfix::Store>()
            .fn<pfix::entries_fn>()
            .fn<pfix::documents_fn>()
            .fn<pfix::extract_by_hand>()
            .fn<pfix::documents_by_hand>();
        Ref sys = Ref::steal(PyImport_ImportModule("sys"));
        Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
        PyObject_SetItem(modules.get(), Ref::steal(PyUnicode_FromString("persist_fixture")).get(), m.get());
        return true;
    }();
    (void)done;
}

// Runs `prelude`, then evaluates `expr`: its repr, or "Type: message | notes".
std::string outcome(const std::string& prelude, const std::string& expr) {
    ensure_module();
    std::string code = "import persist_fixture as p, pickle, os\n" + prelude +
                       "\ntry:\n    r = repr(" + expr +
                       ")\nexcept BaseException as e:\n"
                       "    r = type(e).__name__ + ': ' + str(e) + (' | ' + '; '.join(e.__notes__) if "
                       "getattr(e, '__notes__', None) else '')\n";
    Ref compiled = Ref::steal(Py_CompileString(code.c_str(), "<test>", Py_file_input));
    Ref globals = Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    PyObject* result = PyEval_EvalCode(compiled.get(), globals.get(), globals.get());
    if (!result) {
        PyErr_Print();
        return "<python error in test>";
    }
    Py_DECREF(result);
    PyObject* r = PyDict_GetItemString(globals.get(), "r");
    return r ? PyUnicode_AsUTF8AndSize(r, nullptr) : "<no r>";
}

struct Case {
    std::string expr;
    std::string expected;
};

void check(const std::string& prelude, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(prelude, c.expr), c.expected) << c.expr;
}

TEST(PersistBinding, PickleThroughTheCompactEncoding) {
    const std::string prelude =
        "s = p.Store([1, 2, 300], 'caf\\u00e9')\n"
        "def restored(state):\n"
        "    t = p.Store([], '')\n"
        "    t.__setstate__(state)\n"
        "    return (t.ids, t.name)\n"
        "def kept(state):\n"
        "    t = p.Store([7], 'keep')\n"
        "    try:\n"
        "        t.__setstate__(state)\n"
        "    except ValueError:\n"
        "        pass\n"
        "    return (t.ids, t.name)\n";
    check(prelude, {
        // ids: count 3, 1, 2, 300 as AC 02; name: length 5 and UTF-8.
        {"s.__getstate__()", "b'\\x03\\x01\\x02\\xac\\x02\\x05caf\\xc3\\xa9'"},
        {"restored(s.__getstate__())", "([1, 2, 300], 'café')"},
        {"restored(s.__getstate__() + b'junk')", "([1, 2, 300], 'café')"},
        {"s.__setstate__(bytearray(s.__getstate__()))",
         "TypeError: 'bytearray' object is not an instance of 'bytes' | while processing 'state'"},
        {"s.__setstate__(b'\\x03\\x01')", "ValueError: Hit the end of buffer, expected more data"},
        {"s.__setstate__(b'\\x01\\x01\\x01\\xff')", "ValueError: Tried to parse invalid utf-8"},
        {"s.__setstate__(b'\\x01\\x80\\x80\\x80\\x80\\x10\\x00')",
         "ValueError: " + std::string(vesk::core::compact::error_text(
                              vesk::core::compact::DecodeError::UnterminatedVarint))},
        // Well-formed but refused by the record (unsorted ids), object unchanged.
        {"s.__setstate__(b'\\x02\\x05\\x01\\x00')",
         "ValueError: " + std::string(vesk::core::compact::error_text(vesk::core::compact::DecodeError::Invalid))},
        {"kept(b'\\x02\\x05\\x01\\x00')", "([7], 'keep')"},
        {"kept(b'\\x09')", "([7], 'keep')"},
    });
}

TEST(PersistBinding, SaveAndLoadThroughTheContainer) {
    char tmpl[] = "/tmp/vesk_persist_binding_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string prelude =
        "d = " + std::string("'") + dir + "'\n"
        "s = p.Store([4, 5], 'x')\n"
        "s.save(d + '/a.vnc')\n"
        "for k in ('VESK_NLP_ZSTD_LEVEL', 'VESK_NLP_MAX_LOAD_BYTES', 'VESK_NLP_MAX_DECOMPRESSED_BYTES'):\n"
        "    os.environ.pop(k, None)\n"
        "def with_env(name, value, f):\n"
        "    os.environ[name] = value\n"
        "    try:\n"
        "        return f()\n"
        "    finally:\n"
        "        del os.environ[name]\n"
        "def loaded(path):\n"
        "    t = p.Store.load(path)\n"
        "    return (t.ids, t.name)\n"
        "def size_error(f):\n"
        "    size = os.path.getsize(d + '/a.vnc')\n"
        "    try:\n"
        "        f()\n"
        "    except ValueError as e:\n"
        "        return str(e).replace(f'file size {size} bytes', 'file size SIZE bytes')\n";
    check(prelude, {
        {"open(d + '/a.vnc', 'rb').read()[:6]", "b'VNC1\\x02\\x00'"},
        {"loaded(d + '/a.vnc')", "([4, 5], 'x')"},
        {"s.save(None)", "TypeError: 'None' is not an instance of 'str' | while processing 'path'"},
        {"p.Store.load(b'x')", "TypeError: 'bytes' object is not an instance of 'str' | while processing 'path'"},
        {"s.save(d + '/no/such/dir/a.vnc')", "OSError: No such file or directory (os error 2)"},
        {"s.save(d + '/a\\x00b')", "OSError: file name contained an unexpected NUL byte"},
        {"p.Store.load(d + '/missing')",
         "ValueError: could not stat " + dir + "/missing: No such file or directory (os error 2)"},
        // The limits are read on each call.
        {"size_error(lambda: with_env('VESK_NLP_MAX_LOAD_BYTES', '0', lambda: loaded(d + '/a.vnc')))",
         "'" + dir + "/a.vnc: file size SIZE bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 0 bytes'"},
        {"with_env('VESK_NLP_MAX_LOAD_BYTES', 'abc', lambda: loaded(d + '/a.vnc'))", "([4, 5], 'x')"},
        {"with_env('VESK_NLP_MAX_DECOMPRESSED_BYTES', '3', lambda: loaded(d + '/a.vnc'))",
         "ValueError: " + dir + "/a.vnc: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 3 "
         "bytes"},
        {"with_env('VESK_NLP_ZSTD_LEVEL', '-5', lambda: (s.save(d + '/b.vnc'), loaded(d + '/b.vnc'))[1])",
         "([4, 5], 'x')"},
    });
    std::filesystem::remove_all(dir);
}

TEST(PersistBinding, SharedExtractors) {
    check("", {
        {"p.entries_fn([('a', 1), ('b', 2**64 - 1), ('a', 0)])", "[('a', 1), ('b', 18446744073709551615), ('a', 0)]"},
        {"p.entries_fn((('x', True),))", "[('x', 1)]"},
        {"p.entries_fn([])", "[]"},
        {"p.entries_fn('ab')", "TypeError: Can't extract `str` to `Vec` | while processing 'entries'"},
        {"p.entries_fn({'a': 1})", "TypeError: 'dict' object is not an instance of 'Sequence' | while processing 'entries'"},
        {"p.entries_fn([['a', 1]])", "TypeError: 'list' object is not an instance of 'tuple' | while processing 'entries'"},
        {"p.entries_fn([('a', 1, 2)])",
         "ValueError: expected tuple of length 2, but got tuple of length 3 | while processing 'entries'"},
        {"p.entries_fn([('a', -1)])",
         "OverflowError: can't convert negative int to unsigned | while processing 'entries'"},
        {"p.entries_fn([(1, 1)])", "TypeError: 'int' object is not an instance of 'str' | while processing 'entries'"},
        {"p.extract_by_hand([('a', 1)])", "[('a', 1)]"},
        {"p.extract_by_hand([('a', -1)])",
         "OverflowError: can't convert negative int to unsigned | while processing 'entries'"},
        {"p.documents_fn([(1, ['a', 'b']), (0, ())])", "[(1, ['a', 'b']), (0, [])]"},
        {"p.documents_fn([(1, 'ab')])", "TypeError: Can't extract `str` to `Vec` | while processing 'documents'"},
        {"p.documents_fn([(1, 'a', 'b')])",
         "ValueError: expected tuple of length 2, but got tuple of length 3 | while processing 'documents'"},
        {"p.documents_fn([(2**32, [])])",
         "OverflowError: out of range integral type conversion attempted | while processing 'documents'"},
        {"p.documents_fn([(-1, [])])",
         "OverflowError: out of range integral type conversion attempted | while processing 'documents'"},
        {"p.documents_fn([(1, [3])])", "TypeError: 'int' object is not an instance of 'str' | while processing 'documents'"},
        {"p.documents_by_hand([(1, 'ab')])", "TypeError: Can't extract `str` to `Vec` | while processing 'documents'"},
    });
}

}  // namespace
