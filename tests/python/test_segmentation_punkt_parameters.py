"""PunktParameters: the JSON text and its reader, .npkt.gz files, pickling and
the embedded default model."""

import copy
import gzip
import json
import math
import os
import pickle
import random
import re
import stat
import subprocess
import sys

import pytest

import punkt_gold

from punkt_models import content, model
from vesk_nlp_core import segmentation
from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ABBREVIATION_LIST = os.path.join(ROOT, "data", "punkt_abbreviations_en.json")

# The default weight tables, levels 0 to 10.
DEFAULT_WEIGHTS = {
    "provided_abbrev_weights": [-0.7, -0.72, -0.74, -0.76, -0.78, -0.8, -0.82, -0.84, -0.86, -0.88, -0.9],
    "learned_abbrev_weights": [-0.1, -0.15, -0.2, -0.25, -0.3, -0.35, -0.4, -0.45, -0.5, -0.55, -0.6],
    "capital_weights": [0.2, 0.22, 0.24, 0.26, 0.28, 0.3, 0.32, 0.34, 0.36, 0.38, 0.4],
    "colloc_weights": [-0.2, -0.3, -0.4, -0.5, -0.6, -0.7, -0.75, -0.8, -0.85, -0.9, -0.95],
    "starter_weights": [0.6, 0.55, 0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15, 0.1],
    "lowercase_next_weights": [-0.05, -0.07, -0.09, -0.11, -0.13, -0.15, -0.17, -0.19, -0.21, -0.23, -0.25],
    "starter_ratio_multipliers": [0.4, 0.388, 0.376, 0.364, 0.352, 0.34, 0.328, 0.316, 0.304, 0.292, 0.28],
    "ortho_positive_weights": [0.3, 0.291, 0.282, 0.273, 0.264, 0.255, 0.246, 0.237, 0.228, 0.219, 0.21],
    "ortho_negative_weights": [-0.2, -0.215, -0.23, -0.245, -0.26, -0.275, -0.29, -0.305, -0.32, -0.335, -0.35],
    "break_thresholds": [-0.3, -0.26, -0.22, -0.18, -0.14, -0.1, -0.06, -0.02, 0.02, 0.06, 0.1],
}


def compact(doc):
    return json.dumps(doc, separators=(",", ":"), ensure_ascii=False)


# Seven required fields as the reader sees them; tests splice one in.
EMPTY = compact(model())


def replacing(key, value_text):
    """EMPTY with the value of `key` written as `value_text`."""
    start = EMPTY.index('"%s":' % key) + len(key) + 3
    end = start + len(compact(model()[key]))
    return EMPTY[:start] + value_text + EMPTY[end:]


# ------------------------------------------------------------------ class and empty model


def test_registered_first_in_segmentation():
    assert segmentation.__all__[0] == "PunktParameters"
    assert PunktParameters.__module__ == "vesk_nlp_core._native.segmentation"
    assert PunktParameters.__text_signature__ == "()"
    assert PunktParameters.__doc__ == (
        "Punkt model parameters (abbreviations, collocations, sentence starters, decision weights).\n\n"
        "Supports JSON and compressed (.npkt.gz) serialization."
    )
    docs = {
        "load": "Load from compressed file (.npkt.gz).",
        "save": "Save to compressed file (.npkt.gz).",
        "from_json": "Load from JSON string.",
        "to_json": "Serialize to JSON string.",
    }
    for name, doc in docs.items():
        assert getattr(PunktParameters, name).__doc__ == doc
    assert PunktParameters.default_embedded.__doc__.startswith(
        "Load the default Punkt model embedded in this `_native` shared object.\n"
    )
    assert PunktParameters.load.__text_signature__ == "(path)"
    assert PunktParameters.save.__text_signature__ == "($self, path)"


def test_empty_model():
    p = PunktParameters()
    assert len(p) == 0
    assert repr(p) == "PunktParameters(abbreviations=0, collocations=0, starters=0)"
    assert (p.num_abbreviations, p.num_collocations, p.num_sent_starters) == (0, 0, 0)
    assert p.abbreviations == [] and p.collocations == [] and p.sent_starters == []
    # Fully determined: compact, fixed key order, short float forms.
    expected = compact(model(decision_weights=DEFAULT_WEIGHTS))
    assert len(expected) == 1003
    assert p.to_json() == expected
    assert p.__getstate__() == expected.encode()


def test_properties_count_both_abbreviation_kinds():
    doc = model(
        abbrev_types={
            "dr": {"Provided": {"source": "direct", "added_at": 0}},
            "etc": {"Learned": {"score": 3.5, "with_period": 9, "without_period": 1, "confidence": 0.9}},
        },
        collocations=[["new", "york"], ["san", "jose"], ["new", "york"]],
        sent_starters=["the", "but", "the"],
    )
    p = PunktParameters.from_json(compact(doc))
    assert len(p) == p.num_abbreviations == 2
    assert sorted(p.abbreviations) == ["dr", "etc"]
    assert sorted(p.collocations) == [("new", "york"), ("san", "jose")]
    assert all(type(c) is tuple for c in p.collocations)
    assert sorted(p.sent_starters) == ["but", "the"]
    assert repr(p) == "PunktParameters(abbreviations=2, collocations=2, starters=2)"
    # Within one process the same record lists in the same order each time.
    assert p.abbreviations == p.abbreviations and p.collocations == p.collocations


def test_attributes_are_read_only():
    p = PunktParameters()
    with pytest.raises(AttributeError):
        p.num_abbreviations = 3
    with pytest.raises(AttributeError):
        p.anything = 1


# ------------------------------------------------------------------ writer and reader


def random_string(rng):
    alphabet = ["a", "b", "Z", ".", " ", '"', "\\", "/", "\n", "\t", "\x00", "\x01", "\x1f", "\x7f", "é", "ß",
                "Σ", "日", "😀", "\u2028", "\ufeff"]
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 8)))


def random_float(rng):
    special = [0.0, -0.0, 1e-5, 1e-6, 1e16, 2.5e-7, 5e-324, 1.7976931348623157e308, -1e300, 0.1, 1 / 3, 123456.789]
    return rng.choice(special) if rng.random() < 0.4 else rng.uniform(-1, 1) * 10 ** rng.randrange(-30, 30)


def random_model(rng):
    u32 = lambda: rng.choice([0, 1, 2**32 - 1, rng.randrange(2**32)])  # noqa: E731
    u64 = lambda: rng.choice([0, 2**64 - 1, rng.randrange(2**64)])  # noqa: E731
    abbrevs = {}
    for _ in range(rng.randrange(0, 12)):
        if rng.random() < 0.5:
            abbrevs[random_string(rng)] = {"Provided": {"source": random_string(rng), "added_at": u64()}}
        else:
            abbrevs[random_string(rng)] = {"Learned": {"score": random_float(rng), "with_period": u64(),
                                                       "without_period": u64(), "confidence": random_float(rng)}}
    stats = {}
    for _ in range(rng.randrange(0, 8)):
        stats[random_string(rng)] = {
            "count_with_period": u32(), "count_without_period": u32(), "count_as_starter": u32(),
            "collocation_counts": {random_string(rng): u32() for _ in range(rng.randrange(0, 4))},
        }
    weights = {name: [random_float(rng) for _ in range(rng.randrange(0, 13))] for name in DEFAULT_WEIGHTS}
    return model(
        abbrev_types=abbrevs,
        collocations=[[random_string(rng), random_string(rng)] for _ in range(rng.randrange(0, 6))],
        sent_starters=[random_string(rng) for _ in range(rng.randrange(0, 6))],
        ortho_context={random_string(rng): u32() for _ in range(rng.randrange(0, 8))},
        token_stats=stats,
        total_period_tokens=u32(),
        total_tokens=u32(),
        decision_weights=weights,
    )


def test_random_models_round_trip():
    rng = random.Random(12)
    for _ in range(300):
        doc = random_model(rng)
        p = PunktParameters.from_json(json.dumps(doc, indent=rng.choice([None, 1])))
        written = p.to_json()
        # Compact: no white space outside strings.
        assert not re.search(r"\s", re.sub(r'"(?:\\.|[^"\\])*"', '""', written))
        expected = dict(doc)
        expected["collocations"] = sorted({tuple(c) for c in doc["collocations"]})
        expected["sent_starters"] = sorted(set(doc["sent_starters"]))
        assert content(p) == expected
        again = PunktParameters.from_json(written)
        assert content(again) == expected
        assert content(pickle.loads(pickle.dumps(p))) == expected


def test_string_escapes_written():
    key = '\x01\x1f"\\\n\b\f\r\t/\x7fé😀'
    p = PunktParameters.from_json(compact(model(sent_starters=[key])))
    assert '"sent_starters":["\\u0001\\u001f\\"\\\\\\n\\b\\f\\r\\t/\x7fé😀"]' in p.to_json()


@pytest.mark.parametrize(
    "value, written",
    [
        (1e-5, "0.00001"),
        (1e-6, "1e-6"),
        (1e16, "1e16"),
        (2.5e-7, "2.5e-7"),
        (-0.0, "-0.0"),
        (0.0, "0.0"),
        (10.0, "10.0"),
        (0.388, "0.388"),
        (9999999999999998.0, "9999999999999998.0"),
        (1.5e300, "1.5e300"),
        (-1.25e-300, "-1.25e-300"),
        (5e-324, "5e-324"),
        (123456.789, "123456.789"),
        (1 / 3, "0.3333333333333333"),
    ],
)
def test_float_forms(value, written):
    doc = model(decision_weights=dict(DEFAULT_WEIGHTS, capital_weights=[value]))
    p = PunktParameters.from_json(compact(doc))
    assert '"capital_weights":[%s]' % written in p.to_json()
    back = json.loads(p.to_json())["decision_weights"]["capital_weights"][0]
    assert back == value and math.copysign(1, back) == math.copysign(1, value)


def test_reader_accepts_every_number_form_of_a_float():
    forms = {"1": 1.0, "-2": -2.0, "1E2": 100.0, "1e+2": 100.0, "0.5e-1": 0.05, "1e-400": 0.0, "-1e-400": -0.0,
             "18446744073709551616": 1.8446744073709552e19}
    for text, value in forms.items():
        p = PunktParameters.from_json(EMPTY[:-1] + ',"decision_weights":{%s}}' % ",".join(
            '"%s":[%s]' % (name, text) for name in DEFAULT_WEIGHTS))
        got = json.loads(p.to_json())["decision_weights"]["break_thresholds"][0]
        assert got == value and math.copysign(1, got) == math.copysign(1, value), text


def test_missing_weights_take_the_defaults_and_tables_of_any_length_are_kept():
    assert content(PunktParameters.from_json(EMPTY))["decision_weights"] == DEFAULT_WEIGHTS
    odd = {name: [0.5] * n for n, name in enumerate(DEFAULT_WEIGHTS)}
    assert content(PunktParameters.from_json(compact(model(decision_weights=odd))))["decision_weights"] == odd


def test_array_forms():
    learned = [2.5, 3, 4, 0.75]
    stats = [1, 2, 3, {"x": 4}]
    weights = [DEFAULT_WEIGHTS[name][::-1] for name in DEFAULT_WEIGHTS]
    top = [{"a": {"Learned": learned}, "b": {"Provided": ["list.json", 7]}}, [["x", "y"]], ["s"], {"t": 2},
           {"u": stats}, 5, 6]
    p7 = PunktParameters.from_json(json.dumps(top))
    p8 = PunktParameters.from_json(json.dumps(top + [weights]))
    expected = model(
        abbrev_types={"a": {"Learned": {"score": 2.5, "with_period": 3, "without_period": 4, "confidence": 0.75}},
                      "b": {"Provided": {"source": "list.json", "added_at": 7}}},
        collocations=[("x", "y")], sent_starters=["s"], ortho_context={"t": 2},
        token_stats={"u": {"count_with_period": 1, "count_without_period": 2, "count_as_starter": 3,
                           "collocation_counts": {"x": 4}}},
        total_period_tokens=5, total_tokens=6, decision_weights=DEFAULT_WEIGHTS,
    )
    assert content(p7) == expected
    expected["decision_weights"] = dict(zip(DEFAULT_WEIGHTS, weights))
    assert content(p8) == expected
    # Object and array forms mix at any level.
    mixed = json.loads(json.dumps(top))
    mixed[4]["u"] = {"collocation_counts": {"x": 4}, "count_as_starter": 3, "count_without_period": 2,
                     "count_with_period": 1}
    assert content(PunktParameters.from_json(json.dumps(mixed))) == content(p7)


def test_maps_keep_the_last_value_sets_collapse_unknown_keys_are_skipped():
    text = (
        '{"zzz":[1,{"a":[null,true,false,"\\u00e9"]}],'
        '"ortho_context":{"a":1,"a":2},"abbrev_types":{"d":{"Provided":{"extra":{},"source":"s","added_at":1}},'
        '"d":{"Provided":{"source":"t","added_at":2}}},"collocations":[["a","b"],["a","b"]],'
        '"sent_starters":["x","x"],"token_stats":{"k":{"count_with_period":1,"count_without_period":1,'
        '"count_as_starter":1,"collocation_counts":{"n":1,"n":5},"more":-1}},'
        '"total_period_tokens":9,"total_tokens":3,"decision_weights":{%s,"unused":[]}}'
        % ",".join('"%s":[]' % name for name in DEFAULT_WEIGHTS)
    )
    doc = content(PunktParameters.from_json(text))
    assert doc["ortho_context"] == {"a": 2}
    assert doc["abbrev_types"] == {"d": {"Provided": {"source": "t", "added_at": 2}}}
    assert doc["collocations"] == [("a", "b")] and doc["sent_starters"] == ["x"]
    assert doc["token_stats"]["k"]["collocation_counts"] == {"n": 5}
    # Totals in any relation and empty weight tables are stored as they are.
    assert (doc["total_period_tokens"], doc["total_tokens"]) == (9, 3)
    assert content(PunktParameters.from_json(replacing("total_tokens", "-0")))["total_tokens"] == 0
    assert doc["decision_weights"] == {name: [] for name in DEFAULT_WEIGHTS}


def lined(text):
    return text.replace("|", "\n")


MALFORMED = [
    # syntax
    ("", "EOF while parsing a value at line 1 column 0"),
    ("  \n  ", "EOF while parsing a value at line 2 column 2"),
    ("{", "EOF while parsing an object at line 1 column 1"),
    ("[", "EOF while parsing a list at line 1 column 1"),
    ('{"abbrev_types"', "EOF while parsing an object at line 1 column 15"),
    ('{"abbrev_types":', "EOF while parsing a value at line 1 column 16"),
    ('{"abbrev_types":{"a', "EOF while parsing a string at line 1 column 19"),
    ('{"abbrev_types" {}}', "expected `:` at line 1 column 17"),
    ('{"abbrev_types":{} "x":1}', "expected `,` or `}` at line 1 column 20"),
    ('{"abbrev_types":{},}', "trailing comma at line 1 column 20"),
    ("{abbrev_types:{}}", "key must be a string at line 1 column 2"),
    ('{"sent_starters":["a" "b"]}', "expected `,` or `]` at line 1 column 23"),
    ('{"sent_starters":["a",]}', "trailing comma at line 1 column 23"),
    ('{"zzz":]', "expected value at line 1 column 8"),
    ("nulx", "expected value at line 1 column 4"),
    (EMPTY + " x", "trailing characters at line 1 column %d" % (len(EMPTY) + 2)),
    (replacing("total_tokens", "01"), "expected `,` or `}` at line 1 column %d" % len(EMPTY)),
    (replacing("total_tokens", "-"), "invalid number at line 1 column %d" % len(EMPTY)),
    (replacing("total_tokens", "1."), "invalid number at line 1 column %d" % (len(EMPTY) + 1)),
    (replacing("total_tokens", "1e"), "invalid number at line 1 column %d" % (len(EMPTY) + 1)),
    (replacing("total_tokens", "+1"), "expected value at line 1 column %d" % (len(EMPTY) - 1)),
    ('{"zzz":[1e400]}', "number out of range at line 1 column 13"),
    ('{"zzz":"\\x"}', "invalid escape at line 1 column 10"),
    ('{"zzz":"\\u12g4"}', "invalid escape at line 1 column 13"),
    ('{"zzz":"\\udc00"}', "unpaired surrogate in string escape at line 1 column 14"),
    ('{"zzz":"\\ud800x"}', "unpaired surrogate in string escape at line 1 column 15"),
    ('{"zzz":"a\tb"}', "control character in string at line 1 column 10"),
    ('{"zzz":' + "[" * 127, "recursion limit exceeded at line 1 column 134"),
    # records
    ("5", "invalid type: integer `5`, expected struct PunktParameters at line 1 column 1"),
    ("null", "invalid type: null, expected struct PunktParameters at line 1 column 4"),
    ('"x"', 'invalid type: string "x", expected struct PunktParameters at line 1 column 3'),
    ("true", "invalid type: boolean `true`, expected struct PunktParameters at line 1 column 4"),
    ("{}", "missing field `abbrev_types` at line 1 column 2"),
    (EMPTY.replace(',"total_tokens":0', ""), "missing field `total_tokens` at line 1 column %d" % (len(EMPTY) - 17)),
    (EMPTY[:-1] + ',"collocations":[]}', "duplicate field `collocations` at line 1 column %d" % (len(EMPTY) + 14)),
    ("[{},[],[],{},{},0]", "invalid length 6, expected struct PunktParameters with 8 elements at line 1 column 18"),
    ("[{},[],[],{},{},0,0,{},1]", "missing field `provided_abbrev_weights` at line 1 column 22"),
    ("[{},[],[],{},{},0,0,[" + "[]," * 10 + "[]]]", "trailing characters at line 1 column 51"),
    (EMPTY[:-1] + ',"decision_weights":{}}', "missing field `provided_abbrev_weights` at line 1 column %d"
     % (len(EMPTY) + 21)),
    (EMPTY[:-1] + ',"decision_weights":[[]]}',
     "invalid length 1, expected struct DecisionWeights with 10 elements at line 1 column %d" % (len(EMPTY) + 23)),
    (EMPTY[:-1] + ',"decision_weights":{"capital_weights":5}}',
     "invalid type: integer `5`, expected a sequence at line 1 column %d" % (len(EMPTY) + 39)),
    (EMPTY[:-1] + ',"decision_weights":{"capital_weights":[null]}}',
     "invalid type: null, expected f64 at line 1 column %d" % (len(EMPTY) + 43)),
    # abbreviations
    ('{"abbrev_types":{"a":1}}', "invalid type: integer `1`, expected variant identifier at line 1 column 22"),
    ('{"abbrev_types":{"a":"Learned"}}', "invalid type: unit variant, expected struct variant at line 1 column 30"),
    ('{"abbrev_types":{"a":"Other"}}',
     "unknown variant `Other`, expected `Provided` or `Learned` at line 1 column 28"),
    ('{"abbrev_types":{"a":{"Other":{}}}}',
     "unknown variant `Other`, expected `Provided` or `Learned` at line 1 column 29"),
    ('{"abbrev_types":{"a":{}}}', "expected value at line 1 column 23"),
    ('{"abbrev_types":{"a":{"Provided":{"source":"x"}}}}', "missing field `added_at` at line 1 column 47"),
    ('{"abbrev_types":{"a":{"Provided":["x"]}}}',
     "invalid length 1, expected struct variant AbbreviationType::Provided with 2 elements at line 1 column 38"),
    ('{"abbrev_types":{"a":{"Learned":[1,2,3,4,5]}}}', "trailing characters at line 1 column 41"),
    ('{"abbrev_types":{"a":{"Provided":["x",0],"Learned":[1,2,3,4]}}}', "expected value at line 1 column 41"),
    ('{"abbrev_types":{"a":{"Provided":"x"}}}',
     'invalid type: string "x", expected struct variant AbbreviationType::Provided at line 1 column 36'),
    ('{"abbrev_types":{"a":{"Learned":["s",2,3,4]}}}', 'invalid type: string "s", expected f64 at line 1 column 36'),
    ('{"abbrev_types":{"a":{"Learned":[1,2.5,3,4]}}}',
     "invalid type: floating point `2.5`, expected u64 at line 1 column 38"),
    ('{"abbrev_types":{"a":{"Learned":[1,-1,3,4]}}}', "invalid value: integer `-1`, expected u64 at line 1 column 37"),
    ('{"abbrev_types":{"a":{"Learned":[1,18446744073709551616,3,4]}}}',
     "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 55"),
    # sets and maps
    (replacing("collocations", '["a","b"]'),
     'invalid type: string "a", expected a tuple of size 2 at line 1 column 38'),
    (replacing("collocations", '[["a"]]'), "invalid length 1, expected a tuple of size 2 at line 1 column 40"),
    (replacing("collocations", '[["a","b","c"]]'), "invalid length 3, expected a tuple of size 2 at line 1 column 48"),
    (replacing("collocations", '[["a",1]]'), "invalid type: integer `1`, expected a string at line 1 column 41"),
    (replacing("sent_starters", "{}"), "invalid type: map, expected a sequence at line 1 column 54"),
    (replacing("sent_starters", "[1]"), "invalid type: integer `1`, expected a string at line 1 column 55"),
    (replacing("ortho_context", "[]"), "invalid type: sequence, expected a map at line 1 column 73"),
    (replacing("ortho_context", '{"a":-1}'), "invalid value: integer `-1`, expected u32 at line 1 column 79"),
    (replacing("ortho_context", '{"a":4294967296}'),
     "invalid value: integer `4294967296`, expected u32 at line 1 column 87"),
    (replacing("ortho_context", '{"a":1e2}'), "invalid type: floating point `100.0`, expected u32 at line 1 column 80"),
    (replacing("token_stats", '{"a":[1,2,3]}'),
     "invalid length 3, expected struct TokenStats with 4 elements at line 1 column 101"),
    (replacing("token_stats", '{"a":{"count_with_period":1}}'),
     "missing field `count_without_period` at line 1 column 117"),
    (replacing("token_stats", '{"a":"x"}'), 'invalid type: string "x", expected struct TokenStats at line 1 column 97'),
    # positions count lines and characters
    (lined('{|  "abbrev_types": {},|  "collocations": 5|}'),
     "invalid type: integer `5`, expected a sequence at line 3 column 19"),
    ('{"abbrev_types":{"é":1}}', "invalid type: integer `1`, expected variant identifier at line 1 column 22"),
]


@pytest.mark.parametrize("text, message", MALFORMED)
def test_malformed_documents(text, message):
    with pytest.raises(ValueError) as info:
        PunktParameters.from_json(text)
    assert str(info.value) == message


def test_nesting_limit():
    inside = lambda depth: '{"zzz":' + "[" * depth + "]" * depth + "}"  # noqa: E731
    assert len(PunktParameters.from_json(EMPTY[:-1] + "," + inside(126)[1:])) == 0
    with pytest.raises(ValueError, match="^recursion limit exceeded at line 1 column"):
        PunktParameters.from_json(EMPTY[:-1] + "," + inside(127)[1:])
    # Far deeper input stops at the limit, long before the stack would.
    with pytest.raises(ValueError, match="^recursion limit exceeded"):
        PunktParameters.from_json('{"zzz":' + "[" * 1_000_000)


def test_any_mutation_gives_a_model_or_a_positioned_error():
    rng = random.Random(7)
    base = json.dumps(random_model(rng))
    pieces = ['"', "\\", "{", "}", "[", "]", ",", ":", "-", "1", "e", "null", "\x00", "é", " ", "\\u"]
    for _ in range(3000):
        chars = list(base)
        for _ in range(rng.randrange(1, 4)):
            i = rng.randrange(len(chars))
            op = rng.randrange(3)
            if op == 0:
                del chars[i]
            elif op == 1:
                chars.insert(i, rng.choice(pieces))
            else:
                chars[i] = rng.choice(pieces)
        text = "".join(chars)
        try:
            p = PunktParameters.from_json(text)
        except ValueError as e:
            assert " at line " in str(e) and " column " in str(e)
        else:
            assert content(PunktParameters.from_json(p.to_json())) == content(p)


# ------------------------------------------------------------------ pickling


def test_pickle_and_copy():
    doc = random_model(random.Random(3))
    p = PunktParameters.from_json(compact(doc))
    for clone in (pickle.loads(pickle.dumps(p)), copy.copy(p), copy.deepcopy(p)):
        assert clone is not p and type(clone) is PunktParameters
        assert content(clone) == content(p)


class StateBytes(bytes):
    pass


@pytest.mark.parametrize(
    "state, error, message",
    [
        (b"\xff", ValueError, "invalid utf-8 sequence of 1 bytes from index 0"),
        (b'{"a":"\xe2\x82"}', ValueError, "invalid utf-8 sequence of 2 bytes from index 6"),
        (b"{\xe2\x82", ValueError, "incomplete utf-8 byte sequence from index 1"),
        (b"\xed\xa0\x80", ValueError, "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"{}", ValueError, "missing field `abbrev_types` at line 1 column 2"),
        (b"", ValueError, "EOF while parsing a value at line 1 column 0"),
        ("{}", TypeError, "'str' object is not an instance of 'bytes'"),
        (bytearray(b"{}"), TypeError, "'bytearray' object is not an instance of 'bytes'"),
        (None, TypeError, "'None' is not an instance of 'bytes'"),
    ],
)
def test_setstate_refusals_leave_the_object_unchanged(state, error, message):
    p = PunktParameters.from_json(compact(model(sent_starters=["kept"])))
    with pytest.raises(error) as info:
        p.__setstate__(state)
    assert str(info.value) == message
    assert p.sent_starters == ["kept"]


def test_setstate_takes_bytes_subclasses():
    p = PunktParameters()
    p.__setstate__(StateBytes(compact(model(sent_starters=["x"])).encode()))
    assert p.sent_starters == ["x"]


# ------------------------------------------------------------------ files


def test_save_and_load(tmp_path):
    p = PunktParameters.from_json(compact(random_model(random.Random(5))))
    path = str(tmp_path / "model.npkt.gz")
    p.save(path)
    raw = open(path, "rb").read()
    assert raw[:10] == bytes([0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF])
    assert gzip.decompress(raw).decode() == p.to_json()
    assert content(PunktParameters.load(path)) == content(p)
    # Saving again replaces the file (through a rename: nothing else is left beside it).
    PunktParameters().save(path)
    assert len(PunktParameters.load(path)) == 0
    assert os.listdir(tmp_path) == ["model.npkt.gz"]
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o666 & ~current_umask()


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_load_reads_any_gzip_member_and_only_the_first(tmp_path):
    text = compact(model(sent_starters=["first"]))
    path = tmp_path / "named.npkt.gz"
    with gzip.GzipFile(filename="named.json", mode="wb", fileobj=open(path, "wb"), mtime=1234) as f:
        f.write(text.encode())
    with open(path, "ab") as f:
        f.write(gzip.compress(compact(model(sent_starters=["second"])).encode()) + b"trailing junk")
    assert PunktParameters.load(str(path)).sent_starters == ["first"]


def gz(data):
    return gzip.compress(data, mtime=0)


@pytest.mark.parametrize(
    "data, message",
    [
        (EMPTY.encode(), "invalid gzip header"),
        (b"", "invalid gzip header"),
        (gz(b'{"a":"\xff"}'), "stream did not contain valid UTF-8"),
        (gz(EMPTY.encode())[:-12], "incomplete deflate stream"),
        (gz(EMPTY.encode())[:-8] + b"\0\0\0\0" + gz(EMPTY.encode())[-4:],
         "corrupt gzip stream does not have a matching checksum"),
        (gz(EMPTY.encode())[:10] + b"\xff" * 20, "corrupt deflate stream"),
        (gz(b"{}"), "missing field `abbrev_types` at line 1 column 2"),
    ],
)
def test_load_failures_are_oserrors(tmp_path, data, message):
    path = tmp_path / "bad.npkt.gz"
    path.write_bytes(data)
    with pytest.raises(OSError) as info:
        PunktParameters.load(str(path))
    assert type(info.value) is OSError
    assert str(info.value) == message


def test_file_system_failures(tmp_path):
    missing = str(tmp_path / "missing.npkt.gz")
    with pytest.raises(OSError) as info:
        PunktParameters.load(missing)
    assert type(info.value) is OSError
    assert str(info.value) == "No such file or directory (os error 2)"
    with pytest.raises(OSError) as info:
        PunktParameters().save(str(tmp_path / "no" / "dir" / "m.npkt.gz"))
    assert str(info.value) == "No such file or directory (os error 2)"
    for call in (lambda p: PunktParameters.load(p), lambda p: PunktParameters().save(p)):
        with pytest.raises(OSError, match="NUL"):
            call(str(tmp_path / "a\0b"))
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError):
        PunktParameters.load(tmp_path)


def test_load_limits_come_from_the_environment(tmp_path):
    # A member of a few kilobytes that inflates to 8 MiB.
    path = tmp_path / "bomb.npkt.gz"
    path.write_bytes(gz(b" " * (8 << 20) + EMPTY.encode()))
    script = (
        "import sys\nfrom vesk_nlp_core.segmentation import PunktParameters\n"
        "try:\n    PunktParameters.load(sys.argv[1])\nexcept OSError as e:\n    print(type(e).__name__, e)\n"
        "else:\n    print('loaded')\n"
    )

    def run(**env):
        full = dict(os.environ, **env)
        out = subprocess.run([sys.executable, "-c", script, str(path)], env=full, capture_output=True, text=True,
                             cwd=str(tmp_path), check=True)
        return out.stdout.strip()

    assert run() == "loaded"
    assert run(VESK_NLP_MAX_DECOMPRESSED_BYTES="1000000") == (
        "OSError %s: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 1000000 bytes" % path)
    size = path.stat().st_size
    assert run(VESK_NLP_MAX_LOAD_BYTES=str(size - 1)) == (
        "OSError %s: file size %d bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of %d bytes" % (path, size, size - 1))


# ------------------------------------------------------------------ embedded default


def test_embedded_default_model():
    with open(ABBREVIATION_LIST, encoding="utf-8") as f:
        listed = json.load(f)
    a = PunktParameters.default_embedded()
    b = PunktParameters.default_embedded()
    assert a is not b and type(a) is PunktParameters
    doc = content(a)
    assert doc["decision_weights"] == DEFAULT_WEIGHTS
    # The project's list, provided before training; the rest was learned.
    provided = {k: v["Provided"] for k, v in doc["abbrev_types"].items() if "Provided" in v}
    assert provided == {k: {"source": "data/punkt_abbreviations_en.json", "added_at": 0} for k in listed}
    assert len(a) > len(provided) and a.num_sent_starters > 0
    assert doc["total_tokens"] > 1_000_000 and len(doc["token_stats"]) > 10_000
    assert set(doc["ortho_context"].values()) <= {f for f in range(64) if f & ~(2 | 4 | 16 | 32) == 0}
    assert content(b) == doc


def test_embedded_default_model_splits_the_gold_set():
    tokenizer = PunktTokenizer(PunktParameters.default_embedded())
    precision, recall, f1 = punkt_gold.f1(tokenizer.tokenize_spans)
    assert f1 >= 0.97, (precision, recall)
