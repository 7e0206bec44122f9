"""Every class's own members against the surface table: names, kinds, the
order of declaration and the signature lines, so that a member missing, extra,
misnamed, of the wrong kind or with another signature fails here."""

import inspect
import types

import pytest

import vesk_nlp_core._native as native
from surface import CLASSES, CLASS_MEMBERS

RICH_COMPARISON = ("__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__")
# What the interpreter puts into the dict of every heap type it builds.
TYPE_ENTRIES = {"__doc__", "__module__"}

DESCRIPTOR_KINDS = {
    "method": types.MethodDescriptorType,
    "static": staticmethod,
    "getter": types.GetSetDescriptorType,
    "slot": types.WrapperDescriptorType,
}


def _class(name):
    return getattr(getattr(native, CLASSES[name][0]), name)


def _expected_names(name):
    """The names the class's dict must hold: the table's members, the six
    rich-comparison wrappers for __eq__, __hash__ (None when the class compares
    but does not hash) and __new__ exactly when the class has a constructor."""
    names = set()
    for member, _kind, _sig in CLASS_MEMBERS[name]:
        names.update(RICH_COMPARISON if member == "__eq__" else (member,))
    if "__eq__" in names:
        names.add("__hash__")
    if CLASSES[name][2] is not None:
        names.add("__new__")
    return names


def test_the_table_covers_every_class_and_names_each_member_once():
    assert set(CLASS_MEMBERS) == set(CLASSES)
    assert set(INSTANCES) == set(CLASSES)
    for name, members in CLASS_MEMBERS.items():
        names = [m for m, _k, _s in members]
        assert len(names) == len(set(names)), name
        for member, kind, sig in members:
            assert kind in DESCRIPTOR_KINDS, (name, member)
            # Methods carry a line that starts with their own name; getters and
            # slots carry none.
            assert (sig is not None) == (kind in ("method", "static")), (name, member)
            assert sig is None or sig.startswith(member + "("), (name, member)
            assert kind != "method" or sig.startswith(member + "($self"), (name, member)
            assert kind != "static" or "$self" not in sig, (name, member)


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_class_defines_exactly_the_listed_members(name):
    present = set(vars(_class(name))) - TYPE_ENTRIES
    expected = _expected_names(name)
    assert sorted(present - expected) == [], "extra"
    assert sorted(expected - present) == [], "missing"


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_each_member_has_its_kind_and_signature_line(name):
    cls = _class(name)
    own = vars(cls)
    for member, kind, sig in CLASS_MEMBERS[name]:
        descriptor = own[member]
        assert isinstance(descriptor, DESCRIPTOR_KINDS[kind]), (member, type(descriptor))
        if kind in ("method", "static"):
            bound = getattr(cls, member)
            assert bound.__name__ == member
            assert bound.__text_signature__ is not None, member
            assert member + bound.__text_signature__ == sig
            inspect.signature(bound)  # the interpreter can read the line
            # Looked up on the class, a static method needs no instance.
            assert isinstance(bound, types.BuiltinFunctionType) == (kind == "static")
    if "__eq__" in own and not any(m == "__hash__" for m, _k, _s in CLASS_MEMBERS[name]):
        assert own["__hash__"] is None  # compares by value, so unhashable


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_methods_and_getters_keep_the_declared_order(name):
    own = list(vars(_class(name)))
    for kinds in (("method", "static"), ("getter",)):
        expected = [m for m, k, _s in CLASS_MEMBERS[name] if k in kinds]
        assert [m for m in own if m in expected] == expected


def _heading_result():
    return native.structure.py_label_lines("1. SCOPE\n\nThe text of the scope.\n")


# One instance of every class, made through the public surface.
INSTANCES = {
    "SpanIndex": lambda: native.structures.SpanIndex(),
    "LabeledSpan": lambda: native.structures.LabeledSpan(1, 2, 3),
    "InvertedIndex": lambda: native.structures.InvertedIndex(),
    "SetVocabulary": lambda: native.structures.SetVocabulary(),
    "BloomVocabulary": lambda: native.structures.BloomVocabulary(),
    "SimilarityMatrix": lambda: native.structures.SimilarityMatrix.from_sparse_vectors([[(0, 1.0)], [(1, 1.0)]]),
    "SparseTermMatrix": lambda: native.structures.SparseTermMatrix(),
    "IndexedVocabulary": lambda: native.structures.IndexedVocabulary(),
    "FrequencyVocabulary": lambda: native.structures.FrequencyVocabulary(),
    "TextCounts": lambda: native.readability.analyze("One short sentence."),
    "SyllableMap": lambda: native.readability.SyllableMap([("word", 1)]),
    "Enumerator": lambda: native.segmentation.py_parse_enumerator("1. Scope"),
    "LineRecord": lambda: native.segmentation.py_extract_line_records("a line")[0],
    "PunktTrainer": lambda: native.segmentation.PunktTrainer(),
    "BoilerplateRun": lambda: native.segmentation.BoilerplateRun(),
    "NormalizedText": lambda: native.segmentation.py_normalize("A  b", collapse_whitespace=True),
    "PunktTokenizer": lambda: native.segmentation.PunktTokenizer(),
    "PunktParameters": lambda: native.segmentation.PunktParameters(),
    "PyMatchSpan": lambda: native.spans.PyMatchSpan("a", 0, 1),
    "PyScoredDoc": lambda: native.spans.PyScoredDoc(1, 0.5),
    "PyTokenSpan": lambda: native.spans.PyTokenSpan("a", 0, 1),
    "PySegmentHit": lambda: native.spans.PySegmentHit("a", 0, 1, 0.5),
    "PyPostingEntry": lambda: native.spans.PyPostingEntry(1, 2),
    "PyRegexMatchSpan": lambda: native.spans.PyRegexMatchSpan("a", 0, 1, [None]),
    "PyFstSearchResult": lambda: native.spans.PyFstSearchResult("a", 1),
    "PyPatternMatchSpan": lambda: native.spans.PyPatternMatchSpan("a", 0, 1, 2),
    "MinHasher": lambda: native.hashing.MinHasher(4),
    "TokenCTPH": lambda: native.hashing.TokenCTPH(),
    "CTPHDigest": lambda: native.hashing.CTPHDigest(),
    "MinHashIndex": lambda: native.hashing.MinHashIndex(),
    "DuplicateGroup": lambda: native.hashing.find_duplicates(
        native.hashing.MinHasher(16), [(1, ["a", "b", "c"]), (2, ["a", "b", "c"])], threshold=0.5)[0],
    "MinHashSignature": lambda: native.hashing.MinHashSignature(),
    "CTPH": lambda: native.hashing.CTPH(),
    "Lexicon": lambda: native.lexicon.Lexicon(),
    "PyWordStats": lambda: native.quality.analyze_words(["a", "b"]),
    "PyQualityRaw": lambda: native.quality.analyze_text("a b"),
    "PyCharClassCounts": lambda: native.quality.count_chars("a b"),
    "RegexMatcher": lambda: native.matching.RegexMatcher("a"),
    "RegexSetMatcher": lambda: native.matching.RegexSetMatcher(["a"]),
    "MultiPatternMatcher": lambda: native.matching.MultiPatternMatcher(["a"]),
    "FstMap": lambda: native.matching.FstMap([("a", 1)]),
    "FstSet": lambda: native.matching.FstSet(["a"]),
    "HeadingCandidate": lambda: _heading_result()["candidates"][0],
    "HeadingFeatureVector": lambda: _heading_result()["features"][0],
    "Tokenizer": lambda: native.tokenizer.Tokenizer(),
}


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_getters_are_read_only_and_instances_take_no_attribute(name):
    obj = INSTANCES[name]()
    assert type(obj) is _class(name)
    for member, kind, _sig in CLASS_MEMBERS[name]:
        if kind != "getter":
            continue
        value = getattr(obj, member)
        with pytest.raises(AttributeError):
            setattr(obj, member, value)
        with pytest.raises(AttributeError):
            delattr(obj, member)
    with pytest.raises(AttributeError):
        obj.not_a_member = 1
    assert not hasattr(obj, "__dict__")
