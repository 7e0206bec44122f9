"""The road of a call, seen through real members: argument parsing texts,
conversion texts with their notes, borrow conflicts."""


import gc
import sys

import numpy as np
import pytest
from outcomes import borrow_conflict, raised

from vesk_nlp_core import algorithms, characters, matching, segmentation, token_properties


PARSING = [
    (lambda: characters.is_letter(), "is_letter() missing 1 required positional argument: 'ch'"),
    (lambda: characters.is_letter("a", "b"), "is_letter() takes 1 positional arguments but 2 were given"),
    (lambda: characters.is_letter(ch="a", x=1), "is_letter() got an unexpected keyword argument 'x'"),
    (lambda: characters.is_letter(**{"c\x00h": "a"}), "is_letter() got an unexpected keyword argument 'c\x00h'"),
    (lambda: characters.is_letter("a", ch="b"), "is_letter() got multiple values for argument 'ch'"),
    # As many positional arguments as parameters, some of them keyword-only.
    (lambda: algorithms.most_similar("a", ["a"], "levenshtein", 1, 2, False, 0.1, None),
     "most_similar() takes from 2 to 4 positional arguments but 8 were given"),
    (lambda: matching.FstSet(), "FstSet.__new__() missing 1 required positional argument: 'keys'"),
    (lambda: matching.FstSet([], []), "FstSet.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: matching.FstSet(["a"]).contains(), "FstSet.contains() missing 1 required positional argument: 'key'"),
    (lambda: matching.FstSet(["a"]).contains("a", key="b"), "FstSet.contains() got multiple values for argument 'key'"),
    # Keywords alone, with a required parameter left out or one too many.
    (lambda: segmentation.py_parse_enumerator(lexicon="italian_legal"),
     "py_parse_enumerator() missing 1 required positional argument: 'line'"),
    (lambda: segmentation.py_parse_enumerator("1.", lexicon=None, custom_lexicon=None, line="2."),
     "py_parse_enumerator() got multiple values for argument 'line'"),
    (lambda: segmentation.py_parse_enumerator(line="1.", lexicon=None, custom_lexicon=None, x=1),
     "py_parse_enumerator() got an unexpected keyword argument 'x'"),
]


@pytest.mark.parametrize("call,message", PARSING)
def test_argument_parsing_errors(call, message):
    assert raised(call) == (TypeError, message, [])


CONVERSION = [
    (lambda: characters.is_letter(5), TypeError, "'int' object is not an instance of 'str'", "ch"),
    (lambda: characters.is_letter(None), TypeError, "'None' is not an instance of 'str'", "ch"),
    (lambda: characters.is_letter(b"a"), TypeError, "'bytes' object is not an instance of 'str'", "ch"),
    (lambda: token_properties.classify_tokens("abc"), TypeError, "Can't extract `str` to `Vec`", "tokens"),
    (lambda: token_properties.classify_tokens(5), TypeError, "'int' object is not an instance of 'Sequence'", "tokens"),
    (lambda: token_properties.classify_tokens({"a"}), TypeError, "'set' object is not an instance of 'Sequence'",
     "tokens"),
    (lambda: token_properties.classify_tokens(["a", 1]), TypeError, "'int' object is not an instance of 'str'",
     "tokens"),
    (lambda: matching.FstMap([("a", 1, 2)]), ValueError, "expected tuple of length 2, but got tuple of length 3",
     "entries"),
    (lambda: matching.FstMap([["a", 1]]), TypeError, "'list' object is not an instance of 'tuple'", "entries"),
    (lambda: matching.FstMap([("a", -1)]), OverflowError, None, "entries"),
    (lambda: matching.FstSet(["a"]).save(b"/tmp/x"), TypeError, "'bytes' object is not an instance of 'str'", "path"),
]


@pytest.mark.parametrize("call,kind,message,param", CONVERSION)
def test_conversion_errors_name_the_argument(call, kind, message, param):
    etype, text, notes = raised(call)
    assert etype is kind
    if message is not None:
        assert text == message
    assert notes == [f"while processing '{param}'"]


def test_keywords_interned_or_built_at_run_time_fill_the_same_slots():
    # Keywords written in code are the interned parameter names; names built
    # at run time are equal strings but other objects, read by comparing text.
    def built(name):
        return "".join(list(name))

    parse = segmentation.py_parse_enumerator
    for line in ("Articolo 5. Oggetto", "Section 5", "(iv) x", ""):
        want = repr(parse(line, lexicon="italian_legal"))
        assert repr(parse(**{built("line"): line, built("lexicon"): "italian_legal"})) == want
        assert repr(parse(line=line, lexicon="italian_legal")) == want
        assert repr(parse(lexicon="italian_legal", line=line)) == want
        assert repr(parse(line, **{built("lexicon"): "italian_legal"})) == want
    fst = matching.FstSet(["a", "b"])
    assert [fst.contains(key=k) for k in "abc"] == [fst.contains(**{built("key"): k}) for k in "abc"] == [
        True, True, False]


@pytest.mark.parametrize("text", ["\ud800", "a\udfff"], ids=["alone", "after a letter"])
def test_lone_surrogates_raise_the_interpreters_encode_error(text):
    # The whole string is read, not only the character that is looked at.
    etype, _, notes = raised(characters.is_letter, text)
    assert etype is UnicodeEncodeError
    assert notes == ["while processing 'ch'"]


def test_tuples_ranges_and_user_sequences_are_lists():
    assert [d["is_letter_word"] for d in token_properties.classify_tokens(("ab", "1"))] == [True, False]

    class Seq:
        """A sequence whose __len__ lies: it must only hint a reservation."""

        def __len__(self):
            return 2**62

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError
            return ["ab", "C"][i]

    assert len(token_properties.classify_tokens(Seq())) == 2

    class BrokenLen(Seq):
        def __len__(self):
            raise RuntimeError("no length")

    assert len(token_properties.classify_tokens(BrokenLen())) == 2


def test_items_failing_mid_iteration_end_the_call():
    class Failing:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            if i == 1:
                raise KeyError("boom")
            return "a"

    etype, _, notes = raised(token_properties.classify_tokens, Failing())
    assert etype is KeyError
    assert notes == ["while processing 'tokens'"]


class _StrSub(str):
    pass


def _fresh_keys(n):
    # New objects, never interned: ASCII and not, one of a str subclass.
    keys = [f"w{i}" + ("\u00e9" if i % 3 == 0 else "") for i in range(n)]
    if n:
        keys[n // 2] = _StrSub(keys[n // 2])
    return keys


# A list of str is read in place: each item is held from its visit to the end
# of the call and released after it, whether the call succeeds or fails on an
# item (first, last, after the read-ahead distance).
@pytest.mark.parametrize("n", [0, 1, 7, 8, 9, 33])
@pytest.mark.parametrize("bad, where", [(None, None), (5, 0), (5, -1), ("\ud800", 9), ("b\udfff", -1)],
                         ids=["ok", "int first", "int last", "surrogate inside", "surrogate last"])
def test_list_items_are_held_for_the_call_and_released_after(n, bad, where):
    keys = _fresh_keys(n)
    if bad is not None:
        keys.insert(min(where, n) if where >= 0 else n, bad)
    before = [sys.getrefcount(k) for k in keys]
    if bad is None:
        assert matching.FstSet(keys).prefix_search("") == sorted(set(keys))
    else:
        etype, _, notes = raised(matching.FstSet, keys)
        assert etype is (TypeError if bad == 5 else UnicodeEncodeError)
        assert notes == ["while processing 'keys'"]
    gc.collect()  # an encode error holds its string until its traceback goes
    assert [sys.getrefcount(k) for k in keys] == before


def test_numpy_scalars_convert_through_their_protocols():
    s = matching.FstSet(["a", "bb"])
    assert s.prefix_search(np.str_("b")) == ["bb"]


def test_attributes_are_read_only_and_instances_have_no_dict():
    s = matching.FstSet(["a"])
    with pytest.raises(AttributeError):
        s.anything = 1
    with pytest.raises(TypeError):
        type("Sub", (matching.FstSet,), {})


def test_a_mutation_during_a_long_read_fails_at_once_and_readers_share():
    """While one thread searches with the GIL released (a shared borrow), another
    thread's __setstate__ (an exclusive borrow) fails at once instead of waiting;
    other readers go on."""
    words = [f"w{i:06d}x{i % 97:02d}" for i in range(200_000)]
    fst = matching.FstSet(words)
    state = fst.__getstate__()
    seen = borrow_conflict(lambda: fst.fuzzy_search("w123456x12", 3), lambda: fst.__setstate__(state),
                           beside=lambda: fst.contains("w000001x01"), pause=0.01)
    assert seen == "Already borrowed"
    fst.__setstate__(state)  # free again once the reader is done
    assert len(fst) == len(words)


@pytest.mark.parametrize("flag", [True, np.bool_(True), np.True_])
def test_bool_parameters_take_bools_and_numpy_bools(flag):
    m = matching.MultiPatternMatcher(["ab"], case_insensitive=flag)
    assert m.count("xABx") == 1


@pytest.mark.parametrize("flag", [1, 0, "yes", None, 1.0, np.int64(1)])
def test_bool_parameters_refuse_everything_else(flag):
    etype, text, notes = raised(matching.MultiPatternMatcher, ["ab"], case_insensitive=flag)
    assert etype is TypeError
    shown = "None" if flag is None else type(flag).__qualname__
    prefix = "'None' is not" if flag is None else f"'{shown}' object is not"
    assert text == f"{prefix} an instance of 'bool'"
    assert notes == ["while processing 'case_insensitive'"]


@pytest.mark.parametrize("value", [-1, 2**32])
def test_u32_parameters_range(value):
    etype, text, notes = raised(matching.FstSet(["a"]).fuzzy_search, "a", value)
    assert (etype, text, notes) == (OverflowError, "out of range integral type conversion attempted",
                                    ["while processing 'max_distance'"])


def _pickled_object(name):
    from vesk_nlp_core import hashing, lexicon, segmentation, structures

    if name == "SpanIndex":
        return structures.SpanIndex.from_tuples([(i % 4, i, i + 5, None) for i in range(20000)])
    if name == "InvertedIndex":
        index = structures.InvertedIndex()
        for doc_id in range(3000):
            index.add_document(doc_id, [f"t{doc_id % 97}", f"u{doc_id % 13}", "common"])
        return index
    if name == "MinHashIndex":
        index = hashing.MinHashIndex(bands=4, rows=2)
        hasher = hashing.MinHasher(num_perm=8, seed=3)
        for i in range(3000):
            index.insert(i, hasher.hash_set([f"w{i}", f"w{i % 7}"]))
        return index
    if name == "Lexicon":
        lex = lexicon.Lexicon()
        lex.add_entries([{"word": f"w{i}", "all_synonyms": [f"s{i}", f"s{i + 1}"]} for i in range(3000)])
        return lex
    if name == "FrequencyVocabulary":
        vocab = structures.FrequencyVocabulary()
        for i in range(20000):
            vocab.insert(f"term{i}")
        return vocab
    return segmentation.PunktTokenizer()


@pytest.mark.parametrize("name", ["SpanIndex", "InvertedIndex", "MinHashIndex", "Lexicon", "FrequencyVocabulary",
                                  "PunktTokenizer"])
def test_pickling_keeps_the_interpreter_lock(name):
    # Another thread waits for __getstate__ and __setstate__ instead of meeting
    # their borrows: a reader never sees "Already mutably borrowed".
    import threading

    obj = _pickled_object(name)
    state = obj.__getstate__()
    stop = threading.Event()

    def writer():
        while not stop.is_set():
            obj.__setstate__(state)
            obj.__getstate__()

    t = threading.Thread(target=writer)
    t.start()
    conflicts = 0
    try:
        for _ in range(3000):
            try:
                repr(obj.__getstate__()[:1])
            except RuntimeError:
                conflicts += 1
    finally:
        stop.set()
        t.join()
    assert conflicts == 0
