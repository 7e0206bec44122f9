"""Submodule diff: py_diff_documents against a plain reference written here
(every pair scored on its own by compare_batch, rounded to single precision,
matched greedily), the units of every granularity against the segmentation
functions, the single-precision threshold edges and the errors."""
import json
import math
import random
import struct

import pytest
from outcomes import raised_named
from punkt_models import model

from vesk_nlp_core._native import algorithms as A
from vesk_nlp_core._native import segmentation as S
from vesk_nlp_core._native.diff import py_diff_documents as diff

SEGMENT = {"sentence": S.py_segment_sentences, "paragraph": S.py_segment_paragraphs,
           "line": S.py_segment_lines, "paragraph_simple": S.py_segment_paragraphs_simple}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# Without a tokenizer the diff cuts sentences with the embedded default model
# (py_segment_sentences would take an empty one).
DEFAULT_TOKENIZER = S.PunktTokenizer(S.PunktParameters.default_embedded())


def units(text, granularity="line"):
    cut = SEGMENT[granularity]
    found = cut(text, DEFAULT_TOKENIZER) if granularity in ("sentence", "paragraph") else cut(text)
    return [{"start": u["start"], "end": u["end"], "text": u["text"]} for u in found]


def reference(a, b, granularity="line", algorithm="token-jaccard", n=2, lowercase=True, prefix_weight=0.1,
              match_threshold=0.85, modify_threshold=0.4, detect_moves=False, move_distance_ratio=0.1):
    left, right = units(a, granularity), units(b, granularity)
    na, nb = len(left), len(right)
    match, modify, ratio = f32(match_threshold), f32(modify_threshold), f32(move_distance_ratio)

    def score(x, y):
        try:
            result = A.compare_batch([(x, y)], algorithm, n=n, lowercase=lowercase, prefix_weight=prefix_weight)
            return f32(result[0]["similarity"])
        except ValueError:
            return 0.0

    candidates = [] if na == 0 or nb == 0 else sorted(
        ((s, i, j) for i in range(na) for j in range(nb) if (s := score(left[i]["text"], right[j]["text"])) >= modify),
        key=lambda c: (-c[0], c[1], c[2]))
    match_of, right_taken = {}, set()
    for s, i, j in candidates:
        if i not in match_of and j not in right_taken:
            match_of[i] = (j, s)
            right_taken.add(j)

    def side(index, unit):
        return {"index": index, **unit}

    ops = []
    for i in range(na):
        if i not in match_of:
            ops.append({"kind": "removed", "score": 0.0, "left": side(i, left[i]), "right": None})
            continue
        j, s = match_of[i]
        kind = "unchanged" if s >= match else "modified"
        if kind == "unchanged" and detect_moves:
            distance = f32(f32(abs(f32(i) - f32(j))) / f32(max(na, nb, 1)))
            kind = "moved" if distance > ratio else kind
        ops.append({"kind": kind, "score": s, "left": side(i, left[i]), "right": side(j, right[j])})
    ops += [{"kind": "added", "score": 0.0, "left": None, "right": side(j, right[j])}
            for j in range(nb) if j not in right_taken]
    return ops


def kinds(ops):
    return [(op["kind"], op["left"] and op["left"]["index"], op["right"] and op["right"]["index"]) for op in ops]


def test_the_worked_example():
    a, b = "alpha\nbeta\ngamma", "alpha\ngamma\ndelta"
    ops = diff(a, b, granularity="line")
    assert kinds(ops) == [("unchanged", 0, 0), ("removed", 1, None), ("unchanged", 2, 1), ("added", None, 2)]
    assert ops[1] == {"kind": "removed", "score": 0.0, "left": {"index": 1, "start": 6, "end": 10, "text": "beta"},
                      "right": None}
    assert [list(op) for op in ops] == [["kind", "score", "left", "right"]] * 4
    assert list(ops[0]["left"]) == ["index", "start", "end", "text"]
    # The deletion shifts gamma by one of three positions, 1/3 > 0.1.
    assert [k for k, _, _ in kinds(diff(a, b, granularity="line", detect_moves=True))] == [
        "unchanged", "removed", "moved", "added"]


TEN = "\n".join(f"line number {w} here" for w in "abcdefghij")
TEN_ROTATED = "\n".join(TEN.split("\n")[1:] + TEN.split("\n")[:1])
TWENTY = " ".join("abcdefghijklmnopqrst")

STATED = [
    # (a, b, keywords, expected (kind, left, right) triples, expected scores or None)
    ("", "", {}, [], None),
    ("", "x\ny\nz", {}, [("added", None, 0), ("added", None, 1), ("added", None, 2)], [0.0] * 3),
    ("x\ny\nz", "", {}, [("removed", 0, None), ("removed", 1, None), ("removed", 2, None)], [0.0] * 3),
    ("a b\nc d\ne f", "a b\nc d\ne f", {"detect_moves": True},
     [("unchanged", 0, 0), ("unchanged", 1, 1), ("unchanged", 2, 2)], [1.0] * 3),
    # Two equal left units for one right unit: the smaller index wins.
    ("same\nsame", "same", {}, [("unchanged", 0, 0), ("removed", 1, None)], [1.0, 0.0]),
    # Unit 0 goes to the end: a shift of 9/10 is a move; the others shift by
    # exactly one in ten, the default ratio in single precision, so they stay.
    (TEN, TEN_ROTATED, {"detect_moves": True},
     [("moved", 0, 9)] + [("unchanged", i, i - 1) for i in range(1, 10)], [1.0] * 10),
    # One unit a side: the denominator is 1 and the distance 0.
    ("a b", "a b", {"detect_moves": True, "move_distance_ratio": 0.0}, [("unchanged", 0, 0)], [1.0]),
    # 17 of 20 words kept: Jaccard 0.85 exactly, at the default threshold in
    # single precision.
    (TWENTY, TWENTY[:-6], {}, [("unchanged", 0, 0)], [f32(0.85)]),
    (TWENTY, TWENTY[:-6], {"match_threshold": 0.8500001}, [("modified", 0, 0)], [f32(0.85)]),
    # Scores are widened single-precision values.
    ("abcde", "abcdx", {"algorithm": "levenshtein"}, [("modified", 0, 0)], [0.800000011920929]),
    # Modify threshold above the match threshold: every match is unchanged.
    ("abcde", "abcdx", {"algorithm": "levenshtein", "modify_threshold": 0.9, "match_threshold": 0.5},
     [("removed", 0, None), ("added", None, 0)], [0.0, 0.0]),
    ("abcde", "abcdx", {"algorithm": "levenshtein", "modify_threshold": 0.7, "match_threshold": 0.5},
     [("unchanged", 0, 0)], [0.800000011920929]),
    # A modify threshold of 0 makes failed pairs (hamming over different
    # lengths) candidates with score 0.
    ("ab\nxyz", "abc", {"algorithm": "hamming", "modify_threshold": 0.0},
     [("modified", 0, 0), ("removed", 1, None)], [0.0, 0.0]),
    ("ab", "abc", {"algorithm": "hamming"}, [("removed", 0, None), ("added", None, 0)], [0.0, 0.0]),
    # A NaN threshold keeps no candidate; a NaN match threshold makes every
    # match modified.
    ("a b", "a b", {"modify_threshold": math.nan}, [("removed", 0, None), ("added", None, 0)], [0.0, 0.0]),
    ("a b", "a b", {"match_threshold": math.nan}, [("modified", 0, 0)], [1.0]),
    # Options reach the measure: lowercase is on by default.
    ("The Cat", "the cat", {}, [("unchanged", 0, 0)], [1.0]),
    ("The Cat", "the cat", {"lowercase": False}, [("removed", 0, None), ("added", None, 0)], [0.0, 0.0]),
]


@pytest.mark.parametrize("a,b,keywords,expected,scores", STATED)
def test_stated_cases(a, b, keywords, expected, scores):
    ops = diff(a, b, granularity="line", **keywords)
    assert kinds(ops) == expected
    if scores is not None:
        assert [op["score"] for op in ops] == scores
    assert ops == reference(a, b, **keywords)


VOCABULARY = ["the", "cat", "sat", "on", "mat", "The", "dog", "ran", "é", "中文", "😀", "fox", "a"]


def random_document(rng, lines):
    return "\n".join(" ".join(rng.choice(VOCABULARY) for _ in range(rng.randint(0, 6))) for _ in range(lines))


def edited(rng, text):
    """Lines deleted, inserted, changed a word and moved."""
    lines = text.split("\n")
    out = []
    for line in lines:
        roll = rng.random()
        if roll < 0.15:
            continue
        if roll < 0.4:
            words = line.split(" ")
            words[rng.randrange(len(words))] = rng.choice(VOCABULARY)
            line = " ".join(words)
        out.append(line)
        if rng.random() < 0.15:
            out.append(random_document(rng, 1))
    if len(out) > 2 and rng.random() < 0.5:
        out.insert(rng.randrange(len(out)), out.pop(rng.randrange(len(out))))
    return "\n".join(out)


ALGORITHMS = ["token-jaccard", "token-ngram-jaccard", "ngram-jaccard", "ngram-cosine", "token-ngram-overlap",
              "sorensen-dice", "soundex", "metaphone", "levenshtein", "jaro-winkler", "hamming", "lcs"]


@pytest.mark.parametrize("algorithm", ALGORITHMS)
def test_random_documents_match_the_reference(algorithm):
    # Many rows go to the worker pool, and the Jaccard measures skip pairs
    # that cannot reach the modify threshold: neither may change a result.
    rng = random.Random(algorithm)
    for trial in range(12):
        a = random_document(rng, rng.randint(0, 40))
        b = edited(rng, a)
        keywords = {
            "algorithm": algorithm, "n": rng.randint(1, 3), "lowercase": rng.random() < 0.5,
            "match_threshold": rng.choice([0.85, 0.7, 1.0, 0.3]),
            "modify_threshold": rng.choice([0.4, 0.0, 0.25, 0.5, 0.75, 1.0, 0.9999]),
            "detect_moves": rng.random() < 0.5, "move_distance_ratio": rng.choice([0.1, 0.0, 0.25]),
        }
        assert diff(a, b, granularity="line", **keywords) == reference(a, b, **keywords), (trial, keywords)


def lines(*parts):
    return "\n".join(line for part in parts for line in part)


# Texts at one edit from "abcd", all distinct: 40 right lines that "abcd"
# scores alike, the first 16 of them twice, once before the others and once
# after them.
NEAR = [f"abc{c}" for c in "efghijklmnopqrstuvwxyzEFGHIJKLMNOPQRSTUV"]

# Units so alike that a left unit has far more candidates than the matching
# keeps for it at first, and must look for more once those are taken: equal
# lines on both sides, distinct left lines that all prefer the same equal
# right lines, short numbered lines whose pairs nearly all reach the modify
# threshold, and many short lines over a two-word vocabulary. Equal right
# lines are taken first to last; a right text seen again later moves behind
# texts that came after its first line, so the 40 "abcd" lines take the 16
# early lines, then the 24 middle ones, never the late repeats.
CROWDED = [
    (lines(["abcd"] * 40), lines(NEAR[:16], NEAR[16:], NEAR[:16]), {"algorithm": "levenshtein"}),
    (lines(["abcd"] * 20, ["abce"] * 30), lines(NEAR[:16], ["abcd"] * 3, NEAR[16:], NEAR[:16], ["abce"] * 5),
     {"algorithm": "levenshtein"}),
    (lines(["x y", "x z"] * 30, ["x"] * 20), lines(["x z"] * 25, ["x y z"] * 40, ["x y"] * 10, ["x"]),
     {"detect_moves": True}),
    (lines(["}"] * 60, ["end"] * 5, ["}"] * 3), lines(["end"] * 3, ["}"] * 50, ["x"]), {}),
    (lines(["}"] * 40), lines(["}"] * 70), {"algorithm": "jaro-winkler", "detect_moves": True}),
    (lines(f"item {i}" for i in range(50)), lines(["item"] * 45, ["item 3"]),
     {"algorithm": "levenshtein", "modify_threshold": 0.3}),
    (lines(f"a{i}" for i in range(150)), lines(f"b{i}" for i in range(150)), {"algorithm": "levenshtein"}),
    (lines(f"a{i}" for i in range(90)), lines(f"b{i}" for i in range(0, 180, 2)),
     {"algorithm": "ngram-jaccard", "n": 1, "modify_threshold": 0.2}),
    # Distinct texts that score 1 against one another (spaces and case
    # differ), more of them than a row keeps at first; left units left over
    # once they are taken, and left units with no pair scoring 1, fall back
    # on the pairs below 1.
    (lines(["a b"] * 30, ["x a b"] * 4, ["a d"] * 2, ["A  B"] * 3, ["p q"] * 3),
     lines(("a" + " " * k + "b" for k in range(1, 25)), ["A b"] * 3, ["a b c"] * 3, ["a b"] * 2, ["d a"],
           ["p q r"] * 2, ["p q"]),
     {"detect_moves": True}),
    # A run whose pairs scoring high serve it whole until another run takes
    # one of them: it looks again among the lower pairs.
    (lines(["a b c d e f g h i j"] * 2, ["a b c d e f g h i k"]),
     lines(["a b c d e f g h i j", "a b c d e f g h i k", "a b c d e f w x y z"]), {}),
    (lines(["a b c d e f g h i j"] * 2, ["a b c d e f g h i k"]),
     lines(["a b c d e f g h i j", "a b c d e f g h i k", "a b c d e f g w x y"]), {"modify_threshold": 0.75}),
]


@pytest.mark.parametrize("a,b,keywords", CROWDED)
def test_crowded_candidates_match_the_reference(a, b, keywords):
    assert diff(a, b, granularity="line", **keywords) == reference(a, b, **keywords)


@pytest.mark.parametrize("algorithm", ["token-jaccard", "levenshtein", "lcs"])
def test_many_equal_short_lines_match_the_reference(algorithm):
    rng = random.Random(algorithm)
    words = ["a", "b", "a b"]
    for _ in range(3):
        a = "\n".join(rng.choice(words) for _ in range(rng.randint(50, 120)))
        b = "\n".join(rng.choice(words) for _ in range(rng.randint(50, 120)))
        keywords = {"algorithm": algorithm, "modify_threshold": rng.choice([0.0, 0.3, 0.5])}
        assert diff(a, b, granularity="line", **keywords) == reference(a, b, **keywords), keywords


@pytest.mark.parametrize("algorithm", ["token-jaccard", "token-ngram-jaccard", "ngram-jaccard"])
def test_documents_of_repeated_sentences_match_the_reference(algorithm):
    # A few sentences repeated many times, some copies edited by a word or
    # more: many equal pairs, and edited pairs at every level of score.
    rng = random.Random(algorithm)
    for _ in range(3):
        base = [" ".join(rng.choice(VOCABULARY) for _ in range(rng.randint(1, 9))) + "." for _ in range(8)]
        a = " ".join(rng.choice(base) for _ in range(rng.randint(30, 60)))
        right = []
        for s in a.split(". "):
            words = s.split(" ")
            for _ in range(rng.choice([0, 0, 0, 1, 2, 4])):
                words[rng.randrange(len(words))] = rng.choice(VOCABULARY)
            if rng.random() > 0.1:
                right.append(" ".join(words).rstrip(".") + ".")
        b = " ".join(right)
        keywords = {"algorithm": algorithm, "modify_threshold": rng.choice([0.4, 0.2, 0.75]),
                    "detect_moves": rng.random() < 0.5}
        assert diff(a, b, **keywords) == reference(a, b, "sentence", **keywords), keywords


TEXT_A = ("Dr. Smith went to Zürich. He met 中文 speakers there!\n\nThe second paragraph starts here. "
          "It has two sentences 😀.\nA line inside it.\n\n\nLast paragraph.")
TEXT_B = ("Dr. Smith went to Zürich. He met many 中文 speakers there!\n\nLast paragraph.\n\n"
          "The second paragraph starts here. It has two sentences 😀.")


@pytest.mark.parametrize("granularity", list(SEGMENT))
def test_every_granularity_cuts_units_and_offsets_slice_the_texts(granularity):
    ops = diff(TEXT_A, TEXT_B, granularity=granularity, lowercase=False)
    left = [op["left"] for op in ops if op["left"]]
    right = sorted((op["right"] for op in ops if op["right"]), key=lambda s: s["index"])
    assert [(s["start"], s["end"], s["text"]) for s in left] == [
        (u["start"], u["end"], u["text"]) for u in units(TEXT_A, granularity)]
    assert [(s["start"], s["end"], s["text"]) for s in right] == [
        (u["start"], u["end"], u["text"]) for u in units(TEXT_B, granularity)]
    assert [s["index"] for s in left] == list(range(len(left)))
    assert [s["index"] for s in right] == list(range(len(right)))
    for s in left:
        assert TEXT_A[s["start"]:s["end"]] == s["text"]
    for s in right:
        assert TEXT_B[s["start"]:s["end"]] == s["text"]
    assert ops == reference(TEXT_A, TEXT_B, granularity, lowercase=False)


def test_a_given_tokenizer_cuts_the_sentences():
    params = S.PunktParameters.from_json(json.dumps(model(
        abbrev_types={"dr": {"Provided": {"extra": {}, "source": "s", "added_at": 1}}})))
    tokenizer = S.PunktTokenizer(params)
    a, b = "Dr. Smith came. He left.", "Dr. Smith came. She left."
    with_model = diff(a, b, tokenizer=tokenizer)
    assert [op["left"]["text"] for op in with_model if op["left"]] == ["Dr. Smith came.", "He left."]
    # The default model knows the abbreviation too; an empty model does not.
    assert [op["left"]["text"] for op in diff(a, b) if op["left"]] == ["Dr. Smith came.", "He left."]
    empty = S.PunktTokenizer(S.PunktParameters())
    assert [op["left"]["text"] for op in diff(a, b, tokenizer=empty) if op["left"]] == [
        "Dr.", "Smith came.", "He left."]
    assert [op["left"]["text"] for op in diff(a, b, granularity="paragraph", tokenizer=tokenizer)] == [a]
    # The line granularity never uses a tokenizer.
    assert diff(a, b, granularity="line", tokenizer=tokenizer) == diff(a, b, granularity="line")


REFUSALS = [
    # Checked before any work, so empty texts raise too.
    ({"granularity": "Sentence"}, ("ValueError", 'unknown granularity "Sentence"; valid options: sentence, '
                                  "paragraph, line, paragraph_simple", [])),
    ({"granularity": 'a"b\\c\n'}, ("ValueError", 'unknown granularity "a\\"b\\\\c\\n"; valid options: sentence, '
                                  "paragraph, line, paragraph_simple", [])),
    ({"algorithm": "nonsense"}, ("ValueError", "unknown algorithm: nonsense", [])),
    ({"algorithm": "jaro-winkler", "prefix_weight": 0.3},
     ("ValueError", "parameter out of range: prefix_weight must be in [0.0, 0.25], got 0.3", [])),
    ({"algorithm": "ngram-jaccard", "n": 0}, ("ValueError", "window size must be non-zero", [])),
    ({"n": -1}, ("OverflowError", "can't convert negative int to unsigned", ["while processing 'n'"])),
    ({"tokenizer": 3}, ("TypeError", "'int' object is not an instance of 'PunktTokenizer'",
                        ["while processing 'tokenizer'"])),
    ({"match_threshold": "high"}, ("TypeError", "must be real number, not str", ["while processing 'match_threshold'"])),
    ({"detect_moves": 1}, ("TypeError", "'int' object is not an instance of 'bool'", ["while processing 'detect_moves'"])),
]


@pytest.mark.parametrize("keywords,expected", REFUSALS)
@pytest.mark.parametrize("a,b", [("", ""), ("one\ntwo", "two\nthree")])
def test_refusals(a, b, keywords, expected):
    assert raised_named(diff, a, b, **keywords) == expected


def test_a_prefix_weight_only_matters_to_jaro_winkler():
    assert kinds(diff("a", "a", granularity="line", prefix_weight=0.3)) == [("unchanged", 0, 0)]


def test_call_forms():
    assert diff(b="x", a="x", granularity="line") == diff("x", "x", granularity="line")
    assert raised_named(diff, "x", "x", "line")[0] == "TypeError"
    assert raised_named(diff, "x")[0] == "TypeError"
