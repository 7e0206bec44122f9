"""Lexicon: the data model and its queries, entries from dicts, query
expansion and the FST export."""
import threading

import pytest

from outcomes import borrow_conflict, outcome, raised
from vesk_nlp_core import lexicon
from vesk_nlp_core.lexicon import Lexicon
from vesk_nlp_core.matching import FstSet

BANK = {
    "word": "bank",
    "senses": [
        {"part_of_speech": "noun", "sense_index": 0, "definition": "sloping land beside water",
         "synonyms": ["shore"], "hypernyms": ["slope"], "hyponyms": ["riverbank"]},
        {"part_of_speech": "noun", "sense_index": 1, "synonyms": ["depository"], "antonyms": [],
         "hypernyms": ["institution"]},
        {"part_of_speech": "verb", "sense_index": 0, "synonyms": ["deposit"], "antonyms": ["withdraw"]},
        {"part_of_speech": "noun", "sense_index": 1, "synonyms": ["second match is never used"]},
    ],
    "edges": [
        {"relationship_type": "collocation", "target": "bank account", "source_pos": "noun", "sense_index": 1},
        {"relationship_type": "collocation", "target": "river bank", "source_pos": "noun", "sense_index": 0},
        {"relationship_type": "derivation_noun", "target": "banker", "source_pos": "noun", "sense_index": 1},
        {"relationship_type": "cognate", "target": "banca"},
        {"relationship_type": "cognate", "target": "banque", "source_pos": "noun", "sense_index": 1},
        {"relationship_type": "Cognate", "target": "banca"},
        {"relationship_type": "synonyms", "target": "unnamed relation"},
        {"target": "no relation at all"},
    ],
    "all_synonyms": ["shore", "depository", "deposit", "shore"],
    "all_antonyms": ["withdraw"],
    "all_hypernyms": ["slope", "institution"],
    "all_hyponyms": ["riverbank"],
    "all_inflections": ["banks", "banked", "Banking"],
    "all_derivations": ["banker", "banking"],
    "all_collocations": ["bank account", "river bank", "bank holiday"],
}


def small():
    lex = Lexicon()
    lex.add_entries([
        BANK,
        {"word": "Bank", "all_synonyms": ["capitalised headword"]},
        {"word": "shore", "all_synonyms": ["coast", "bank"], "all_inflections": ["shores"]},
        {"word": "coast", "all_synonyms": ["seaside"], "all_hypernyms": ["land"]},
        {"word": "seaside", "all_synonyms": ["coast"]},
    ])
    return lex


def test_registered_with_its_docstrings():
    assert lexicon.__all__ == ["Lexicon"]
    assert Lexicon.__doc__.startswith("Semantic knowledge graph for query expansion.")
    assert Lexicon.contains.__text_signature__ == "($self, word)" and not Lexicon.contains.__doc__
    assert Lexicon.related.__text_signature__ == "($self, word, relation, pos=None, sense_index=None)"
    assert Lexicon.expand_query.__text_signature__ == "($self, terms, relations, max_depth=1)"
    assert Lexicon.synonyms.__doc__ == "Get synonyms (all senses)."


# ------------------------------------------------------------------ queries

def test_empty_lexicon_answers_nothing():
    lex = Lexicon()
    assert len(lex) == 0
    assert "bank" not in lex and not lex.contains("bank")
    for name in ("synonyms", "antonyms", "hypernyms", "hyponyms", "inflections", "collocations", "get_senses"):
        assert getattr(lex, name)("bank") == []
    assert lex.related("bank", "cognate", "noun", 0) == []


QUERIES = [
    # the six fixed queries: the aggregated lists as stored, repeats kept
    (("synonyms", "bank"), ["shore", "depository", "deposit", "shore"]),
    (("antonyms", "bank"), ["withdraw"]),
    (("hypernyms", "bank"), ["slope", "institution"]),
    (("hyponyms", "bank"), ["riverbank"]),
    (("inflections", "bank"), ["banks", "banked", "Banking"]),
    (("collocations", "bank"), ["bank account", "river bank", "bank holiday"]),
    # keys are exact bytes
    (("synonyms", "Bank"), ["capitalised headword"]),
    (("synonyms", "BANK"), []),
    (("synonyms", "bank "), []),
    # relation names are lowered in full; anything else is the unknown code
    (("related", "bank", "SYNONYM"), ["shore", "depository", "deposit", "shore"]),
    (("related", "bank", "Inflection"), ["banks", "banked", "Banking"]),
    (("related", "bank", "\u0130NFLECTION"), ["unnamed relation", "no relation at all"]),
    (("related", "bank", "synonyms"), ["unnamed relation", "no relation at all"]),
    (("related", "bank", ""), ["unnamed relation", "no relation at all"]),
    (("related", "bank", " synonym"), ["unnamed relation", "no relation at all"]),
    (("related", "shore", "whatever"), []),
    # the four derivation names share one list
    (("related", "bank", "derivation_noun"), ["banker", "banking"]),
    (("related", "bank", "derivation_verb"), ["banker", "banking"]),
    (("related", "bank", "derivation_adjective"), ["banker", "banking"]),
    (("related", "bank", "derivation_adverb"), ["banker", "banking"]),
    # edge kinds without a list: every edge of the kind, in stored order
    (("related", "bank", "cognate"), ["banca", "banque", "banca"]),
    (("related", "bank", "etymology_parent"), []),
    # one filter alone is no filter
    (("related", "bank", "synonym", "noun"), ["shore", "depository", "deposit", "shore"]),
    (("related", "bank", "synonym", None, 0), ["shore", "depository", "deposit", "shore"]),
    # both filters and a matching sense: the first such sense's lists
    (("related", "bank", "synonym", "noun", 1), ["depository"]),
    (("related", "bank", "hypernym", "noun", 0), ["slope"]),
    (("related", "bank", "antonym", "noun", 1), []),
    (("related", "bank", "antonym", "verb", 0), ["withdraw"]),
    # ... or the sense's edges of the kind, with no fall-back
    (("related", "bank", "collocation", "noun", 1), ["bank account"]),
    (("related", "bank", "collocation", "verb", 0), []),
    (("related", "bank", "derivation_noun", "noun", 1), ["banker"]),
    (("related", "bank", "derivation_verb", "noun", 1), []),
    (("related", "bank", "cognate", "noun", 1), ["banque"]),
    (("related", "bank", "cognate", "noun", 0), []),
    # no matching sense (pos compared exactly): the aggregated list
    (("related", "bank", "synonym", "Noun", 1), ["shore", "depository", "deposit", "shore"]),
    (("related", "bank", "synonym", "noun", 7), ["shore", "depository", "deposit", "shore"]),
    (("related", "bank", "collocation", "adjective", 0), ["bank account", "river bank", "bank holiday"]),
    (("related", "shore", "synonym", "noun", 0), ["coast", "bank"]),
]


@pytest.mark.parametrize("call, expected", QUERIES)
def test_relation_queries(call, expected):
    lex = small()
    name, *args = call
    assert getattr(lex, name)(*args) == expected


def test_keywords_and_membership():
    lex = small()
    assert len(lex) == 5
    assert "bank" in lex and "Bank" in lex and "banks" not in lex
    assert lex.contains(word="shore") and not lex.contains("")
    assert lex.related(word="bank", relation="synonym", pos="noun", sense_index=0) == ["shore"]


def test_get_senses():
    lex = small()
    senses = lex.get_senses("bank")
    assert [list(d) for d in senses] == [["part_of_speech", "sense_index", "definition", "synonyms", "antonyms",
                                          "hypernyms", "hyponyms"]] * 4
    assert senses[0] == {"part_of_speech": "noun", "sense_index": 0, "definition": "sloping land beside water",
                         "synonyms": ["shore"], "antonyms": [], "hypernyms": ["slope"], "hyponyms": ["riverbank"]}
    assert [(s["part_of_speech"], s["sense_index"]) for s in senses] == [
        ("noun", 0), ("noun", 1), ("verb", 0), ("noun", 1)]
    assert lex.get_senses("shore") == [] and lex.get_senses("nothing") == []
    # results are copies
    senses[0]["synonyms"].append("x")
    assert lex.get_senses("bank")[0]["synonyms"] == ["shore"]


ARGUMENT_ERRORS = [
    (lambda lex: 3 in lex, TypeError, "word"),
    (lambda lex: lex.contains(None), TypeError, "word"),
    (lambda lex: lex.synonyms(b"bank"), TypeError, "word"),
    (lambda lex: lex.related("bank", 2), TypeError, "relation"),
    (lambda lex: lex.related("bank", "synonym", 1, 0), TypeError, "pos"),
    (lambda lex: lex.related("bank", "synonym", "noun", -1), OverflowError, "sense_index"),
    (lambda lex: lex.related("bank", "synonym", "noun", 2**32), OverflowError, "sense_index"),
    (lambda lex: lex.related("bank", "synonym", "noun", "0"), TypeError, "sense_index"),
]


@pytest.mark.parametrize("call, exc, name", ARGUMENT_ERRORS)
def test_argument_errors_name_the_argument(call, exc, name):
    kind, _, notes = raised(call, small())
    assert kind is exc and notes == [f"while processing '{name}'"]


# ------------------------------------------------------------ entries from dicts

def test_a_word_alone_makes_an_empty_entry_and_a_new_dict_replaces_it_whole():
    lex = Lexicon()
    assert lex.add_entry({"word": "tree", "extra key": 1}) is None
    assert len(lex) == 1 and lex.get_senses("tree") == [] and lex.related("tree", "cognate") == []
    lex.add_entry(BANK)
    lex.add_entry({"word": "bank", "all_hypernyms": ("edge",)})
    assert lex.synonyms("bank") == [] and lex.hypernyms("bank") == ["edge"] and lex.get_senses("bank") == []
    assert len(lex) == 2


def test_edges_take_lenient_optional_fields():
    lex = Lexicon()
    lex.add_entry({"word": "w", "senses": [{"part_of_speech": "noun", "sense_index": 0}], "edges": [
        {"relationship_type": "collocation", "target": "a", "source_pos": None, "sense_index": None},
        {"relationship_type": "collocation", "target": "b", "source_pos": 5, "sense_index": -1},
        {"relationship_type": "collocation", "target": "c", "source_pos": "noun", "sense_index": 2**32},
        {"relationship_type": "collocation", "target": "d", "source_pos": "noun", "sense_index": "0"},
        {"relationship_type": "collocation", "target": "e", "source_pos": "noun", "sense_index": 0},
        {"relationship_type": "collocation"},
    ]})
    # only the edge with both fields present belongs to the sense
    assert lex.related("w", "collocation", "noun", 0) == ["e"]
    # the aggregated list, not the edges, answers without a sense
    assert lex.collocations("w") == []
    state = lex.__getstate__()
    assert state.count(b"\x04\x01a\x00\x00") == 1  # code 4, target "a", both absent
    assert b"\x04\x00\x00\x00" in state  # the edge without target: empty string, both absent


class ShadowDict(dict):
    def __getitem__(self, key):
        raise AssertionError("item access of a dict subclass is not used")

    def get(self, key, default=None):
        raise AssertionError("item access of a dict subclass is not used")


class ShadowList(list):
    pass


def test_dict_and_list_subclasses_are_read_as_plain_dicts_and_lists():
    lex = Lexicon()
    lex.add_entry(ShadowDict(word="w", senses=ShadowList([ShadowDict(part_of_speech="noun", synonyms=["s"])])))
    assert lex.get_senses("w")[0]["synonyms"] == ["s"]
    lex.add_entries(ShadowList([ShadowDict(word="v")]))
    assert "v" in lex


ENTRY_ERRORS = [
    ({}, KeyError, "\"missing 'word'\""),
    ({"senses": 1}, KeyError, "\"missing 'word'\""),
    ({"word": None}, TypeError, "'None' is not an instance of 'str'"),
    ({"word": "w", "senses": ({"part_of_speech": "noun"},)}, TypeError, None),
    ({"word": "w", "senses": None}, TypeError, None),
    ({"word": "w", "senses": ["noun"]}, TypeError, None),
    ({"word": "w", "edges": {"target": "x"}}, TypeError, None),
    ({"word": "w", "edges": [None]}, TypeError, None),
    ({"word": "w", "all_synonyms": "abc"}, TypeError, "Can't extract `str` to `Vec`"),
    ({"word": "w", "all_collocations": None}, TypeError, None),
    ({"word": "w", "all_derivations": ["a", 1]}, TypeError, None),
    ({"word": "w", "senses": [{"part_of_speech": None}]}, TypeError, None),
    ({"word": "w", "senses": [{"sense_index": None}]}, TypeError, None),
    ({"word": "w", "senses": [{"sense_index": -1}]}, OverflowError, None),
    ({"word": "w", "senses": [{"sense_index": 2**32}]}, OverflowError, None),
    ({"word": "w", "senses": [{"definition": 3}]}, TypeError, None),
    ({"word": "w", "senses": [{"hyponyms": "x"}]}, TypeError, "Can't extract `str` to `Vec`"),
    ({"word": "w", "edges": [{"relationship_type": None}]}, TypeError, None),
    ({"word": "w", "edges": [{"target": 1}]}, TypeError, None),
    # the first failure in key order wins
    ({"word": "w", "senses": [{"sense_index": -1, "part_of_speech": 1}]}, TypeError, None),
    ({"word": "w", "all_hyponyms": 1, "senses": [{"sense_index": -1}]}, OverflowError, None),
    ({"word": "w", "all_synonyms": "s", "all_antonyms": 1}, TypeError, "Can't extract `str` to `Vec`"),
]


@pytest.mark.parametrize("entry, exc, text", ENTRY_ERRORS)
def test_entry_errors_change_nothing(entry, exc, text):
    lex = small()
    before = lex.__getstate__()
    kind, message, _ = raised(lex.add_entry, entry)
    assert kind is exc
    if text is not None:
        assert message == text
    kind2, message2, _ = raised(lex.add_entries, [{"word": "first"}, entry])
    assert (kind2, message2) == (kind, message)
    assert len(lex) == 5 and "first" not in lex and lex.__getstate__() == before


def test_add_entries():
    lex = Lexicon()
    assert lex.add_entries([]) is None and len(lex) == 0
    lex.add_entries([{"word": "a", "all_synonyms": ["1"]}, {"word": "b"}, {"word": "a", "all_synonyms": ["2"]}])
    assert len(lex) == 2 and lex.synonyms("a") == ["2"]
    # all or nothing: the third item fails, the first two are not added
    assert raised(lex.add_entries, [{"word": "x"}, {"word": "y"}, {"all_synonyms": []}])[:2] == (
        KeyError, "\"missing 'word'\"")
    assert "x" not in lex and len(lex) == 2


@pytest.mark.parametrize("call, name", [
    (lambda lex: lex.add_entry([("word", "w")]), "entry"),
    (lambda lex: lex.add_entries(({"word": "w"},)), "entries"),
    (lambda lex: lex.add_entries({"word": "w"}), "entries"),
])
def test_containers_of_the_wrong_type(call, name):
    kind, _, notes = raised(call, Lexicon())
    assert kind is TypeError and notes == [f"while processing '{name}'"]
    assert raised(Lexicon().add_entries, [{"word": "w"}, "w"])[0] is TypeError


def test_mutations_wait_for_no_reader():
    lex = Lexicon()
    lex.add_entries([{"word": f"w{i}", "all_synonyms": [f"w{i + 1}"]} for i in range(2000)])
    # an expansion holds a shared borrow with the GIL released
    text = borrow_conflict(lambda: lex.expand_query(["w0"], ["synonym"], max_depth=2000),
                           lambda: lex.add_entry({"word": "x"}))
    assert text == "Already borrowed"


# ------------------------------------------------------------------ expansion

def chain():
    lex = Lexicon()
    lex.add_entries([
        {"word": "a", "all_synonyms": ["b"], "all_hypernyms": ["h"], "all_derivations": ["d"],
         "edges": [{"relationship_type": "etymology_parent", "target": "root"}]},
        {"word": "b", "all_synonyms": ["c", "a"]},
        {"word": "c", "all_synonyms": ["b", "e"]},
        {"word": "e", "all_synonyms": ["f"]},
        {"word": "h", "all_synonyms": ["h2"], "all_hypernyms": ["top"]},
        {"word": "root", "all_synonyms": ["radix"]},
    ])
    return lex


EXPANSIONS = [
    ((["a"], ["synonym"]), ["a", "b"]),
    ((["a"], ["synonym"], 2), ["a", "b", "c"]),
    ((["a"], ["synonym"], 3), ["a", "b", "c", "e"]),
    ((["a"], ["synonym"], 100), ["a", "b", "c", "e", "f"]),
    ((["a"], ["synonym"], 0), ["a"]),
    ((["a", "b", "a"], []), ["a", "b"]),
    (([], ["synonym"], 5), []),
    # relation order, then each term's list order; a term reached twice is kept once
    ((["a"], ["hypernym", "synonym"], 2), ["a", "h", "b", "top", "h2", "c"]),
    ((["a", "c"], ["synonym"]), ["a", "c", "b", "e"]),
    ((["a", "a"], ["synonym", "synonym"]), ["a", "b"]),
    # the four derivation names read one list; unknown names read code-12 edges
    ((["a"], ["derivation_verb"]), ["a", "d"]),
    ((["a"], ["DERIVATION_ADVERB", "derivation_noun"]), ["a", "d"]),
    ((["a"], ["etymology_parent"], 2), ["a", "root"]),
    ((["a"], ["etymology_parent", "synonym"], 2), ["a", "root", "b", "radix", "c"]),
    ((["a"], ["no such relation"], 3), ["a"]),
    # case-sensitive, and unknown terms stay
    ((["A", "zzz"], ["synonym"], 3), ["A", "zzz"]),
]


@pytest.mark.parametrize("args, expected", EXPANSIONS)
def test_expand_query(args, expected):
    # the order is the order in which strings were first reached
    assert chain().expand_query(*args) == expected


def test_expand_query_sense_aware():
    lex = small()
    expand = lex.expand_query_sense_aware
    assert expand([("bank", "noun", 1)], ["synonym"]) == ["bank", "depository"]
    assert expand([("bank", "noun", None)], ["synonym"]) == ["bank", "shore", "depository", "deposit"]
    assert expand([("bank", None, 1)], ["synonym"]) == ["bank", "shore", "depository", "deposit"]
    assert expand([("bank", "noun", 9)], ["synonym"]) == ["bank", "shore", "depository", "deposit"]
    assert expand([("bank", "noun", 1)], ["collocation", "hypernym"]) == ["bank", "bank account", "institution"]
    # one hop only, words kept, an empty relation list keeps only the words
    assert expand([("shore", None, None), ("nothing", "noun", 0)], ["synonym"]) == [
        "shore", "coast", "bank", "nothing"]
    assert expand([("bank", "noun", 0), ("bank", "noun", 0)], []) == ["bank"]
    assert expand([], ["synonym"]) == []


@pytest.mark.parametrize("call, exc, text", [
    (lambda lex: lex.expand_query("bank", ["synonym"]), TypeError, "Can't extract `str` to `Vec`"),
    (lambda lex: lex.expand_query(["bank"], "synonym"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda lex: lex.expand_query(["bank"], ["synonym"], -1), OverflowError, None),
    (lambda lex: lex.expand_query([1], ["synonym"]), TypeError, None),
    (lambda lex: lex.expand_query_sense_aware([("bank", "noun")], ["synonym"]), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
    (lambda lex: lex.expand_query_sense_aware([["bank", None, None]], ["synonym"]), TypeError, None),
    (lambda lex: lex.expand_query_sense_aware([("bank", None, -1)], ["synonym"]), OverflowError, None),
    (lambda lex: lex.expand_query_sense_aware([("bank", 0, None)], ["synonym"]), TypeError, None),
])
def test_expansion_argument_errors(call, exc, text):
    kind, message, notes = raised(call, small())
    assert kind is exc and len(notes) == 1
    if text is not None:
        assert message == text


# ------------------------------------------------------------------ FST export

def test_fst_export_is_the_lowered_headwords():
    lex = small()
    lex.add_entries([{"word": "ΣΟΦΟΣ"}, {"word": "İstanbul", "all_inflections": ["BANKS", "Coast"]}])
    with_inflections = lex.to_fst_set()
    assert isinstance(with_inflections, FstSet)
    heads = ["bank", "shore", "coast", "seaside", "σοφος", "i̇stanbul"]
    inflections = ["banks", "banked", "banking", "shores"]
    assert with_inflections.prefix_search("") == sorted(set(heads + inflections), key=lambda s: s.encode())
    assert "σοφος" in with_inflections and "ΣΟΦΟΣ" not in with_inflections
    without = lex.to_fst_set(include_inflections=False)
    assert without.prefix_search("") == sorted(set(heads), key=lambda s: s.encode())
    assert len(without) == 6
    assert len(Lexicon().to_fst_set()) == 0
    kind, _, notes = raised(lex.to_fst_set, 1)
    assert kind is TypeError and notes == ["while processing 'include_inflections'"]


def test_exports_and_results_share_nothing_with_the_lexicon():
    lex = small()
    export = lex.to_fst_set()
    result = lex.synonyms("bank")
    result.append("changed")
    lex.add_entry({"word": "new"})
    assert "new" not in export and lex.synonyms("bank") == ["shore", "depository", "deposit", "shore"]


def test_queries_from_many_threads():
    lex = chain()
    out = []
    threads = [threading.Thread(target=lambda: out.append(outcome(lex.expand_query, ["a"], ["synonym"], 9)))
               for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert out == [["a", "b", "c", "e", "f"]] * 8
