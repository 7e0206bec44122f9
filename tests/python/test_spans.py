"""The value classes of submodule `spans`."""

import copy
import gc
import math
import os
import pickle
import struct
import subprocess
import sys

import pytest

from vesk_nlp_core._native import spans
from vesk_nlp_core._native.spans import (
    PyFstSearchResult,
    PyMatchSpan,
    PyPatternMatchSpan,
    PyPostingEntry,
    PyRegexMatchSpan,
    PyScoredDoc,
    PySegmentHit,
    PyTokenSpan,
)

ALL = [PyMatchSpan, PyTokenSpan, PyScoredDoc, PySegmentHit, PyPostingEntry, PyRegexMatchSpan,
       PyFstSearchResult, PyPatternMatchSpan]

# One sample per class, with the field names in declaration order.
SAMPLES = [
    (PyMatchSpan, ("text", "start", "end"), ("héllo", 1, 6)),
    (PyTokenSpan, ("text", "start", "end"), ("tok", 0, 3)),
    (PyScoredDoc, ("doc_id", "score"), (7, 0.25)),
    (PySegmentHit, ("text", "start", "end", "score"), ("A line.", 4, 11, 1.5)),
    (PyPostingEntry, ("doc_id", "term_freq"), (3, 9)),
    (PyRegexMatchSpan, ("text", "start", "end", "groups"), ("ab", 2, 4, ["ab", None, "b"])),
    (PyFstSearchResult, ("key", "distance"), ("kitten", 2)),
    (PyPatternMatchSpan, ("text", "start", "end", "pattern_index"), ("he", 0, 2, 5)),
]


def test_registration_order_and_module():
    assert spans.__all__ == ["PyTokenSpan", "PyMatchSpan", "PyPatternMatchSpan", "PyRegexMatchSpan",
                             "PyFstSearchResult", "PyScoredDoc", "PyPostingEntry", "PySegmentHit"]
    for cls in ALL:
        assert cls.__module__ == "vesk_nlp_core._native.spans"


@pytest.mark.parametrize("cls,names,values", SAMPLES, ids=lambda x: getattr(x, "__name__", None))
def test_construct_positionally_or_by_keyword(cls, names, values):
    a = cls(*values)
    b = cls(**dict(zip(names, values)))
    assert a == b
    for name, value in zip(names, values):
        assert getattr(a, name) == value
    assert a.__getnewargs__() == tuple(values)
    # Every argument is required.
    with pytest.raises(TypeError, match=rf"missing 1 required positional argument: '{names[-1]}'"):
        cls(*values[:-1])
    # Frozen: no setters, no instance dict, no subclassing.
    with pytest.raises(AttributeError):
        setattr(a, names[0], values[0])
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls,names,values", SAMPLES, ids=lambda x: getattr(x, "__name__", None))
def test_pickle_and_copy_round_trip(cls, names, values):
    a = cls(*values)
    # Protocols 0 and 1 cannot use __getnewargs__; 2 and up rebuild through __new__.
    for proto in range(2, pickle.HIGHEST_PROTOCOL + 1):
        b = pickle.loads(pickle.dumps(a, protocol=proto))
        assert type(b) is cls and b == a
    assert copy.copy(a) == a and copy.deepcopy(a) == a


def test_docstrings():
    assert PyMatchSpan.__text_signature__ == "(text, start, end)"
    assert PyMatchSpan.__doc__.startswith("A substring or pattern match with character offsets.")
    assert PySegmentHit.__doc__.startswith("A sentence/paragraph/line search hit")
    assert PyPatternMatchSpan.__doc__.startswith("A multi-pattern (Aho-Corasick) match with pattern index.")
    assert PyMatchSpan.__getnewargs__.__text_signature__ == "($self)"


@pytest.mark.parametrize(
    "call,exc,message,note",
    [
        (lambda: PyMatchSpan("a", -1, 2), OverflowError, None, "start"),
        (lambda: PyMatchSpan("a", 0, 2**64), OverflowError, None, "end"),
        (lambda: PyPatternMatchSpan("a", 0, 1, -5), OverflowError, None, "pattern_index"),
        (lambda: PyScoredDoc(2**32, 1.0), OverflowError, "out of range integral type conversion attempted", "doc_id"),
        (lambda: PyPostingEntry(1, -1), OverflowError, "out of range integral type conversion attempted", "term_freq"),
        (lambda: PyFstSearchResult("k", 2**32), OverflowError, "out of range integral type conversion attempted",
         "distance"),
        (lambda: PyScoredDoc(1, "0.5"), TypeError, None, "score"),
        (lambda: PyMatchSpan(b"a", 0, 1), TypeError, "'bytes' object is not an instance of 'str'", "text"),
        (lambda: PyFstSearchResult(None, 1), TypeError, "'None' is not an instance of 'str'", "key"),
        (lambda: PyRegexMatchSpan("a", 0, 1, "ab"), TypeError, "Can't extract `str` to `Vec`", "groups"),
        (lambda: PyRegexMatchSpan("a", 0, 1, 5), TypeError, "'int' object is not an instance of 'Sequence'",
         "groups"),
        (lambda: PyRegexMatchSpan("a", 0, 1, {"a": 1}), TypeError, "is not an instance of 'Sequence'", "groups"),
        (lambda: PyRegexMatchSpan("a", 0, 1, ["a", 1]), TypeError, None, "groups"),
    ],
)
def test_constructor_conversion_errors(call, exc, message, note):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert message in str(info.value)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_argument_forms():
    # Integers through __index__, floats through __float__ or __index__, groups from any sequence.
    class Idx:
        def __index__(self):
            return 4

    class Flt:
        def __float__(self):
            return 0.5

    assert PyMatchSpan("a", Idx(), Idx()).start == 4
    assert PyScoredDoc(1, Flt()).score == 0.5
    assert PyScoredDoc(1, 3).score == 3.0
    assert PyScoredDoc(1, Idx()).score == 4.0
    assert PyRegexMatchSpan("a", 0, 1, ("x", None)).groups == ["x", None]
    assert PyRegexMatchSpan("a", 0, 1, []).groups == []

    class BadLen:  # a sequence whose __len__ fails: the length is only a hint
        def __len__(self):
            raise RuntimeError("no length")

        def __getitem__(self, i):
            if i < 2:
                return "g"
            raise IndexError

    import collections.abc
    collections.abc.Sequence.register(BadLen)
    assert PyRegexMatchSpan("a", 0, 1, BadLen()).groups == ["g", "g"]
    # Each read of groups is a new list.
    r = PyRegexMatchSpan("a", 0, 1, ["x"])
    r.groups.append("y")
    assert r.groups == ["x"]


@pytest.mark.parametrize(
    "value,text",
    [
        (PyScoredDoc(3, 1.0), "ScoredDoc(doc_id=3, score=1)"),
        (PyScoredDoc(3, 100.0), "ScoredDoc(doc_id=3, score=100)"),
        (PyScoredDoc(3, 1e21), "ScoredDoc(doc_id=3, score=1000000000000000000000)"),
        (PyScoredDoc(3, 1e-7), "ScoredDoc(doc_id=3, score=0.0000001)"),
        (PyScoredDoc(3, 0.1 + 0.2), "ScoredDoc(doc_id=3, score=0.30000000000000004)"),
        (PyScoredDoc(3, -0.0), "ScoredDoc(doc_id=3, score=-0)"),
        (PyScoredDoc(3, -2.5), "ScoredDoc(doc_id=3, score=-2.5)"),
        (PyScoredDoc(3, math.nan), "ScoredDoc(doc_id=3, score=NaN)"),
        (PyScoredDoc(3, math.inf), "ScoredDoc(doc_id=3, score=inf)"),
        (PyScoredDoc(3, -math.inf), "ScoredDoc(doc_id=3, score=-inf)"),
        (PyScoredDoc(4294967295, 0.5), "ScoredDoc(doc_id=4294967295, score=0.5)"),
        (PyMatchSpan("it's", 0, 4), 'MatchSpan(text="it\'s", start=0, end=4)'),
        (PyTokenSpan("a\tb\n\r\0", 0, 18446744073709551615),
         'TokenSpan(text="a\\tb\\n\\r\\0", start=0, end=18446744073709551615)'),
        (PyTokenSpan('q"\\', 1, 2), 'TokenSpan(text="q\\"\\\\", start=1, end=2)'),
        (PyMatchSpan("é", 0, 1), 'MatchSpan(text="é", start=0, end=1)'),
        (PyMatchSpan("e\u0301", 0, 2), 'MatchSpan(text="e\\u{301}", start=0, end=2)'),
        (PyMatchSpan("a\u00a0b\u200b\u2028\x07\x7f", 0, 1),
         'MatchSpan(text="a\\u{a0}b\\u{200b}\\u{2028}\\u{7}\\u{7f}", start=0, end=1)'),
        (PyMatchSpan("中文 😀", 0, 1), 'MatchSpan(text="中文 😀", start=0, end=1)'),
        (PySegmentHit("A line.", 4, 11, 0.5), 'SegmentHit(text="A line.", start=4, end=11, score=0.5)'),
        (PyPostingEntry(1, 2), "PostingEntry(doc_id=1, term_freq=2)"),
        (PyRegexMatchSpan("ab", 0, 2, ["ab", None]), 'RegexMatchSpan(text="ab", start=0, end=2, groups=["ab", None])'),
        (PyRegexMatchSpan("", 0, 0, []), 'RegexMatchSpan(text="", start=0, end=0, groups=[])'),
        (PyFstSearchResult("k\u0000", 1), 'FstSearchResult(key="k\\0", distance=1)'),
        (PyPatternMatchSpan("he", 0, 2, 5), 'PatternMatchSpan(text="he", start=0, end=2, pattern_index=5)'),
    ],
)
def test_repr(value, text):
    assert repr(value) == text


def test_fieldwise_equality():
    assert PyMatchSpan("a", 0, 1) == PyMatchSpan("a", 0, 1)
    assert PyMatchSpan("a", 0, 1) != PyMatchSpan("a", 0, 2)
    assert PyMatchSpan("a", 0, 1) != PyMatchSpan("b", 0, 1)
    assert PyRegexMatchSpan("a", 0, 1, ["a", None]) == PyRegexMatchSpan("a", 0, 1, ["a", None])
    assert PyRegexMatchSpan("a", 0, 1, ["a", None]) != PyRegexMatchSpan("a", 0, 1, ["a", ""])
    assert PyRegexMatchSpan("a", 0, 1, ["a"]) != PyRegexMatchSpan("a", 0, 1, ["a", None])
    # Another class with the same fields is not equal: NotImplemented, then identity.
    m, t = PyMatchSpan("a", 0, 1), PyTokenSpan("a", 0, 1)
    assert m != t and not (m == t)
    assert m.__eq__(t) is NotImplemented and m.__ne__(t) is NotImplemented
    assert m.__eq__("a") is NotImplemented
    assert m.__lt__(m) is NotImplemented
    with pytest.raises(TypeError):
        m < m  # noqa: B015
    with pytest.raises(TypeError):
        PyScoredDoc(1, 0.5) <= PyScoredDoc(1, 0.5)  # noqa: B015


def test_own_rule_equality_of_scored_doc_and_segment_hit():
    assert PyScoredDoc(1, 0.5) == PyScoredDoc(1, 0.5)
    assert PyScoredDoc(1, 0.5) != PyScoredDoc(1, 0.75)
    assert PyScoredDoc(1, 0.0) == PyScoredDoc(1, -0.0)
    nan_doc = PyScoredDoc(1, math.nan)
    assert not (nan_doc == nan_doc)
    assert nan_doc != nan_doc  # no identity shortcut
    hit = PySegmentHit("x", 0, 1, math.nan)
    assert hit != hit and not (hit == hit)

    # != with a foreign operand is the negated truth of ==, reflected operation included.
    d = PyScoredDoc(1, 0.5)
    assert d.__ne__(3) is True
    assert d.__eq__(3) is NotImplemented

    class EqualsAll:
        def __eq__(self, other):
            return True

    assert d.__ne__(EqualsAll()) is False
    assert PySegmentHit("x", 0, 1, 0.5).__ne__(EqualsAll()) is False

    class Boom:
        def __eq__(self, other):
            raise ZeroDivisionError("boom")

    with pytest.raises(ZeroDivisionError):
        d != Boom()  # noqa: B015


def _siphash13_of(messages):
    """SipHash-1-3 with zero keys, computed by another interpreter: CPython's
    bytes hash under PYTHONHASHSEED=0 (-1 already mapped to -2)."""
    code = "import sys\nfor line in sys.stdin:\n    print(hash(bytes.fromhex(line.strip())))\n"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code], input="\n".join(m.hex() for m in messages), env=env,
                         capture_output=True, text=True, check=True).stdout
    return [int(x) for x in out.split()]


def test_hashes_are_siphash13_of_the_fields():
    ff = b"\xff"
    u64 = lambda v: struct.pack("<Q", v)  # noqa: E731
    u32 = lambda v: struct.pack("<I", v)  # noqa: E731
    f64 = lambda v: struct.pack("<d", v)  # noqa: E731
    cases = [
        (PyMatchSpan("héllo", 1, 6), "héllo".encode() + ff + u64(1) + u64(6)),
        (PyTokenSpan("héllo", 1, 6), "héllo".encode() + ff + u64(1) + u64(6)),
        (PyTokenSpan("", 0, 0), ff + u64(0) + u64(0)),
        (PyPatternMatchSpan("he", 0, 2, 5), b"he" + ff + u64(0) + u64(2) + u64(5)),
        (PyFstSearchResult("kitten", 2), b"kitten" + ff + u32(2)),
        (PyPostingEntry(3, 9), u32(3) + u32(9)),
        (PyPostingEntry(4294967295, 0), u32(4294967295) + u32(0)),
        (PyScoredDoc(7, 0.25), u32(7) + f64(0.25)),
        (PyScoredDoc(7, -1.5), u32(7) + f64(-1.5)),
        # Negative zero is folded to zero so that equal scores hash equally.
        (PyScoredDoc(7, -0.0), u32(7) + f64(0.0)),
    ]
    expected = _siphash13_of([m for _, m in cases])
    for (obj, _), want in zip(cases, expected):
        assert hash(obj) == want, repr(obj)
    assert hash(PyScoredDoc(7, -0.0)) == hash(PyScoredDoc(7, 0.0))
    # Hashes differ between classes only through their messages: same fields, same hash.
    assert hash(PyMatchSpan("a", 0, 1)) == hash(PyTokenSpan("a", 0, 1))


def test_unhashable_classes():
    for obj in (PySegmentHit("x", 0, 1, 0.5), PyRegexMatchSpan("x", 0, 1, ["x"])):
        assert type(obj).__hash__ is None
        with pytest.raises(TypeError, match="unhashable"):
            hash(obj)
        # Still comparable and picklable.
        assert pickle.loads(pickle.dumps(obj)) == obj
    # Hashable ones work as set members and dict keys.
    assert len({PyPostingEntry(1, 2), PyPostingEntry(1, 2), PyPostingEntry(2, 1)}) == 2


# ------------------------------------------------------- values made by searches
# Searches hand out spans that refer to the searched string instead of holding
# a copy of their text; everything Python sees must be that of the same value
# constructed from its fields.

from vesk_nlp_core._native.matching import (  # noqa: E402
    MultiPatternMatcher,
    RegexMatcher,
    substring_find_all,
    substring_find_all_case_insensitive,
    substring_find_first,
)

HAYSTACKS = [
    "hello world, all is well",
    "h\u00e9llo w\u00f6rld \U0001F642 caf\u00e9 L\u00e9o \u00df\u00e9e\u0301",  # 2-, 4-byte and combining characters
    "",
]

PRODUCERS = [
    ("substring_find_all", lambda h: substring_find_all(h, "l")),
    ("substring_find_all_case_insensitive", lambda h: substring_find_all_case_insensitive(h, "L")),
    ("substring_find_first", lambda h: [x for x in [substring_find_first(h, "l")] if x is not None]),
    ("RegexMatcher.find_all", lambda h: RegexMatcher(r"\w+").find_all(h)),
    ("RegexMatcher.find_all groups", lambda h: RegexMatcher(r"(\w)(\w)?(x)?").find_all(h)),
    ("RegexMatcher.find_first", lambda h: [x for x in [RegexMatcher(r"(\w)\w").find_first(h)] if x is not None]),
    ("RegexMatcher.find_all_batch", lambda h: RegexMatcher(r"(\w)(x)?").find_all_batch([h, h])[1]),
    ("MultiPatternMatcher.find_all", lambda h: MultiPatternMatcher(["l", "w\u00f6", "\u00e9", "ll"]).find_all(h)),
    ("MultiPatternMatcher case-insensitive",
     lambda h: MultiPatternMatcher(["L", "SS"], case_insensitive=True).find_all(h)),
]


@pytest.mark.parametrize("haystack", HAYSTACKS)
@pytest.mark.parametrize("name,produce", PRODUCERS, ids=[p[0] for p in PRODUCERS])
def test_search_results_are_the_values_they_stand_for(name, produce, haystack):
    results = produce(haystack)
    if haystack:
        assert results, name
    for r in results:
        assert type(r.text) is str and r.text == haystack[r.start:r.end]
        args = r.__getnewargs__()
        built = type(r)(*args)
        assert r == built and built == r and not (r != built)
        assert repr(r) == repr(built)
        if type(r).__hash__ is not None:
            assert hash(r) == hash(built)
        for proto in (2, pickle.HIGHEST_PROTOCOL):
            assert pickle.loads(pickle.dumps(r, protocol=proto)) == r
        if isinstance(r, PyRegexMatchSpan):
            assert r.groups[0] == r.text
            assert all(g is None or g in r.text for g in r.groups)
            assert r.groups is not r.groups  # a new list on each read
    # Neighbours differ from each other and compare unequal.
    for a, b in zip(results, results[1:]):
        assert a != b


def test_regex_groups_of_search_results():
    (m,) = RegexMatcher(r"(\w)(x)?(\u00e9)").find_all("-- caf\u00e9 --")
    assert (m.text, m.start, m.end, m.groups) == ("f\u00e9", 5, 7, ["f\u00e9", "f", None, "\u00e9"])
    assert repr(m) == 'RegexMatchSpan(text="f\u00e9", start=5, end=7, groups=["f\u00e9", "f", None, "\u00e9"])'
    assert m == PyRegexMatchSpan("f\u00e9", 5, 7, ["f\u00e9", "f", None, "\u00e9"])
    assert m != PyRegexMatchSpan("f\u00e9", 5, 7, ["f\u00e9", "f", "", "\u00e9"])
    (plain,) = RegexMatcher("f\u00e9").find_all("caf\u00e9")
    assert plain.groups == ["f\u00e9"]
    assert plain == PyRegexMatchSpan("f\u00e9", 2, 4, ["f\u00e9"])
    assert plain != PyRegexMatchSpan("f\u00e9", 2, 4, [])


def test_results_outlive_their_haystack():
    haystack = "".join(f"w{i}\u00e9 " for i in range(2000))  # made at run time: nothing else holds it
    n = len(haystack)
    spans_ = RegexMatcher(r"\w+").find_all(haystack)
    hits = substring_find_all(haystack, "9\u00e9")
    del haystack
    gc.collect()
    assert [s.text for s in spans_[:3]] == ["w0\u00e9", "w1\u00e9", "w2\u00e9"]
    assert (spans_[-1].text, spans_[-1].start, spans_[-1].end) == ("w1999\u00e9", n - 7, n - 1)
    assert len(hits) == 200 and {h.text for h in hits} == {"9\u00e9"}


def test_results_hold_their_haystack_until_they_go():
    haystack = "".join(f"a{i}\u00e9 " for i in range(50))
    before = sys.getrefcount(haystack)
    results = (RegexMatcher(r"(\w)(x)?").find_all(haystack) + substring_find_all(haystack, "a")
               + MultiPatternMatcher(["a", "\u00e9"]).find_all(haystack)
               + [RegexMatcher("a").find_first(haystack), substring_find_first(haystack, "\u00e9")])
    assert sys.getrefcount(haystack) > before
    [r.groups for r in results if isinstance(r, PyRegexMatchSpan)]
    del results
    assert sys.getrefcount(haystack) == before


def test_str_subclass_arguments_give_plain_str_values():
    class S(str):
        pass

    for r in RegexMatcher("l+").find_all(S("h\u00e9llo")) + [PyMatchSpan(S("ll"), 2, 4)]:
        assert type(r.text) is str and r.text == "ll"
    assert PyRegexMatchSpan("a", 0, 1, [S("a"), None]).groups == ["a", None]
    assert type(PyRegexMatchSpan("a", 0, 1, [S("a")]).groups[0]) is str
