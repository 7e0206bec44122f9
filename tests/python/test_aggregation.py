"""Submodule aggregation: the eight label rules over flat NumPy arrays."""
import math
import random
import subprocess
import sys

import numpy as np
import pytest
from outcomes import outcome_as, u32

from vesk_nlp_core._native import aggregation as agg

NAN = float("nan")
INF = float("inf")
U32_MAX = 2**32 - 1


def f64(*values):
    return np.array(values, dtype=np.float64)


def plain(r):
    """A result as a plain value: a list for an array of labels."""
    if isinstance(r, np.ndarray):
        assert r.dtype == np.uint32 and r.ndim == 1
        return r.tolist()
    return r


def outcome(fn, *args, **kwargs):
    """The result as a plain value, or (exception type name, message, notes)."""
    return outcome_as(plain, fn, *args, **kwargs)


# ---------------------------------------------------------------- a reference written from the rules

def ref_chunks(ids, offsets):
    return [ids[offsets[c]:offsets[c + 1]] for c in range(len(offsets) - 1)]


def ref_chunk_counts(ids, offsets, n_labels):
    count = [0] * n_labels
    for chunk in ref_chunks(ids, offsets):
        for label in set(chunk):
            count[label] += 1
    return count


def ref_vote(ids, offsets, n_labels):
    if n_labels == 0 or len(offsets) == 1:
        return None
    best, out = 0, None
    for label, c in enumerate(ref_chunk_counts(ids, offsets, n_labels)):
        if c > best:
            best, out = c, label
    return out


def ref_majority(ids, offsets, n_labels, threshold):
    if n_labels == 0 or len(offsets) == 1:
        return None
    quota = threshold * (len(offsets) - 1)
    for label, c in enumerate(ref_chunk_counts(ids, offsets, n_labels)):
        if c >= quota:
            return label
    return None


def ref_union(ids, offsets, n_labels):
    return sorted(set(ids))


def ref_intersection(ids, offsets, n_labels):
    if n_labels == 0 or len(offsets) == 1:
        return []
    counts = ref_chunk_counts(ids, offsets, n_labels)
    return [label for label, c in enumerate(counts) if c == len(offsets) - 1]


def ref_weighted(ids, offsets, weights, n_labels, threshold):
    """(scores, cutoff), or None when the rules give nothing."""
    if n_labels == 0 or len(offsets) == 1:
        return None
    total = 0.0
    for w in weights:
        total += w
    if total <= 0:
        return None
    scores = [0.0] * n_labels
    for w, chunk in zip(weights, ref_chunks(ids, offsets)):
        for label in set(chunk):
            scores[label] += w
    return scores, threshold * total


def ref_weighted_single(ids, offsets, weights, n_labels, threshold):
    r = ref_weighted(ids, offsets, weights, n_labels, threshold)
    if r is None:
        return None
    scores, cutoff = r
    best, out = -INF, None
    for label, s in enumerate(scores):
        if s >= cutoff and s > best:
            best, out = s, label
    return out


def ref_weighted_multi(ids, offsets, weights, n_labels, threshold):
    r = ref_weighted(ids, offsets, weights, n_labels, threshold)
    if r is None:
        return []
    scores, cutoff = r
    return [label for label, s in enumerate(scores) if s >= cutoff]


def ref_maxima(ids, scores):
    maxima = {}
    for label, s in zip(ids, scores):
        if label not in maxima or s > maxima[label]:
            maxima[label] = s
    return maxima


def ref_max_score_single(ids, scores, n_labels, threshold=None):
    maxima = ref_maxima(ids, scores)
    best, out = -INF, None
    for label in range(n_labels):
        if label in maxima and maxima[label] > best:
            best, out = maxima[label], label
    if out is not None and threshold is not None and best < threshold:
        return None
    return out


def ref_max_score_multi(ids, scores, n_labels, threshold=None):
    t = 0.0 if threshold is None else threshold
    maxima = ref_maxima(ids, scores)
    return [label for label in range(n_labels) if label in maxima and maxima[label] > t]


# ---------------------------------------------------------------- cases

CASES = [
    # (rule, arguments, result)
    ("vote, a repeat counts once per chunk", agg.vote, (u32(2, 2, 1), u32(0, 2, 3), 3), 1),
    ("vote, one offset", agg.vote, (u32(), u32(0), 3), None),
    ("vote, no labels", agg.vote, (u32(), u32(0, 0), 0), None),
    ("vote, only empty chunks", agg.vote, (u32(), u32(0, 0, 0), 4), None),
    ("vote, ties to the lowest id", agg.vote, (u32(3, 1, 1, 3), u32(0, 2, 4), 4), 1),
    ("majority, lowest qualifying id, not the most frequent", agg.majority,
     (u32(1, 0, 1, 0, 1, 1, 1), u32(0, 2, 4, 5, 6, 7), 2, 0.4), 0),
    ("majority, quota not reached", agg.majority, (u32(0, 1), u32(0, 1, 2), 2, 1.0), None),
    ("majority, threshold 1 is accepted", agg.majority, (u32(0, 0), u32(0, 1, 2), 1, 1.0), 0),
    ("ids before the first offset: union", agg.union, (u32(4, 3), u32(1, 2), 5), [3, 4]),
    ("ids before the first offset: vote", agg.vote, (u32(4, 3), u32(1, 2), 5), 3),
    ("ids before the first offset: intersection", agg.intersection, (u32(4, 3), u32(1, 2), 5), [3]),
    ("union, ascending and distinct", agg.union, (u32(7, 2, 7, 0), u32(0, 4), 8), [0, 2, 7]),
    ("union, nothing", agg.union, (u32(), u32(0), 0), []),
    ("intersection, one empty chunk", agg.intersection, (u32(1, 2, 1), u32(0, 2, 2, 3), 3), []),
    ("intersection, no chunks", agg.intersection, (u32(), u32(0), 3), []),
    ("weighted_single", agg.weighted_single, (u32(0, 1, 1, 2), u32(0, 2, 4), f64(1.0, 3.0), 3, 0.5), 1),
    ("weighted_multi", agg.weighted_multi, (u32(0, 1, 1, 2), u32(0, 2, 4), f64(1.0, 3.0), 3, 0.5), [1, 2]),
    ("weighted, weights summing to 0", agg.weighted_single, (u32(0, 1), u32(0, 1, 2), f64(1.0, -1.0), 2, 0.1), None),
    ("weighted, negative total", agg.weighted_multi, (u32(0, 1), u32(0, 1, 2), f64(-1.0, -1.0), 2, 0.1), []),
    # Total 2.0: cutoff 1.0 at 0.5; label 0 (chunks 0 and 2) scores 4.0, label 1 (chunk 1) -2.0.
    ("weighted, a negative weight", agg.weighted_multi,
     (u32(0, 1, 0), u32(0, 1, 2, 3), f64(1.0, -2.0, 3.0), 2, 0.5), [0]),
    # Scores add in chunk order: label 0's (1e16 + 1) - 1e16 rounds to 0, so
    # only label 1 (score 1.0) reaches the cutoff 1.0 of the total 1.0.
    ("weighted, sums in chunk order", agg.weighted_multi,
     (u32(0, 0, 1, 0), u32(0, 1, 3, 4, 4), f64(1e16, 1.0, -1e16, 1.0), 2, 1.0), [1]),
    ("weighted_single, equal scores give the lower id", agg.weighted_single,
     (u32(2, 1), u32(0, 2), f64(1.0), 3, 0.5), 1),
    # A NaN weight makes the total and the cutoff NaN: label 1's finite score 2.0 does not pass either.
    ("weighted, a NaN weight", agg.weighted_multi,
     (u32(0, 1, 1), u32(0, 1, 2, 3), f64(NAN, 1.0, 1.0), 2, 0.1), []),
    ("weighted, infinite weight", agg.weighted_single, (u32(0, 1), u32(0, 1, 2), f64(INF, 1.0), 2, 1.0), 0),
    # The weights of empty chunks before the first id and after the last count
    # in the total: 0.5 here, cutoff 0.45, which both labels reach (3.0 would not).
    ("weighted, weights of empty chunks at both ends", agg.weighted_multi,
     (u32(0, 1), u32(0, 0, 1, 2, 2), f64(0.5, 1.0, 2.0, -3.0), 2, 0.9), [0, 1]),
    ("weighted, empty chunks at the end bring the total to 0", agg.weighted_single,
     (u32(0, 1), u32(0, 1, 2, 2), f64(1.0, 2.0, -3.0), 2, 0.5), None),
    ("weighted, only empty chunks", agg.weighted_multi, (u32(1), u32(1, 1, 1), f64(1.0, 1.0), 3, 1.0), []),
    ("max_score_single", agg.max_score_single, (u32(1, 0, 1), f64(0.2, 0.5, 0.7), 2), 1),
    ("max_score_single, below the threshold", agg.max_score_single, (u32(1, 0, 1), f64(0.2, 0.5, 0.7), 2, 0.8), None),
    ("max_score_single, equal to the threshold", agg.max_score_single, (u32(1, 0, 1), f64(0.2, 0.5, 0.7), 2, 0.7), 1),
    ("max_score_single, NaN threshold rejects nothing", agg.max_score_single, (u32(0,), f64(0.1), 1, NAN), 0),
    ("max_score_single, all -inf", agg.max_score_single, (u32(0, 1), f64(-INF, -INF), 2), None),
    ("max_score_single, ties to the lowest id", agg.max_score_single, (u32(2, 1), f64(0.5, 0.5), 3), 1),
    ("max_score_single, a NaN met first stays", agg.max_score_single, (u32(0, 0, 1), f64(NAN, 9.0, 1.0), 2), 1),
    ("max_score_single, a NaN met later changes nothing", agg.max_score_single,
     (u32(0, 0, 1), f64(9.0, NAN, 1.0), 2), 0),
    ("max_score_single, nothing", agg.max_score_single, (u32(), f64(), 0), None),
    ("max_score_multi", agg.max_score_multi, (u32(1, 0, 1), f64(0.2, 0.5, 0.7), 2), [0, 1]),
    ("max_score_multi, threshold 0.5", agg.max_score_multi, (u32(1, 0, 1), f64(0.2, 0.5, 0.7), 2, 0.5), [1]),
    ("max_score_multi, a maximum of exactly 0 is not above the default", agg.max_score_multi,
     (u32(0, 1), f64(0.0, 0.1), 2), [1]),
    ("max_score_multi, threshold -1 takes it", agg.max_score_multi, (u32(0, 1), f64(0.0, 0.1), 2, -1.0), [0, 1]),
    ("max_score_multi, NaN threshold lets nothing pass", agg.max_score_multi, (u32(0,), f64(1.0), 1, NAN), []),
    ("max_score_multi, NaN maxima never pass", agg.max_score_multi, (u32(0, 0, 1), f64(NAN, 2.0, 2.0), 2), [1]),
]


@pytest.mark.parametrize("label,rule,args,want", CASES, ids=[c[0] for c in CASES])
def test_rule_cases(label, rule, args, want):
    assert outcome(rule, *args) == want


def test_results_are_ints_none_or_new_uint32_arrays():
    ids, offsets = u32(1, 0, 1), u32(0, 1, 3)
    assert type(agg.vote(ids, offsets, 2)) is int
    for rule in (agg.union, agg.intersection):
        out = rule(ids, offsets, 2)
        assert type(out) is np.ndarray and out.dtype == np.uint32 and out.flags.c_contiguous and out.flags.writeable
    empty = agg.intersection(u32(), u32(0), 3)
    assert empty.dtype == np.uint32 and empty.shape == (0,)
    # The inputs are never written.
    before = ids.copy(), offsets.copy()
    agg.weighted_multi(ids, offsets, f64(1.0, 1.0), 2, 0.5)
    assert np.array_equal(ids, before[0]) and np.array_equal(offsets, before[1])


def test_docstrings_are_the_signature_lines_alone():
    for name in agg.__all__:
        f = getattr(agg, name)
        assert f.__doc__ is None and f.__text_signature__.startswith("(flat_ids, ")


def test_keywords_and_defaults():
    assert agg.weighted_single(flat_ids=u32(0, 1), chunk_offsets=u32(0, 1, 2), weights=f64(1.0, 2.0),
                               n_labels=2, threshold=0.5) == 1
    assert agg.max_score_multi(u32(0, 1), f64(0.5, 0.7), 2, threshold=None).tolist() == [0, 1]
    assert agg.max_score_single(flat_scores=f64(0.5, 0.7), flat_ids=u32(0, 1), n_labels=2) == 1
    assert agg.majority(u32(0), u32(0, 1), 1, threshold=1) == 0  # an int threshold converts


# ---------------------------------------------------------------- errors

ERRORS = [
    ("first decrease is reported", agg.union, (u32(0), u32(0, 5, 1, 9, 0), 1),
     "chunk_offsets not monotonic at index 2: 5 > 1"),
    ("the first bad id, before the first offset", agg.intersection, (u32(9, 7), u32(1, 2), 5),
     "label id 9 out of range (n_labels = 5)"),
    ("label id in the largest label space", agg.union, (u32(7, U32_MAX), u32(0, 2), U32_MAX),
     "label id 4294967295 out of range (n_labels = 4294967295)"),
    ("no label space", agg.vote, (u32(0), u32(0, 1), 0), "label id 0 out of range (n_labels = 0)"),
    ("no chunks still checks the ids", agg.vote, (u32(6), u32(1), 2), "label id 6 out of range (n_labels = 2)"),
    ("offsets before labels", agg.union, (u32(9), u32(1, 0), 2), "chunk_offsets not monotonic at index 1: 1 > 0"),
    ("threshold 0", agg.majority, (u32(), u32(0), 1, 0.0), "threshold must be in (0, 1], got 0"),
    ("threshold 1.5", agg.majority, (u32(), u32(0), 1, 1.5), "threshold must be in (0, 1], got 1.5"),
    ("threshold NaN", agg.majority, (u32(), u32(0), 1, NAN), "threshold must be in (0, 1], got NaN"),
    ("threshold 2", agg.weighted_single, (u32(), u32(0), f64(), 1, 2.0), "threshold must be in (0, 1], got 2"),
    ("threshold inf", agg.weighted_multi, (u32(), u32(0), f64(), 1, INF), "threshold must be in (0, 1], got inf"),
    ("threshold negative", agg.majority, (u32(), u32(0), 1, -0.25), "threshold must be in (0, 1], got -0.25"),
    ("threshold before offsets", agg.majority, (u32(), u32(), 1, 1.5), "threshold must be in (0, 1], got 1.5"),
    ("weights length", agg.weighted_single, (u32(0), u32(0, 1), f64(1.0, 2.0), 1, 0.5),
     "weights length (2) must equal n_chunks (1)"),
    ("label error before weights error", agg.weighted_multi, (u32(0, 7), u32(0, 2), f64(), 3, 0.5),
     "label id 7 out of range (n_labels = 3)"),
    ("label error with a total not above 0", agg.weighted_single,
     (u32(0, 1, 5), u32(0, 1, 3), f64(1.0, -1.0), 3, 0.5), "label id 5 out of range (n_labels = 3)"),
    ("label error before the first offset, total 0", agg.weighted_multi, (u32(9, 0), u32(1, 2), f64(0.0), 3, 0.5),
     "label id 9 out of range (n_labels = 3)"),
    ("scores length", agg.max_score_single, (u32(0, 0, 0), f64(0.1, 0.2), 1),
     "flat_scores length (2) must equal flat_ids length (3)"),
    ("scores length before labels", agg.max_score_multi, (u32(9), f64(), 1),
     "flat_scores length (0) must equal flat_ids length (1)"),
    ("max-score label", agg.max_score_multi, (u32(0, 3), f64(0.1, 0.2), 3), "label id 3 out of range (n_labels = 3)"),
]


@pytest.mark.parametrize("label,rule,args,text", ERRORS, ids=[c[0] for c in ERRORS])
def test_errors(label, rule, args, text):
    assert outcome(rule, *args) == ("ValueError", text, [])


@pytest.mark.parametrize("rule", [agg.vote, agg.majority, agg.union, agg.intersection, agg.weighted_single,
                                  agg.weighted_multi])
def test_every_chunked_rule_validates_the_same_way(rule):
    extra = {agg.majority: (0.5,), agg.weighted_single: (0.5,), agg.weighted_multi: (0.5,)}.get(rule, ())
    weights = (f64(1.0),) if rule in (agg.weighted_single, agg.weighted_multi) else ()
    for ids, offsets, n_labels, text in [
        (u32(), u32(), 5, "chunk_offsets must have length >= 1, got 0"),
        (u32(0, 0, 0), u32(0, 3, 2), 5, "chunk_offsets not monotonic at index 2: 3 > 2"),
        (u32(0, 0, 0), u32(0, 2), 5, "last offset (2) must equal flat_ids length (3)"),
        (u32(0, 5), u32(0, 2), 5, "label id 5 out of range (n_labels = 5)"),
        (u32(9, 0), u32(1, 2), 5, "label id 9 out of range (n_labels = 5)"),  # before the first offset
    ]:
        args = (ids, offsets) + weights + (n_labels,) + extra
        assert outcome(rule, *args) == ("ValueError", text, [])


NOT_CONTIGUOUS = "The given array is not contiguous or is misaligned."

CONVERSIONS = [
    # (call, exception type, message, note)
    (lambda: agg.vote(np.array([0], np.int64), u32(0, 1), 1), "TypeError",
     "'ndarray' object is not an instance of 'ndarray'", "flat_ids"),
    (lambda: agg.vote(u32(0), [0, 1], 1), "TypeError", "'list' object is not an instance of 'ndarray'",
     "chunk_offsets"),
    (lambda: agg.vote(u32(0), u32(0, 1).reshape(1, 2), 1), "TypeError",
     "'ndarray' object is not an instance of 'ndarray'", "chunk_offsets"),
    (lambda: agg.weighted_single(u32(0), u32(0, 1), np.array([1.0], np.float32), 1, 0.5), "TypeError",
     "'ndarray' object is not an instance of 'ndarray'", "weights"),
    (lambda: agg.max_score_single(u32(0), None, 1), "TypeError", "'None' is not an instance of 'ndarray'",
     "flat_scores"),
    (lambda: agg.vote(u32(0), u32(0, 1), -1), "OverflowError", "out of range integral type conversion attempted",
     "n_labels"),
    (lambda: agg.vote(u32(0), u32(0, 1), 2**32), "OverflowError", "out of range integral type conversion attempted",
     "n_labels"),
    (lambda: agg.majority(u32(0), u32(0, 1), 1, None), "TypeError", None, "threshold"),
    (lambda: agg.majority(u32(0), u32(0, 1), 1, "0.5"), "TypeError", None, "threshold"),
    (lambda: agg.max_score_multi(u32(0), f64(1.0), 1, "x"), "TypeError", None, "threshold"),
]


@pytest.mark.parametrize("call,kind,text,note", CONVERSIONS)
def test_argument_conversion(call, kind, text, note):
    got = outcome(call)
    assert got[0] == kind
    if text is not None:
        assert got[1] == text
    assert got[2] == [f"while processing '{note}'"]


def test_conversion_happens_before_validation_and_element_checks():
    strided = np.arange(6, dtype=np.uint32)[::2]
    # Every argument is converted first, even when an earlier array is strided ...
    assert outcome(agg.vote, strided, u32(0, 3), -1)[0] == "OverflowError"
    # ... then the elements are checked in parameter order, before any rule check.
    assert outcome(agg.vote, strided, u32(), 9) == ("TypeError", NOT_CONTIGUOUS, [])
    assert outcome(agg.weighted_multi, u32(0), u32(0, 1), np.zeros(4)[::2], 1, 5.0) == (
        "TypeError", NOT_CONTIGUOUS, [])
    # Empty arrays need no check, whatever their strides.
    assert outcome(agg.vote, strided[:0], u32(0), 1) is None


# ---------------------------------------------------------------- random inputs against the reference

def random_case(rng, n_labels, sparse_ids=False):
    """flat ids and offsets: a few ids before the first offset, chunks of 0 to 5 ids, repeats."""
    k = rng.randint(0, 6)
    pool = rng.sample(range(n_labels), min(n_labels, 8)) if sparse_ids else range(min(n_labels, 6))
    pool = list(pool)
    lead = rng.randint(0, 2)
    offsets = [lead]
    for _ in range(k):
        offsets.append(offsets[-1] + rng.randint(0, 5))
    ids = [rng.choice(pool) for _ in range(offsets[-1])] if pool else []
    if not pool:
        offsets = [0] * len(offsets)
    return ids, offsets


WEIGHT_VALUES = [1.0, 0.5, 2.0, 0.25, 3.0, -1.0, 0.0, 1e-300]
SCORE_VALUES = [0.0, 0.5, 0.7, 0.7, -1.0, 1.0, NAN, -INF, INF, 1e-9]


def check_all_rules(rng, ids, offsets, n_labels, ref_labels=None):
    """Every rule on one input against the reference (evaluated over `ref_labels` labels)."""
    ref_n = n_labels if ref_labels is None else ref_labels
    a, o = u32(*ids), u32(*offsets)
    threshold = rng.choice([1.0, 0.5, 0.34, 0.1, 1e-9])
    weights = [rng.choice(WEIGHT_VALUES) for _ in range(len(offsets) - 1)]
    if rng.random() < 0.1 and weights:
        weights[rng.randrange(len(weights))] = rng.choice([NAN, INF])
    scores = [rng.choice(SCORE_VALUES) for _ in ids]
    t_scores = rng.choice([None, 0.5, 0.7, -1.0, NAN])
    w = f64(*weights)
    s = f64(*scores)
    pairs = [
        (agg.vote(a, o, n_labels), ref_vote(ids, offsets, ref_n)),
        (agg.majority(a, o, n_labels, threshold), ref_majority(ids, offsets, ref_n, threshold)),
        (agg.union(a, o, n_labels).tolist(), ref_union(ids, offsets, ref_n)),
        (agg.intersection(a, o, n_labels).tolist(), ref_intersection(ids, offsets, ref_n)),
        (agg.weighted_single(a, o, w, n_labels, threshold), ref_weighted_single(ids, offsets, weights, ref_n, threshold)),
        (agg.weighted_multi(a, o, w, n_labels, threshold).tolist(),
         ref_weighted_multi(ids, offsets, weights, ref_n, threshold)),
        (agg.max_score_single(a, s, n_labels, t_scores), ref_max_score_single(ids, scores, ref_n, t_scores)),
        (agg.max_score_multi(a, s, n_labels, t_scores).tolist(), ref_max_score_multi(ids, scores, ref_n, t_scores)),
    ]
    for i, (got, want) in enumerate(pairs):
        assert got == want, (i, ids, offsets, n_labels, threshold, weights, scores, t_scores)


def test_random_small_label_spaces_against_the_reference():
    rng = random.Random(20)
    for _ in range(600):
        n_labels = rng.randint(0, 7)
        ids, offsets = random_case(rng, n_labels)
        check_all_rules(rng, ids, offsets, n_labels)


def test_label_spaces_far_larger_than_the_ids_against_the_reference():
    # Tables that would be sized by n_labels are replaced here by tables of the
    # ids that occur; the results are the reference's, computed label by label.
    rng = random.Random(21)
    for _ in range(40):
        n_labels = rng.choice([70_000, 100_003])
        ids, offsets = random_case(rng, n_labels, sparse_ids=True)
        check_all_rules(rng, ids, offsets, n_labels)


def test_the_largest_label_space_gives_the_results_of_a_small_one():
    # Labels above every id are in no chunk and have no maximum, so they change
    # nothing (the cutoff of the weighted rules is above 0 with these weights).
    rng = random.Random(22)
    for _ in range(200):
        ids, offsets = random_case(rng, 6)
        check_all_rules(rng, ids, offsets, U32_MAX, ref_labels=max(ids, default=0) + 1)


def test_an_underflowing_cutoff_takes_every_label_in_no_chunk():
    # total = 5e-324 and threshold 0.5: the cutoff rounds to 0, so the score
    # 0.0 of every label in no chunk reaches it, in both table layouts.
    ids, offsets, weights = u32(3), u32(0, 1), f64(5e-324)
    for n_labels in (6, 70_000):
        multi = agg.weighted_multi(ids, offsets, weights, n_labels, 0.5).tolist()
        assert multi == ref_weighted_multi([3], [0, 1], [5e-324], n_labels, 0.5) == list(range(n_labels))
        assert agg.weighted_single(ids, offsets, weights, n_labels, 0.5) == 3
    # The weight sits on an empty chunk, so label 2 scores 0.0 like every
    # label in no chunk, and the lowest of them, 0, is taken.
    for n_labels in (6, 70_000):
        assert agg.weighted_single(u32(2), u32(0, 0, 1), f64(5e-324, 0.0), n_labels, 0.5) == 0


# Inputs of thousands of ids: the ids are read in blocks, so chunk starts,
# chunks longer than a block, runs of empty chunks and the first offset must
# land on every side of the blocks' edges without changing a result.
LONG_SHAPES = [
    # label, ids before the first offset, chunk lengths to draw from, share of empty chunks
    ("short chunks", 0, (1, 19), 0.0),
    ("short chunks and empty ones", 3, (1, 12), 0.3),
    ("chunks longer than a block", 1, (900, 3000), 0.2),
    ("mixed lengths", 1500, (1, 2500), 0.1),
]


@pytest.mark.parametrize("label, lead, lengths, empty", LONG_SHAPES, ids=[s[0] for s in LONG_SHAPES])
def test_long_inputs_against_the_reference(label, lead, lengths, empty):
    rng = random.Random(label)
    # 70 000 labels make tables far larger than the first-level cache, whose
    # entries the walks ask for ahead of the positions that use them.
    for n_labels in (5, 300, 70_000):
        for _ in range(3):
            offsets = [lead]
            while offsets[-1] < 9000:
                size = 0 if rng.random() < empty else rng.randint(*lengths)
                offsets.append(offsets[-1] + size)
            offsets += [offsets[-1]] * rng.randint(0, 2)  # empty chunks at the end
            # Skewed labels: a few occur in most chunks, so counts and sums run long.
            ids = [min(int(rng.paretovariate(0.8)) - 1, n_labels - 1) for _ in range(offsets[-1])]
            check_all_rules(rng, ids, offsets, n_labels)
            # Weights that differ in every chunk make each score depend on the order of its sum.
            weights = [rng.uniform(0.1, 1.0) for _ in range(len(offsets) - 1)]
            a, o, w = u32(*ids), u32(*offsets), f64(*weights)
            for t in (0.05, 0.3):
                assert agg.weighted_single(a, o, w, n_labels, t) == ref_weighted_single(ids, offsets, weights,
                                                                                         n_labels, t)
                assert agg.weighted_multi(a, o, w, n_labels, t).tolist() == ref_weighted_multi(
                    ids, offsets, weights, n_labels, t)


# Scores by their bits: NaNs of every payload and sign (the maxima only ever
# compare, so any NaN met first keeps its label out whatever its bits), both
# zeros (the first met stays: +0.0 is not greater than -0.0), infinities.
SCORE_BITS = [0x7FF8000000000000, 0x7FF8000000000001, 0xFFF8000000000001, 0x7FF0000000000001,
              0xFFFFFFFFFFFFFFFF, 0x8000000000000000, 0x0000000000000000, 0xFFF0000000000000,
              0x7FF0000000000000, 0x3FE0000000000000]


@pytest.mark.parametrize("n_labels", [3, 20_000, 100_003])
def test_maxima_of_scores_of_any_bits_against_the_reference(n_labels):
    # 20,000 labels take tables larger than the first-level cache, 100,003 the
    # sparse ones; 2,600 ids cross the edges of the blocks the ids are read in.
    rng = random.Random(n_labels)
    labels = [0, 1, 2] if n_labels == 3 else [0, 1, 2, 9_999, n_labels - 1]
    for _ in range(20):
        ids = [rng.choice(labels) for _ in range(2600)]
        bits = [rng.choice(SCORE_BITS) for _ in ids]
        scores = np.array(bits, dtype=np.uint64).view(np.float64)
        values = scores.tolist()
        a = u32(*ids)
        for t in (None, 0.0, -1.0, 0.5):
            assert agg.max_score_single(a, scores, n_labels, t) == ref_max_score_single(ids, values, n_labels, t)
            assert agg.max_score_multi(a, scores, n_labels, t).tolist() == ref_max_score_multi(ids, values, n_labels,
                                                                                                t)


def bad_ids_at(n, positions, value):
    ids = [1] * n
    for p in positions:
        ids[p] = value + p
    return ids


# The first id out of range in position order is the one reported, wherever
# the ids around it are read.
LATE_LABEL_ERRORS = [
    ("two bad ids in different blocks", 6000, [0, 6000], [4100, 1500], 1500),
    ("bad id before a first offset beyond a block", 6000, [2000, 6000], [1200, 4500], 1200),
    ("bad id in a chunk after many", 6000, [0, 10, 20, 5000, 6000], [5999], 5999),
    ("bad id after the chunks' ids", 6000, [0] + list(range(1, 6001, 7)) + [6000], [3333, 3334], 3333),
]


@pytest.mark.parametrize("label, n, offsets, bad, first", LATE_LABEL_ERRORS, ids=[c[0] for c in LATE_LABEL_ERRORS])
@pytest.mark.parametrize("rule", ["vote", "majority", "union", "intersection", "weighted_single",
                                  "weighted_multi"])
def test_late_label_errors_name_the_first_bad_id(label, n, offsets, bad, first, rule):
    ids = u32(*bad_ids_at(n, bad, 40))
    o = u32(*offsets)
    weights = f64(*[1.0] * (len(offsets) - 1))
    args = {
        "vote": (ids, o, 40), "majority": (ids, o, 40, 0.5), "union": (ids, o, 40), "intersection": (ids, o, 40),
        "weighted_single": (ids, o, weights, 40, 0.5), "weighted_multi": (ids, o, weights, 40, 0.5),
    }[rule]
    want = f"label id {40 + first} out of range (n_labels = 40)"
    assert outcome(getattr(agg, rule), *args) == ("ValueError", want, [])


@pytest.mark.parametrize("lead", [0, 5])
@pytest.mark.parametrize("rule", ["vote", "weighted_multi"])
def test_a_lone_bad_id_is_found_at_every_position(lead, rule):
    # Each position in turn holds the only id out of range, so no position
    # of the blocks the ids are read in escapes the check.
    n = 2600
    o = u32(lead, 1300, n)
    base = np.ones(n, dtype=np.uint32)
    for p in range(n):
        ids = base.copy()
        ids[p] = 7
        args = (ids, o, 7) if rule == "vote" else (ids, o, f64(1.0, 2.0), 7, 0.5)
        assert outcome(getattr(agg, rule), *args) == ("ValueError", "label id 7 out of range (n_labels = 7)", [])


def test_huge_label_spaces_stay_small_and_tables_that_do_not_fit_raise_memory_error(tmp_path):
    # Under an address-space limit a little above what the process holds: a
    # label space of 2^32 - 1 over a few ids must not allocate by n_labels; a
    # table that cannot be allocated is a MemoryError, and the process goes on.
    code = """
import resource
import numpy as np
from vesk_nlp_core._native import aggregation as agg

ids = np.zeros(40_000_000, np.uint32)
offsets = np.array([0, len(ids)], np.uint32)
small, small_offsets = np.array([7, 4_000_000_000], np.uint32), np.array([0, 1, 2], np.uint32)
agg.vote(small, small_offsets, 2**32 - 1)  # NumPy and the result path warmed up
with open("/proc/self/statm") as f:
    held = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (held + 256 * 2**20, resource.RLIM_INFINITY))
for rule in (agg.vote, agg.union, agg.intersection):
    print(rule.__name__, np.asarray(rule(small, small_offsets, 2**32 - 1)).tolist())
print(agg.weighted_multi(small, small_offsets, np.array([1.0, 3.0]), 2**32 - 1, 0.2).tolist())
print(agg.max_score_single(small, np.array([0.1, 0.2]), 2**32 - 1))
try:
    agg.vote(ids, offsets, 80_000_000)  # 80 million labels over 40 million ids: 640 MB of counts
except MemoryError:
    print("MemoryError")
print(agg.vote(small, small_offsets, 2**32 - 1))
"""
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n") == [
        "vote 7", "union [7, 4000000000]", "intersection []", "[7, 4000000000]", "4000000000", "MemoryError", "7", ""]
