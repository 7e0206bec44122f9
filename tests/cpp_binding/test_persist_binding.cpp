// Pickling and save/load pieces, value records derived from their field
// lists, the match-list road, and the shared list-of-pairs arguments, on
// fixtures that exist only in this test program (so that they also run under
// the sanitizers).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/extract.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/record.hpp"
#include "bindings/util/values.hpp"
#include "core/base/fields.hpp"
#include "core/hashing/duplicates.hpp"
#include "core/persist/compact.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

namespace pfix {
// A state whose ids must be sorted: validate() refuses the rest.
struct Store {
    // Must be non-decreasing for validate() to pass; a decoded state with ids 5 then 1 is refused
    // with the Invalid decode error and leaves the object as it was, as the first test checks.
    std::vector<uint32_t> ids;
    std::string name;
    // std::is_sorted allows equal neighbours and accepts an empty list, so [] and [4, 4] both
    // validate.
    bool validate() const { return std::is_sorted(ids.begin(), ids.end()); }
};
// The field order here is the state's byte order: ids [1, 2, 300] with name 'café' encode as count
// 03, then 01, 02, AC 02 (300 as a varint), then length 05 and the five UTF-8 bytes of the name.
VESK_FIELDS(Store, ids, name)
}  // namespace pfix

// Only the Python name and module are given here; the constructor, getters and persistence methods
// are attached in the VESK_CLASS_BUILD block below.
VESK_CLASS_INFO(pfix::Store, "Store", "persist_fixture", false);

// Records whose classes are derived from their field lists: a mutable one
// pickled through its state, with identity equality, and a frozen one with a
// string field that Python cannot construct.
namespace pfix {
struct Label {
    // These are 32-bit, so a Python argument of 2**32 for end fails with OverflowError naming
    // 'end'; in the state each small value such as 7 takes a single varint byte.
    uint32_t label = 0, start = 0, end = 0;
    // In the state a double takes eight little-endian bytes, so 1.0 appears as six zero bytes
    // followed by F0 3F.
    double score = 0;
    // Always true, so any state that decodes fully is accepted for Label.
    bool validate() const { return true; }
};
VESK_FIELDS(Label, label, start, end, score)
struct Count {
    std::string word;
    uint64_t n = 0;
};
VESK_FIELDS(Count, word, n)
}  // namespace pfix

// With eq None, == falls back to identity: a new Label with equal fields compares False, while l
// == l and hash(l) == hash(l) hold. Pickling goes through __getstate__ and __setstate__ only, so
// the class has no __getnewargs__.
VESK_RECORD_CLASS(pfix::Label, "Label", "persist_fixture", "A labelled span.", .frozen = false,
                  .eq = vesk::py::RecordEq::None, .hash = false, .pickle = vesk::py::RecordPickle::State);
// With ctor false, Python cannot call PyCount(...), so make_count is the only way to get one. The
// tests show instances refuse attribute writes, compare and hash by value, and print as
// Count(...).
VESK_RECORD_CLASS(pfix::Count, "PyCount", "persist_fixture", "A word count.", .ctor = false,
                  .pickle = vesk::py::RecordPickle::None);

namespace pfix {
using namespace vesk::py;

// Arguments are taken by value and moved into the aggregate, so the extracted vector is not copied
// a second time.
VESK_CTOR(store_new, "Store(ids, name)", "A store.",
          [](std::vector<uint32_t> ids, std::string name) { return Store{std::move(ids), std::move(name)}; });
// Returns its argument unchanged, so the test sees exactly what extraction produced from the
// Python value.
VESK_FN(entries_fn, "entries_fn(entries)", "", [](Entries e) { return e; });
// Also an identity function, used to exercise extraction of the (id, token sequence) pairs.
VESK_FN(documents_fn, "documents_fn(documents)", "",
        [](std::vector<vesk::core::hashing::DocumentTokens> d) { return d; });
// Builds a Count in C++ and hands it to Python, since the class's own constructor is disabled.
VESK_FN(make_count, "make_count(word, n)", "", [](std::string word, uint64_t n) { return Count{std::move(word), n}; });
// Regex match spans from byte offsets (`width` per match), one match per piece.
VESK_FN(spans_of, "spans_of(haystack, offsets, width)", "",
        [](Haystack haystack, std::vector<uint64_t> offsets, uint64_t width) {
            // Cursor into offsets; each piece consumes the next `width` entries.
            size_t at = 0;
            // span_list keeps calling the lambda until it returns false; each true return adds one
            // match built from piece's byte offsets.
            return span_list<vesk::core::RegexMatchSpan>(haystack, [&](vesk::core::SpanPiece<>& piece) {
                // Ends the list once every offset has been used; an empty offsets list therefore
                // gives [].
                if (at >= offsets.size()) return false;
                piece.width = width;
                // The offsets are read in (start, end) byte pairs, one pair per group with group 0
                // the whole match. For 'héllo wörld', where é takes bytes 1-2, the pair (1, 5)
                // becomes characters 1 to 4, text 'éll', and a pair of 2**64 - 1 values becomes
                // None.
                piece.offsets.assign(offsets.begin() + at, offsets.begin() + at + width);
                at += width;
                return true;
            });
        });
// span_first calls the lambda once and gives one span, or None when nothing was pushed.
VESK_FN(first_span_of, "first_span_of(haystack, start, end)", "", [](Haystack haystack, uint64_t start, uint64_t end) {
    return span_first<vesk::core::MatchSpan>(haystack, [&](vesk::core::SpanPiece<>& piece) {
        // A reversed range pushes nothing, so first_span_of('abc', 1, 0) returns None. Bytes 2 to
        // 4 of 'abéc' hold é and map to characters 2 to 3.
        if (start <= end) piece.push(start, end);
    });
});
}  // namespace pfix

VESK_CLASS_BUILD(pfix::Store, b) {
    using namespace vesk::py;
    // The fields are exposed through getters only. Load is static because it builds a new Store
    // from a file, while the other three act on an existing instance.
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
    // A function-local static is initialised once, and safely across threads, so later calls skip
    // registration entirely.
    static bool done = [] {
        vesk::py::Submodule m("persist_fixture");
        // The chain adds each class before any function that returns it, so the Label, Count and
        // span types exist when their producers are called.
        m.cls<pfix::Store>()
            .fn<pfix::entries_fn>()
            .fn<pfix::documents_fn>()
            .cls<pfix::Label>()
            .cls<pfix::Count>()
            .fn<pfix::make_count>()
            .cls<vesk::core::RegexMatchSpan>()
            .cls<vesk::core::MatchSpan>()
            .fn<pfix::spans_of>()
            .fn<pfix::first_span_of>();
        // steal takes over the new reference each call returns, so each Ref releases it at scope
        // exit.
        Ref sys = Ref::steal(PyImport_ImportModule("sys"));
        Ref modules = Ref::steal(PyObject_GetAttrString(sys.get(), "modules"));
        // Putting the module into sys.modules is what lets the generated code's `import
        // persist_fixture` find it without any file on disk.
        PyObject_SetItem(modules.get(), Ref::steal(PyUnicode_FromString("persist_fixture")).get(), m.get());
        return true;
    }();
    (void)done;
}

// Runs `prelude`, then evaluates `expr`: its repr, or "Type: message | notes".
std::string outcome(const std::string& prelude, const std::string& expr) {
    // The module must be registered before the generated import runs.
    ensure_module();
    // Each run binds r to the expression's repr, or to a line such as "TypeError: ... | while
    // processing 'state'" built from the exception and its notes, so the expected strings cover
    // failures too.
    std::string code = "import persist_fixture as p, pickle, os\n" + prelude + "\ntry:\n    r = repr(" + expr +
                       ")\nexcept BaseException as e:\n"
                       "    r = type(e).__name__ + ': ' + str(e) + (' | ' + '; '.join(e.__notes__) if "
                       "getattr(e, '__notes__', None) else '')\n";
    // Py_file_input compiles a sequence of statements, as the prelude and try block need.
    Ref compiled = Ref::steal(Py_CompileString(code.c_str(), "<test>", Py_file_input));
    Ref globals = Ref::steal(PyDict_New());
    // Without __builtins__ in globals, names such as repr, type and __import__ could not be looked
    // up.
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    // A null result means an exception escaped the try, for example from the prelude itself.
    PyObject* result = PyEval_EvalCode(compiled.get(), globals.get(), globals.get());
    if (!result) {
        PyErr_Print();
        return "<python error in test>";
    }
    // Executing a module-level block returns None; only the reference needs dropping.
    Py_DECREF(result);
    // A borrowed reference that stays valid while globals lives. The UTF-8 text is copied into the
    // returned std::string before the Refs release globals.
    PyObject* r = PyDict_GetItemString(globals.get(), "r");
    return r ? PyUnicode_AsUTF8AndSize(r, nullptr) : "<no r>";
}

struct Case {
    std::string expr;
    std::string expected;
};

// Each case reruns the prelude in fresh globals, so cases never see one another's changes; the
// expression is printed on a mismatch.
void check(const std::string& prelude, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(prelude, c.expr), c.expected) << c.expr;
}

TEST(PersistBinding, PickleThroughTheCompactEncoding) {
    // kept() starts from [7] and 'keep' and swallows ValueError, so it shows what remains after a
    // refused state.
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
    // Trailing bytes after a complete state are ignored, and bytearray is refused. A truncated
    // buffer, invalid UTF-8, an unterminated varint and unsorted ids each raise ValueError, and
    // kept() shows the object is untouched after each of them.
    check(
        prelude,
        {
            // ids: count 3, 1, 2, 300 as AC 02; name: length 5 and UTF-8.
            {"s.__getstate__()", "b'\\x03\\x01\\x02\\xac\\x02\\x05caf\\xc3\\xa9'"},
            {"restored(s.__getstate__())", "([1, 2, 300], 'café')"},
            {"restored(s.__getstate__() + b'junk')", "([1, 2, 300], 'café')"},
            {"s.__setstate__(bytearray(s.__getstate__()))",
             "TypeError: 'bytearray' object is not an instance of 'bytes' | while processing 'state'"},
            {"s.__setstate__(b'\\x03\\x01')", "ValueError: Hit the end of buffer, expected more data"},
            {"s.__setstate__(b'\\x01\\x01\\x01\\xff')", "ValueError: Tried to parse invalid utf-8"},
            {"s.__setstate__(b'\\x01\\x80\\x80\\x80\\x80\\x10\\x00')",
             "ValueError: " +
                 std::string(vesk::core::compact::error_text(vesk::core::compact::DecodeError::UnterminatedVarint))},
            // Well-formed but refused by the record (unsorted ids), object unchanged.
            {"s.__setstate__(b'\\x02\\x05\\x01\\x00')",
             "ValueError: " + std::string(vesk::core::compact::error_text(vesk::core::compact::DecodeError::Invalid))},
            {"kept(b'\\x02\\x05\\x01\\x00')", "([7], 'keep')"},
            {"kept(b'\\x09')", "([7], 'keep')"},
        });
}

TEST(PersistBinding, RecordClassesFollowTheirFieldLists) {
    const std::string prelude =
        "l = p.Label(7, 2, 5, 1.0)\n"
        "c = p.make_count('caf\\u00e9', 3)\n"
        "def restored(state):\n"
        "    t = p.Label(0, 0, 0, 0.0)\n"
        "    t.__setstate__(state)\n"
        "    return (t.label, t.start, t.end, t.score)\n";
    // The repr prints score 1.0 as 1, while the tuple of getters shows it as 1.0.
    check(prelude, {
                       {"p.Label.__text_signature__", "'(label, start, end, score)'"},
                       {"p.Label.__doc__", "'A labelled span.'"},
                       {"(l.label, l.start, l.end, l.score)", "(7, 2, 5, 1.0)"},
                       {"l", "Label(label=7, start=2, end=5, score=1)"},
                       {"p.Label(1, 2, 2**32, 0.5)",
                        "OverflowError: out of range integral type conversion attempted | while processing 'end'"},
                       // The state is the fields in order, in the compact encoding.
                       {"l.__getstate__()", "b'\\x07\\x02\\x05\\x00\\x00\\x00\\x00\\x00\\x00\\xf0?'"},
                       {"restored(l.__getstate__())", "(7, 2, 5, 1.0)"},
                       {"l.__setstate__(b'\\x07')", "ValueError: Hit the end of buffer, expected more data"},
                       {"hasattr(l, '__getnewargs__')", "False"},
                       // No equality of its own: identity.
                       {"(l == p.Label(7, 2, 5, 1.0), l == l, hash(l) == hash(l))", "(False, True, True)"},
                       // Frozen, strings held as str objects, not constructible from Python.
                       {"c", "Count(word=\"caf\u00e9\", n=3)"},
                       {"(c.word, c.n, type(c).__doc__)", "('caf\u00e9', 3, 'A word count.')"},
                       {"(c == p.make_count('caf\\u00e9', 3), c != p.make_count('cafe', 3))", "(True, True)"},
                       {"hash(c) == hash(p.make_count('caf\\u00e9', 3))", "True"},
                       {"p.PyCount('a', 1)",
                        "TypeError: cannot create 'vesk_nlp_core._native.persist_fixture.PyCount' instances"},
                       {"setattr(c, 'n', 4)",
                        "AttributeError: attribute 'n' of 'vesk_nlp_core._native.persist_fixture.PyCount' "
                        "objects is not writable"},
                   });
}

TEST(PersistBinding, SpansReferToTheirHaystack) {
    // h\u00e9llo w\u00f6rld: é at bytes 1-2, ö at bytes 8-9.
    const std::string prelude =
        "h = ''.join(['h\\u00e9llo', ' w\\u00f6rld'])\n"
        "n = 2**64 - 1\n"
        "s = p.spans_of(h, [1, 5, 1, 3, n, n, 7, 10, 7, 10, n, n], 6)\n"
        "one = p.spans_of(h, [3, 5, 8, 10], 2)\n"
        "del h\n";
    // h is deleted in the prelude, so every span must carry its own text. Accessing groups builds
    // a new list each time, so `is` is False. An empty string does not equal a missing group
    // (None), and __getnewargs__ rebuilds an equal span.
    check(prelude,
          {
              {"s",
               "[RegexMatchSpan(text=\"\u00e9ll\", start=1, end=4, groups=[\"\u00e9ll\", \"\u00e9\", None]), "
               "RegexMatchSpan(text=\"w\u00f6\", start=6, end=8, groups=[\"w\u00f6\", \"w\u00f6\", None])]"},
              {"(s[0].text, s[0].groups, s[0].groups is s[0].groups)",
               "('\u00e9ll', ['\u00e9ll', '\u00e9', None], False)"},
              {"s[0] == type(s[0])(*s[0].__getnewargs__())", "True"},
              {"s[0] == type(s[0])('\\u00e9ll', 1, 4, ['\\u00e9ll', '\\u00e9', ''])", "False"},
              {"[(x.text, x.start, x.end, x.groups) for x in one]",
               "[('ll', 2, 4, ['ll']), ('\u00f6', 7, 8, ['\u00f6'])]"},
              {"one[1] == type(one[1])('\\u00f6', 7, 8, ['\\u00f6'])", "True"},
              {"p.first_span_of('ab\\u00e9c', 2, 4)", "MatchSpan(text=\"\u00e9\", start=2, end=3)"},
              {"hash(p.first_span_of('ab\\u00e9c', 2, 4)) == hash(type(p.first_span_of('a', 0, 1))('\\u00e9', 2, 3))",
               "True"},
              {"p.first_span_of('abc', 1, 0)", "None"},
          });
}

TEST(PersistBinding, SaveAndLoadThroughTheContainer) {
    // mkdtemp replaces the trailing X's in place and creates the directory, so dir is unique for
    // this run.
    char tmpl[] = "/tmp/vesk_persist_binding_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The limit variables are removed first so settings from the surrounding environment cannot
    // change the outcomes. size_error masks the real file size so the expectation does not depend
    // on how large the compressed file is.
    const std::string prelude =
        "d = " + std::string("'") + dir +
        "'\n"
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
    // A non-numeric limit such as 'abc' does not block loading, and a negative compression level
    // still round-trips.
    check(prelude,
          {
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
               "ValueError: " + dir +
                   "/a.vnc: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 3 "
                   "bytes"},
              {"with_env('VESK_NLP_ZSTD_LEVEL', '-5', lambda: (s.save(d + '/b.vnc'), loaded(d + '/b.vnc'))[1])",
               "([4, 5], 'x')"},
          });
    // Removes the directory and every file the cases wrote; failed EXPECTs do not stop the test,
    // so this still runs.
    std::filesystem::remove_all(dir);
}

TEST(PersistBinding, SharedExtractors) {
    // The entries list must be a non-str sequence of exact (str, unsigned 64-bit) 2-tuples. A bool
    // extracts as 1, and duplicates keep their order. Document ids must fit in 32 bits, and their
    // tokens must be a sequence of str.
    check("",
          {
              {"p.entries_fn([('a', 1), ('b', 2**64 - 1), ('a', 0)])",
               "[('a', 1), ('b', 18446744073709551615), ('a', 0)]"},
              {"p.entries_fn((('x', True),))", "[('x', 1)]"},
              {"p.entries_fn([])", "[]"},
              {"p.entries_fn('ab')", "TypeError: Can't extract `str` to `Vec` | while processing 'entries'"},
              {"p.entries_fn({'a': 1})",
               "TypeError: 'dict' object is not an instance of 'Sequence' | while processing 'entries'"},
              {"p.entries_fn([['a', 1]])",
               "TypeError: 'list' object is not an instance of 'tuple' | while processing 'entries'"},
              {"p.entries_fn([('a', 1, 2)])",
               "ValueError: expected tuple of length 2, but got tuple of length 3 | while processing 'entries'"},
              {"p.entries_fn([('a', -1)])",
               "OverflowError: can't convert negative int to unsigned | while processing 'entries'"},
              {"p.entries_fn([(1, 1)])",
               "TypeError: 'int' object is not an instance of 'str' | while processing 'entries'"},
              {"p.documents_fn([(1, ['a', 'b']), (0, ())])", "[(1, ['a', 'b']), (0, [])]"},
              {"p.documents_fn([(1, 'ab')])", "TypeError: Can't extract `str` to `Vec` | while processing 'documents'"},
              {"p.documents_fn([(1, 'a', 'b')])",
               "ValueError: expected tuple of length 2, but got tuple of length 3 | while processing 'documents'"},
              {"p.documents_fn([(2**32, [])])",
               "OverflowError: out of range integral type conversion attempted | while processing 'documents'"},
              {"p.documents_fn([(-1, [])])",
               "OverflowError: out of range integral type conversion attempted | while processing 'documents'"},
              {"p.documents_fn([(1, [3])])",
               "TypeError: 'int' object is not an instance of 'str' | while processing 'documents'"},
          });
}

}  // namespace
