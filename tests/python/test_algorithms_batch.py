"""Submodule algorithms: compare_batch, most_similar and least_similar. The
rankings are checked against the pairs scored one at a time by compare_batch
and ordered here with Python's stable sort."""
import math
import random
import re

import pytest
from outcomes import raised_named

from vesk_nlp_core._native import algorithms as A
from vesk_nlp_core._native import diff as D

NAMES = ["levenshtein", "osa", "damerau", "damerau-levenshtein", "hamming", "lcs", "longest-common-substring",
         "jaro", "jaro-winkler", "dice", "sorensen-dice", "ngram-jaccard", "ngram-cosine", "ngram-overlap",
         "token-jaccard", "token-ngram-jaccard", "token-ngram-cosine", "token-ngram-overlap", "soundex", "metaphone"]


def one_pair(a, b, algorithm, **options):
    """The similarity of one pair, or None where the measure refuses it."""
    try:
        return A.compare_batch([(a, b)], algorithm, **options)[0]["similarity"]
    except ValueError:
        return None


def reference_ranking(query, choices, algorithm, k, most, threshold=None, **options):
    scored = [(c, one_pair(query, c, algorithm, **options)) for c in choices]
    kept = [(c, s) for c, s in scored if s is not None]
    if threshold is not None:
        kept = [(c, s) for c, s in kept if (s >= threshold if most else s <= threshold)]
    kept.sort(key=lambda e: -e[1] if most else e[1])  # stable: ties stay in input order
    return kept[:k]


APPLE = ["apply", "ape", "apple"]
RANKINGS = [
    # (function, query, choices, algorithm, k, keywords, expected)
    (A.most_similar, "apple", APPLE, "levenshtein", 2, {}, [("apple", 1.0), ("apply", 0.8)]),
    (A.least_similar, "apple", APPLE, "levenshtein", 1, {}, [("ape", 0.6)]),
    (A.most_similar, "apple", APPLE, "levenshtein", 3, {"threshold": 0.7}, [("apple", 1.0), ("apply", 0.8)]),
    (A.least_similar, "apple", APPLE, "levenshtein", 3, {"threshold": 0.7}, [("ape", 0.6)]),
    (A.most_similar, "apple", APPLE, "levenshtein", 3, {"threshold": 0.8}, [("apple", 1.0), ("apply", 0.8)]),
    (A.least_similar, "apple", APPLE, "levenshtein", 3, {"threshold": 0.8}, [("ape", 0.6), ("apply", 0.8)]),
    (A.most_similar, "apple", APPLE, "levenshtein", 3, {"threshold": math.nan}, []),
    (A.least_similar, "apple", APPLE, "levenshtein", 3, {"threshold": math.nan}, []),
    # Ties keep input order, in both directions.
    (A.most_similar, "ab", ["ax", "ay", "ab"], "levenshtein", 3, {}, [("ab", 1.0), ("ax", 0.5), ("ay", 0.5)]),
    (A.least_similar, "ab", ["ax", "ay", "ab"], "levenshtein", 3, {}, [("ax", 0.5), ("ay", 0.5), ("ab", 1.0)]),
    (A.most_similar, "ab", ["ab", "zz", "ab"], "levenshtein", 2, {}, [("ab", 1.0), ("ab", 1.0)]),
    # k above the number of choices: all of them, sorted.
    (A.most_similar, "ab", ["zz", "az"], "levenshtein", 10, {}, [("az", 0.5), ("zz", 0.0)]),
    # Choices the measure refuses are left out silently.
    (A.most_similar, "abc", ["abd", "ab", "xyz"], "hamming", 3, {}, [("abd", 0.6666666666666667), ("xyz", 0.0)]),
    (A.least_similar, "abc", ["ab", "abcd"], "hamming", 3, {}, []),
    # No choices or k = 0: nothing is scored, so the name is never looked at.
    (A.most_similar, "a", [], "nonsense", 1, {}, []),
    (A.least_similar, "a", ["a"], "nonsense", 0, {}, []),
    # The prefix weight only matters to jaro-winkler.
    (A.most_similar, "ab", ["ab"], "levenshtein", 1, {"prefix_weight": 0.3}, [("ab", 1.0)]),
    # The options reach the measure.
    (A.most_similar, "The Cat", ["the cat", "a dog"], "token-jaccard", 1, {"lowercase": True}, [("the cat", 1.0)]),
    (A.most_similar, "The Cat", ["the cat", "The dog"], "token-jaccard", 1, {}, [("The dog", 1 / 3)]),
    (A.most_similar, "abcd", ["abxd", "abcx"], "ngram-jaccard", 1, {"n": 3}, [("abcx", 1 / 3)]),
]


@pytest.mark.parametrize("fn,query,choices,algorithm,k,keywords,expected", RANKINGS)
def test_rankings(fn, query, choices, algorithm, k, keywords, expected):
    got = fn(query, choices, algorithm, k, **keywords)
    assert got == expected
    assert all(type(c) is str and type(s) is float for c, s in got)


RANK_ERRORS = [
    (("a", ["b"], "nonsense", 1), {}, "unknown algorithm: nonsense"),
    # The parameter is refused before any choice is scored, even when every
    # choice would score.
    (("ab", ["ab"]), {"prefix_weight": 0.3}, "parameter out of range: prefix_weight must be in [0.0, 0.25], got 0.3"),
    (("ab", ["ab"], "ngram-cosine"), {"n": 0}, "window size must be non-zero"),
    (("ab", ["ab"], "token-ngram-overlap"), {"n": 0}, "window size must be non-zero"),
]


@pytest.mark.parametrize("fn", [A.most_similar, A.least_similar])
@pytest.mark.parametrize("args,keywords,message", RANK_ERRORS)
def test_ranking_refusals(fn, args, keywords, message):
    assert raised_named(fn, *args, **keywords) == ("ValueError", message, [])


def random_texts(rng, count):
    # Few letters and words, so that many scores tie; lengths vary, so that
    # hamming refuses some.
    words = ["ab", "ba", "abc", "é", "Ab", "b"]
    out = []
    for _ in range(count):
        if rng.random() < 0.5:
            out.append("".join(rng.choice("abé ") for _ in range(rng.randint(0, 5))))
        else:
            out.append(" ".join(rng.choice(words) for _ in range(rng.randint(0, 4))))
    return out


@pytest.mark.parametrize("algorithm", NAMES)
def test_large_rankings_equal_the_pairs_scored_one_by_one(algorithm):
    # 1000 choices are scored on the worker pool with a prepared query; the
    # reference scores every pair on its own.
    rng = random.Random(algorithm)
    choices = random_texts(rng, 1000)
    options = {"n": 1 + rng.randrange(3), "lowercase": rng.random() < 0.5, "prefix_weight": 0.2}
    for query in ("abé", "ab ba", ""):
        for fn, most in ((A.most_similar, True), (A.least_similar, False)):
            for k, threshold in ((len(choices), None), (7, 0.5)):
                got = fn(query, choices, algorithm, k, threshold=threshold, **options)
                assert got == reference_ranking(query, choices, algorithm, k, most, threshold, **options)


def test_appending_the_64th_choice_keeps_the_order_of_the_others():
    # 63 choices are scored in order on the calling thread; the 64th sends
    # the whole ranking to the pool, which splits it into two ranges of 32.
    rng = random.Random(64)
    choices = random_texts(rng, 64)
    for fn in (A.most_similar, A.least_similar):
        sequential = fn("ab ba", choices[:63], "jaro-winkler", 64)
        pooled = fn("ab ba", choices, "jaro-winkler", 64)
        assert len(pooled) == 64
        # The 64th choice has the largest index: last among its equals.
        last = (choices[63], A.jaro_winkler("ab ba", choices[63])["similarity"])
        del pooled[len(pooled) - 1 - pooled[::-1].index(last)]
        assert pooled == sequential


def test_compare_batch_scores_in_pair_order():
    assert A.compare_batch([("kit", "kit"), ("kit", "kin")], "levenshtein") == [
        {"distance": 0.0, "normalized": 0.0, "similarity": 1.0},
        {"distance": 1.0, "normalized": 0.3333333333333333, "similarity": 0.6666666666666667},
    ]
    assert A.compare_batch([("MARTHA", "MARHTA")]) == [A.jaro_winkler("MARTHA", "MARHTA")]
    assert A.compare_batch([("MARTHA", "MARHTA")], prefix_weight=0.2) == [A.jaro_winkler("MARTHA", "MARHTA", 0.2)]
    assert A.compare_batch([("a b c", "A b")], "token-jaccard", lowercase=True) == [
        A.token_jaccard("a b c", "A b", True)]
    assert A.compare_batch([("abcd", "abce")], "ngram-overlap", n=3) == [A.ngram_overlap("abcd", "abce", 3)]
    assert A.compare_batch([], "nonsense") == []
    assert A.compare_batch((), prefix_weight=7) == []


COMPARE_BATCH_ERRORS = [
    (([("a", "b"), ("abc", "ab")], "hamming"), {}, ("ValueError", "strings must be equal length (got 3 and 2)", [])),
    (([("a", "b")], "nonsense"), {}, ("ValueError", "unknown algorithm: nonsense", [])),
    (([("a", "b")],), {"prefix_weight": -1.0},
     ("ValueError", "parameter out of range: prefix_weight must be in [0.0, 0.25], got -1", [])),
    (([("a", "b")], "ngram-jaccard"), {"n": 0}, ("ValueError", "window size must be non-zero", [])),
]


@pytest.mark.parametrize("args,keywords,expected", COMPARE_BATCH_ERRORS)
def test_compare_batch_refusals(args, keywords, expected):
    assert raised_named(A.compare_batch, *args, **keywords) == expected


@pytest.mark.parametrize("call,kind,note", [
    (lambda: A.compare_batch("ab"), TypeError, "while processing 'pairs'"),
    (lambda: A.compare_batch([["a", "b"]]), TypeError, "while processing 'pairs'"),
    (lambda: A.compare_batch([("a", "b", "c")]), ValueError, "while processing 'pairs'"),
    (lambda: A.compare_batch([("a", 1)]), TypeError, "while processing 'pairs'"),
    (lambda: A.most_similar("a", "abc"), TypeError, "while processing 'choices'"),
    (lambda: A.most_similar("a", ["b"], k=-1), OverflowError, "while processing 'k'"),
    (lambda: A.least_similar("a", ["b"], threshold="0.5"), TypeError, "while processing 'threshold'"),
    (lambda: A.least_similar(1, ["b"]), TypeError, "while processing 'query'"),
])
def test_argument_conversion_failures_name_the_argument(call, kind, note):
    with pytest.raises(kind) as info:
        call()
    assert info.value.__notes__ == [note]


def test_ranking_options_are_keyword_only():
    assert raised_named(A.most_similar, "a", ["a"], "levenshtein", 1, 2)[0] == "TypeError"
    assert A.most_similar(query="a", choices=["b", "a"], algorithm="levenshtein", k=1) == [("a", 1.0)]


def listed_algorithm_names(doc):
    """The names a docstring's paragraph on the algorithm argument lists."""
    listed = re.search(r"`algorithm` is one of the measure names:(.*?)\.", doc, re.S)
    assert listed, doc
    return [name.strip() for name in listed.group(1).split(",")]


def test_the_docstrings_list_exactly_the_accepted_algorithm_names():
    for fn in (A.most_similar, A.least_similar, A.compare_batch, D.py_diff_documents):
        assert listed_algorithm_names(fn.__doc__) == NAMES, fn.__name__
    for name in NAMES:
        assert A.compare_batch([("ab", "ab")], name)[0]["similarity"] == 1.0
    # Spellings close to the listed ones (the Python function names among them) are refused.
    near = {n.replace("-", "_") for n in NAMES} | {n.title() for n in NAMES} | {n + " " for n in NAMES}
    near |= {"sorensen_dice", "longest_common_substring_length", "lcs_distance", "ngram", ""}
    for name in sorted(near - set(NAMES)):
        with pytest.raises(ValueError, match="unknown algorithm: "):
            A.compare_batch([("ab", "ab")], name)
