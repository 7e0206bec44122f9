// Submodule `lexicon`: the class Lexicon.
#include "bindings/util/dict.hpp"
#include "bindings/util/fst_set_class.hpp"
#include "bindings/util/lexicon_class.hpp"
#include "bindings/util/options.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/registry.hpp"
#include "core/lexicon/lexicon.hpp"
#include "core/persist/container.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::py {

// The word of the `in` operator: a str, refused like the argument "word".
struct WordKey {
    // A view of the argument's UTF-8 text, valid only while the call holds that argument.
    std::string_view s;
};

template <>
struct From<WordKey> {
    // Uses the same conversion as Utf8 arguments. When that fails with the Python error already
    // set, the "word" note is attached and the same exception is rethrown, so `x in lexicon`
    // reports a failure the way contains(word) does.
    static WordKey convert(PyObject* o, CallArena& a) {
        try {
            return WordKey{From<Utf8>::convert(o, a).s};
        } catch (const ErrSet&) {
            add_argument_note("word");
            throw;
        }
    }
};

// A list (or list subclass) argument, borrowed.
struct ListArg {
    // The pointer is borrowed: no reference is taken, so it stays valid only while the call holds
    // the argument.
    PyObject* p = nullptr;
};

template <>
struct From<ListArg> {
    // PyList_Check also accepts list subclasses; any other object raises through
    // raise_not_instance.
    static ListArg convert(PyObject* o, CallArena&) {
        if (!PyList_Check(o)) raise_not_instance(o, "list");
        return ListArg{o};
    }
};

}  // namespace vesk::py

namespace vesk::bind {
using namespace vesk::py;
namespace lex = vesk::core::lexicon;
using lex::Lexicon;

namespace {

// ------------------------------------------------------------ entry dicts
// Values are read with the plain dict lookup, in the schema's key order; the
// first failure is raised as it is.

enum EntryKey : size_t { kWord, kSenses, kEdges, kAllLists };
// Positions matter: EntryKey indexes this array, and entries 3 to 9 line up one to one with the
// seven list fields read in lexicon_entry_from_pydict.
constexpr std::array<std::string_view, 10> kEntryKeys = {
    "word",          "senses",       "edges",           "all_synonyms",    "all_antonyms",
    "all_hypernyms", "all_hyponyms", "all_inflections", "all_derivations", "all_collocations"};
// sense_from_pydict reads these by position, and get_senses turns them into its dict keys, so both
// take the fields in this order.
constexpr std::array<std::string_view, 7> kSenseKeys = {"part_of_speech", "sense_index", "definition", "synonyms",
                                                        "antonyms",       "hypernyms",   "hyponyms"};
// edge_from_pydict reads these by position, 0 to 3.
constexpr std::array<std::string_view, 4> kEdgeKeys = {"relationship_type", "target", "source_pos", "sense_index"};

// Every caller here treats an empty Ref as an absent key.
Ref dict_value(PyObject* dict, std::string_view key) { return dict_item(Dict{dict}, key); }

// A missing key leaves `out` at its default; for example, a sense dict without "sense_index" keeps
// Sense's default. A value of the wrong type raises from From<T> and stops the whole entry.
template <class T>
void read_value(PyObject* dict, std::string_view key, T& out) {
    Ref v = dict_value(dict, key);
    if (!v) return;  // the default stays
    // A fresh arena for each value, scoped to this one conversion.
    CallArena arena;
    out = From<T>::convert(v.get(), arena);
}

// Calls fn(item) for each dict of the list under `key` (absent: none).
template <class Fn>
void for_each_dict(PyObject* dict, std::string_view key, Fn&& fn) {
    // An absent key calls fn zero times; a present key must hold a list.
    Ref list = dict_value(dict, key);
    if (!list) return;
    if (!PyList_Check(list.get())) raise_not_instance(list.get(), "list");
    // Items are fetched as new references with PyList_GetItemRef, so each stays alive while fn
    // converts it, and the size is read again on every pass.
    for (Py_ssize_t i = 0; i < PyList_Size(list.get()); ++i) {
        Ref item = Ref::steal(PyList_GetItemRef(list.get(), i));
        // A null item means the Python error is already set, so ErrSet just carries it out.
        if (!item) throw ErrSet{};
        // A non-dict item raises; items already converted belong to the entry being built, which
        // the exception then discards.
        if (!PyDict_Check(item.get())) raise_not_instance(item.get(), "dict");
        fn(item.get());
    }
}

// Fields are read in key order, so with two bad values the error reported is for the one that
// comes first in kSenseKeys.
lex::Sense sense_from_pydict(PyObject* d) {
    const auto& keys = kSenseKeys;
    lex::Sense s;
    read_value(d, keys[0], s.part_of_speech);
    read_value(d, keys[1], s.sense_index);
    read_value(d, keys[2], s.definition);
    read_value(d, keys[3], s.synonyms);
    read_value(d, keys[4], s.antonyms);
    read_value(d, keys[5], s.hypernyms);
    read_value(d, keys[6], s.hyponyms);
    return s;
}

// The two optional fields are lenient: a value of another kind leaves the
// field absent.
lex::LexiconEdge edge_from_pydict(PyObject* d) {
    // relationship_type is always assigned from parse_relation_kind, whether or not the key was
    // present, because `name` is passed to it either way.
    const auto& keys = kEdgeKeys;
    lex::LexiconEdge e;
    std::string name;
    read_value(d, keys[0], name);
    e.relationship_type = lex::parse_relation_kind(name);
    read_value(d, keys[1], e.target);
    // Only a str (or str subclass) sets source_pos; any other value, None included, leaves the
    // field absent instead of raising.
    if (Ref pos = dict_value(d, keys[2]); pos && PyUnicode_Check(pos.get()))
        e.source_pos = std::string(utf8_of(pos.get()));
    // PyLong_Check also accepts bool, so True gives sense_index 1. A value beyond long long, e.g.
    // 2**70, makes PyLong_AsLongLong return -1 with an error set, and that error is cleared. A
    // true -1, or anything above UINT32_MAX, fails the range test. In every one of these cases the
    // field stays absent.
    if (Ref index = dict_value(d, keys[3]); index && PyLong_Check(index.get())) {
        const long long v = PyLong_AsLongLong(index.get());
        if (v == -1 && PyErr_Occurred()) PyErr_Clear();
        else if (v >= 0 && v <= UINT32_MAX) e.sense_index = static_cast<uint32_t>(v);
    }
    return e;
}

// Conversion order is the word first, then senses, edges and the seven aggregate lists; the first
// failure raises, and the partly built entry is dropped.
lex::LexiconEntry lexicon_entry_from_pydict(PyObject* d) {
    const auto& keys = kEntryKeys;
    lex::LexiconEntry e;
    Ref word = dict_value(d, keys[kWord]);
    // A missing word is reported as a core::Error of kind Key; a present word goes through
    // From<std::string> in its own arena.
    if (!word) throw core::Error(core::ErrorKind::Key, "missing 'word'");
    {
        CallArena arena;
        e.word = From<std::string>::convert(word.get(), arena);
    }
    for_each_dict(d, keys[kSenses], [&](PyObject* s) { e.senses.push_back(sense_from_pydict(s)); });
    for_each_dict(d, keys[kEdges], [&](PyObject* s) { e.edges.push_back(edge_from_pydict(s)); });
    // The order must match kEntryKeys from index kAllLists: slot i here is filled from key
    // kAllLists + i.
    std::vector<std::string>* lists[] = {&e.all_synonyms,    &e.all_antonyms,    &e.all_hypernyms,   &e.all_hyponyms,
                                         &e.all_inflections, &e.all_derivations, &e.all_collocations};
    // i runs from 0 to 6 and reads keys 3 to 9; e.g. i = 4 reads key 7, "all_inflections", into
    // lists[4], which is all_inflections.
    for (size_t i = 0; i < std::size(lists); ++i) read_value(d, keys[kAllLists + i], *lists[i]);
    return e;
}

// ------------------------------------------------------------ results

Ref senses_list(const Lexicon& self, std::string_view word) {
    // Both statics are built once; `none` makes an unknown word yield an empty list rather than
    // None.
    static const DictKeys<kSenseKeys.size()> keys(kSenseKeys);
    static const std::vector<lex::Sense> none;
    // find gives a null pointer for a word that is not in the lexicon.
    const lex::LexiconEntry* e = self.find(word);
    // Turns one string vector into a Python list of str.
    auto strings = [](const std::vector<std::string>& v) {
        return list_of(v, [](const std::string& t) { return str(t); });
    };
    return list_of(e ? e->senses : none, [&](const lex::Sense& s) {
        // The values are built into owned Refs first, in kSenseKeys order, so each stays alive
        // until make takes it and each lands under its matching key.
        const Ref values[] = {str(s.part_of_speech), to_py(s.sense_index), str(s.definition),  strings(s.synonyms),
                              strings(s.antonyms),   strings(s.hypernyms), strings(s.hyponyms)};
        return keys.make({values[0].get(), values[1].get(), values[2].get(), values[3].get(), values[4].get(),
                          values[5].get(), values[6].get()});
    });
}

// One instantiation per fixed relation, with no pos and no sense_index filter, so it returns what
// related(word, kind) returns with both filters left None.
template <lex::RelationKind Kind>
std::vector<std::string> fixed_relation(const Lexicon& self, Utf8 word) {
    return lex::lookup_related(self, word.s, Kind, std::nullopt, std::nullopt);
}

}  // namespace

// ------------------------------------------------------------ declarations

VESK_CTOR(lexicon_new, "Lexicon()",
          "Semantic knowledge graph for query expansion.\n\n"
          "Works with the Wordnest dataset or any dataset that provides words, senses and\n"
          "typed semantic edges. Supports dynamic loading (add_entry, add_entries), subset\n"
          "loading (load a saved subset instead of the whole dataset) and pickle for\n"
          "multiprocessing.\n\n"
          "Example:\n"
          "    lex = Lexicon.default_embedded()\n"
          "    lex.hypernyms(\"dog\")\n"
          "    lex.expand_query([\"car\"], [\"synonym\", \"hypernym\"], max_depth=1)",
          []() { return Lexicon{}; });

// Runs with the GIL held; the `in` operator in the class build calls the same Lexicon::contains.
VESK_METHOD(lexicon_contains, "contains($self, word)", "",
            [](const Lexicon& self, Utf8 word) { return self.contains(word.s); });

// The six fixed-relation methods share fixed_relation, each instantiated with its own
// RelationKind.
VESK_METHOD(lexicon_synonyms, "synonyms($self, word)", "Get synonyms (all senses).",
            &fixed_relation<lex::RelationKind::Synonym>);
VESK_METHOD(lexicon_antonyms, "antonyms($self, word)", "Get antonyms (all senses).",
            &fixed_relation<lex::RelationKind::Antonym>);
VESK_METHOD(lexicon_hypernyms, "hypernyms($self, word)", "Get hypernyms (all senses).",
            &fixed_relation<lex::RelationKind::Hypernym>);
VESK_METHOD(lexicon_hyponyms, "hyponyms($self, word)", "Get hyponyms (all senses).",
            &fixed_relation<lex::RelationKind::Hyponym>);
VESK_METHOD(lexicon_inflections, "inflections($self, word)", "Get inflections.",
            &fixed_relation<lex::RelationKind::Inflection>);
VESK_METHOD(lexicon_collocations, "collocations($self, word)", "Get collocations.",
            &fixed_relation<lex::RelationKind::Collocation>);

// Runs with the GIL held; the relation name becomes a kind through parse_relation_kind, the same
// parser that edge dicts use.
VESK_METHOD(lexicon_related, "related($self, word, relation, pos=None, sense_index=None)",
            "Get related terms by relationship type.\n\n"
            "Args:\n"
            "    word: The word to look up.\n"
            "    relation: Relationship type string (e.g. \"synonym\", \"hypernym\").\n"
            "    pos: Optional part-of-speech filter (e.g. \"noun\").\n"
            "    sense_index: Optional sense-index filter (e.g. 0).",
            [](const Lexicon& self, Utf8 word, Utf8 relation, std::optional<Utf8> pos,
               std::optional<uint32_t> sense_index) {
                // Converts the Utf8 option into the string_view option that lookup_related takes;
                // None leaves it empty, so no part-of-speech filter is applied.
                std::optional<std::string_view> p;
                if (pos) p = pos->s;
                return lex::lookup_related(self, word.s, lex::parse_relation_kind(relation.s), p, sense_index);
            });

VESK_METHOD(lexicon_get_senses, "get_senses($self, word)", "Get senses for a word as a list of dicts.",
            [](const Lexicon& self, Utf8 word) { return senses_list(self, word.s); });

// The whole dict is converted before insert is called, so a conversion failure leaves the lexicon
// unchanged.
VESK_METHOD(lexicon_add_entry, "add_entry($self, entry)",
            "Add an entry from a dict. Accepts the Wordnest schema.\n\n"
            "Required key: \"word\" (str).\n"
            "Optional keys: \"senses\" (list[dict]), \"edges\" (list[dict]), \"all_synonyms\",\n"
            "\"all_antonyms\", \"all_hypernyms\", \"all_hyponyms\", \"all_inflections\",\n"
            "\"all_derivations\", \"all_collocations\" (list[str]).",
            [](Lexicon& self, Dict entry) { self.insert(lexicon_entry_from_pydict(entry.p)); });

// Works in two phases. Every dict is converted with the GIL held, since this reads Python objects,
// and only then are the entries inserted with the GIL released; one bad item anywhere in the list
// means none is inserted.
VESK_METHOD(lexicon_add_entries, "add_entries($self, entries)", "Add multiple entries from a list of dicts.",
            [](Lexicon& self, ListArg entries) {
                std::vector<lex::LexiconEntry> converted;
                // The reserve uses the size at the start, and the loop bound reads the size again
                // on each pass.
                converted.reserve(static_cast<size_t>(PyList_Size(entries.p)));
                for (Py_ssize_t i = 0; i < PyList_Size(entries.p); ++i) {
                    Ref item = Ref::steal(PyList_GetItemRef(entries.p, i));
                    // A null item means the Python error is already set.
                    if (!item) throw ErrSet{};
                    if (!PyDict_Check(item.get())) raise_not_instance(item.get(), "dict");
                    converted.push_back(lexicon_entry_from_pydict(item.get()));
                }
                // Entries are handed over with std::move, in list order.
                nogil([&] {
                    for (lex::LexiconEntry& e : converted) self.insert(std::move(e));
                });
            });

VESK_METHOD(lexicon_expand_query, "expand_query($self, terms, relations, max_depth=1)",
            "Expand query terms using specified relation types.\n\n"
            "Args:\n"
            "    terms: List of query terms.\n"
            "    relations: List of relation type strings (e.g. [\"synonym\", \"inflection\"]).\n"
            "    max_depth: Maximum expansion hops (default 1).\n\n"
            "Returns a list of expanded terms (including originals).",
            [](const Lexicon& self, std::vector<std::string_view> terms, std::vector<std::string_view> relations,
               Def<uint64_t> max_depth) {
                // The relation names are mapped to kinds inside the released-GIL block, together
                // with the expansion; terms and relations were taken as string views from the
                // arguments before the release.
                return nogil([&] {
                    return lex::expand_query(self, terms, lex::relation_kinds_from_names(relations), *max_depth);
                });
            });

// Same as expand_query, except that each term carries its own pos and sense_index filters and
// there is no depth argument.
VESK_METHOD(lexicon_expand_query_sense_aware, "expand_query_sense_aware($self, terms, relations)",
            "Sense-aware query expansion.\n\n"
            "Args:\n"
            "    terms: List of (word, pos, sense_index) tuples; pos and sense_index can be\n"
            "        None for all-sense expansion.\n"
            "    relations: List of relation type strings.\n\n"
            "Returns a list of expanded terms.",
            [](const Lexicon& self, std::vector<lex::SenseTerm> terms, std::vector<std::string_view> relations) {
                return nogil([&] {
                    return lex::expand_query_sense_aware(self, terms, lex::relation_kinds_from_names(relations));
                });
            });

VESK_METHOD(lexicon_to_fst_set, "to_fst_set($self, include_inflections=True)",
            "Build an FST-backed word set from this lexicon.\n\n"
            "Every headword and, when include_inflections is True, every aggregated\n"
            "inflection, lower-cased and de-duplicated: meant for fast in-vocabulary\n"
            "membership checks.",
            [](const Lexicon& self, Def<bool> include_inflections) {
                // The word set is built with the GIL released; only wrapping the image in a Python
                // object needs the GIL.
                core::fst::Image image = nogil([&] { return lex::headword_set(self, *include_inflections); });
                // The image is moved into the new FST set object.
                return create_fst_set_object(std::move(image));
            });

VESK_METHOD(lexicon_save, "save($self, path)",
            "Save to a file: a version 3 container (pooled strings, zstd-compressed).\n\n"
            "Definitions are not stored, and each entry is stored under its word.\n"
            "VESK_NLP_ZSTD_LEVEL sets the compression level (default 3).",
            [](const Lexicon& self, std::string path) {
                // The level is read from the environment with the GIL still held; the write itself
                // runs without it.
                const int32_t level = core::persist::zstd_level_from_env();
                nogil([&] { lex::write_lexicon_v3(self, path, level); });
            });

VESK_STATIC(lexicon_load, "load(path)", "Load a lexicon from a container file of version 1, 2 or 3.",
            [](std::string path) {
                // The size limits are read from the environment before the release, and the file
                // is then read and decoded without the GIL.
                const core::persist::Limits limits = core::persist::limits_from_env();
                return nogil([&] { return lex::load_lexicon(path, limits); });
            });

// A static method with no arguments; the decompression cap comes from the environment on each
// call.
VESK_STATIC(lexicon_default_embedded, "default_embedded()",
            "The default English lexicon built into the module, decoded anew on every call.\n\n"
            "Built from WordNet 3.0 (Princeton University; see the notice shipped with\n"
            "the data): 147,306 headwords with 206,941 senses (noun, verb, adjective,\n"
            "adverb; sense_index counts each word's senses of one part of speech from 0),\n"
            "synonyms, antonyms, hypernyms and hyponyms per sense and in aggregate,\n"
            "irregular inflections, derivations (also as sense-specific edges) and\n"
            "collocations (the multi-word headwords that contain the word). Definitions\n"
            "are not included. Keep the returned object when you need it more than once.",
            []() {
                const uint64_t cap = core::persist::max_decompressed_bytes_from_env();
                // The embedded data is decoded without the GIL, into a new Lexicon each time.
                return nogil([&] { return lex::default_embedded(cap); });
            });

// The submodule holds only the Lexicon class.
void register_lexicon(py::Submodule& m) { m.cls<Lexicon>(); }

}  // namespace vesk::bind

// contains is registered twice: once as the method contains(word) and once as the `in` operator,
// which takes a WordKey so its errors name "word". Pickling goes through GetState and SetState,
// since the constructor takes no arguments.
VESK_CLASS_BUILD(vesk::core::lexicon::Lexicon, b) {
    using namespace vesk::bind;
    using vesk::core::lexicon::Lexicon;
    b.ctor<lexicon_new>()
        .method<lexicon_contains>()
        .method<lexicon_synonyms>()
        .method<lexicon_antonyms>()
        .method<lexicon_hypernyms>()
        .method<lexicon_hyponyms>()
        .method<lexicon_inflections>()
        .method<lexicon_collocations>()
        .method<lexicon_related>()
        .method<lexicon_get_senses>()
        .method<lexicon_add_entry>()
        .method<lexicon_add_entries>()
        .method<lexicon_expand_query>()
        .method<lexicon_expand_query_sense_aware>()
        .method<lexicon_to_fst_set>()
        .method<lexicon_save>()
        .static_method<lexicon_load>()
        .static_method<lexicon_default_embedded>()
        .method<vesk::py::GetState<Lexicon>>()
        .method<vesk::py::SetState<Lexicon>>()
        .len<[](const Lexicon& s) { return s.size(); }>()
        .contains<[](const Lexicon& s, vesk::py::WordKey w) { return s.contains(w.s); }>();
}
