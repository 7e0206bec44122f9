"""Submodule similarity: NumPy array arguments and results, and the cosine kernels."""
import math
import subprocess
import sys
import threading

import numpy as np
import pytest
from outcomes import f32, outcome

from vesk_nlp_core._native import similarity as sim

NOT_CONTIGUOUS = "The given array is not contiguous or is misaligned."


class SubArray(np.ndarray):
    pass


def misaligned(n):
    raw = np.zeros(n * 4 + 1, dtype=np.uint8)
    return np.frombuffer(raw.data, dtype=np.float32, count=n, offset=1)


GOOD = f32(1, 2, 3)
MATRIX = np.arange(12, dtype=np.float32).reshape(4, 3) + 1

# (argument given as `a` to cosine(a, GOOD), expected type name in the message or None when accepted)
ARGUMENT_CASES = [
    ("float64", np.array([1.0, 2.0, 3.0]), "ndarray"),
    ("float16", np.array([1, 2, 3], dtype=np.float16), "ndarray"),
    ("int32", np.array([1, 2, 3], dtype=np.int32), "ndarray"),
    ("uint32", np.array([1, 2, 3], dtype=np.uint32), "ndarray"),
    ("byte-swapped", np.array([1, 2, 3], dtype=">f4" if sys.byteorder == "little" else "<f4"), "ndarray"),
    ("structured", np.zeros(3, dtype=[("x", np.float32)]), "ndarray"),
    ("2-d", MATRIX, "ndarray"),
    ("0-d", np.array(1.0, dtype=np.float32), "ndarray"),
    ("list", [1.0, 2.0, 3.0], "list"),
    ("numpy scalar", np.float32(1.0), "float32"),
    ("memoryview", memoryview(f32(1, 2, 3)), "memoryview"),
    ("subtype, wrong dtype", np.zeros(3).view(SubArray), "SubArray"),
]


@pytest.mark.parametrize("label,value,shown", ARGUMENT_CASES, ids=[c[0] for c in ARGUMENT_CASES])
def test_array_arguments_are_refused_by_type_dimensions_and_dtype(label, value, shown):
    assert outcome(sim.cosine, value, GOOD) == (
        "TypeError", f"'{shown}' object is not an instance of 'ndarray'", ["while processing 'a'"])


def test_none_and_matrix_argument_notes():
    assert outcome(sim.cosine, GOOD, None) == (
        "TypeError", "'None' is not an instance of 'ndarray'", ["while processing 'b'"])
    assert outcome(sim.cosine_one_to_many, GOOD, GOOD) == (
        "TypeError", "'ndarray' object is not an instance of 'ndarray'", ["while processing 'matrix'"])
    assert outcome(sim.l2_normalize_in_place, [1.0]) == (
        "TypeError", "'list' object is not an instance of 'ndarray'", ["while processing 'vector'"])


def test_accepted_forms():
    readonly = f32(1, 2, 3)
    readonly.flags.writeable = False
    assert sim.cosine(readonly, GOOD) == pytest.approx(1.0, abs=1e-7)
    assert sim.cosine(GOOD.view(SubArray), GOOD) == pytest.approx(1.0, abs=1e-7)
    assert sim.cosine(np.array([1, 2, 3], dtype="<f4"), GOOD) == pytest.approx(1.0, abs=1e-7)
    # One array as both arguments: two shared borrows coexist.
    assert sim.cosine(GOOD, GOOD) == pytest.approx(1.0, abs=1e-7)
    # A C-contiguous slice of rows and a matrix view with one column are rows as they are.
    assert sim.cosine_one_to_many(f32(1, 2, 3), MATRIX[1:3]).shape == (2,)
    col = np.ascontiguousarray(MATRIX[:, :1])
    assert sim.cosine_one_to_many(f32(2), col).tolist() == [1.0, 1.0, 1.0, 1.0]


CONTIGUITY_CASES = [
    ("strided vector", lambda: sim.cosine(np.arange(6, dtype=np.float32)[::2], GOOD)),
    ("reversed vector", lambda: sim.cosine(f32(1, 2, 3)[::-1], GOOD)),
    ("misaligned vector", lambda: sim.cosine(misaligned(3), GOOD)),
    ("second argument", lambda: sim.cosine(GOOD, np.arange(6, dtype=np.float32)[::2])),
    ("every second column", lambda: sim.cosine_one_to_many(f32(1, 2), MATRIX[:, ::2])),
    # A Fortran-ordered matrix holds columns, not rows: refused rather than read as rows.
    ("fortran order", lambda: sim.cosine_one_to_many(f32(1, 2, 3), np.asfortranarray(MATRIX))),
    ("fortran order, adjacent", lambda: sim.cosine_adjacent(np.asfortranarray(MATRIX))),
]


@pytest.mark.parametrize("label,call", CONTIGUITY_CASES, ids=[c[0] for c in CONTIGUITY_CASES])
def test_non_contiguous_or_misaligned_arrays(label, call):
    assert outcome(call) == ("TypeError", NOT_CONTIGUOUS, [])


def test_check_order():
    strided = np.arange(6, dtype=np.float32)[::2]
    # Every argument is converted before any array's elements are checked ...
    assert outcome(sim.cosine, strided, "x") == (
        "TypeError", "'str' object is not an instance of 'ndarray'", ["while processing 'b'"])
    # ... then the elements, in parameter order, then the kernel's own checks.
    assert outcome(sim.cosine, strided, f32()) == ("TypeError", NOT_CONTIGUOUS, [])
    assert outcome(sim.cosine, f32(), strided) == ("TypeError", NOT_CONTIGUOUS, [])
    # Empty arrays skip the element check, whatever their strides.
    assert outcome(sim.cosine, strided[:0], GOOD) == ("ValueError", "input vector is empty", [])
    assert sim.cosine_one_to_many(GOOD, np.zeros((0, 6), np.float32)[:, ::2]).shape == (0,)


def test_numpy_results_own_their_memory():
    out = sim.cosine_one_to_many(GOOD, MATRIX)
    assert type(out) is np.ndarray and out.dtype == np.float32 and out.shape == (4,)
    assert out.flags.c_contiguous and out.flags.writeable and out.flags.aligned
    before = out.copy()
    again = sim.cosine_one_to_many(GOOD, MATRIX * 3)  # new results never alias older ones
    again[:] = 7
    assert np.array_equal(out, before)
    empty = sim.cosine_adjacent(MATRIX[:1])
    assert type(empty) is np.ndarray and empty.dtype == np.float32 and empty.shape == (0,)


def test_without_numpy_the_call_is_an_internal_fault(tmp_path):
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "from vesk_nlp_core._native import similarity\n"
        "try:\n    similarity.cosine([1.0], [1.0])\n"
        "except BaseException as e:\n    print(type(e).__name__, e, isinstance(e, Exception))\n"
    )
    # Run outside the source tree, so that the installed package is imported.
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd=tmp_path)
    assert r.stdout.strip() == "InternalFaultException Failed to access NumPy array API capsule False"


# ---------------------------------------------------------------- kernels

def test_cosine_family_against_numpy():
    rng = np.random.default_rng(5)
    for d in (1, 3, 4, 7, 8, 12, 16, 31, 384, 1000):
        m = rng.random((20, d), dtype=np.float32) + 0.1  # positive: cosines far from 0
        q = rng.random(d, dtype=np.float32) + 0.1
        m64, q64 = m.astype(np.float64), q.astype(np.float64)
        want = (m64 @ q64) / (np.linalg.norm(m64, axis=1) * np.linalg.norm(q64))
        np.testing.assert_allclose(sim.cosine_one_to_many(q, m), want, rtol=1e-6)
        np.testing.assert_allclose([sim.cosine(q, r) for r in m], want, rtol=1e-6)
        adj = np.sum(m64[:-1] * m64[1:], axis=1) / (np.linalg.norm(m64[:-1], axis=1) * np.linalg.norm(m64[1:], axis=1))
        np.testing.assert_allclose(sim.cosine_adjacent(m), adj, rtol=1e-6)
        mu = (m64 / np.linalg.norm(m64, axis=1, keepdims=True)).astype(np.float32)
        qu = (q64 / np.linalg.norm(q64)).astype(np.float32)
        np.testing.assert_allclose(sim.cosine_one_to_many_normalized(qu, mu), mu.astype(np.float64) @ qu, rtol=1e-6)
        np.testing.assert_allclose(sim.cosine_normalized(qu, mu[0]), mu[0].astype(np.float64) @ qu, rtol=1e-6)
        np.testing.assert_allclose(sim.cosine_adjacent_normalized(mu),
                                   np.sum(mu[:-1].astype(np.float64) * mu[1:], axis=1), rtol=1e-6)


def test_pair_functions_agree_with_the_one_to_many_kernels_bit_for_bit():
    rng = np.random.default_rng(9)
    m = rng.standard_normal((33, 45)).astype(np.float32)
    many = sim.cosine_one_to_many(m[3], m)
    assert [np.float32(sim.cosine(m[3], r)) for r in m] == list(many)
    adj = sim.cosine_adjacent(m)
    assert list(adj) == [np.float32(sim.cosine(m[i], m[i + 1])) for i in range(32)]
    assert list(sim.cosine_adjacent_normalized(m)) == [
        np.float32(sim.cosine_normalized(m[i], m[i + 1])) for i in range(32)]


NAN = float("nan")
INF = float("inf")

PAIR_CASES = [
    # a, b, cosine, cosine_normalized
    ((1, 2, 3), (1, 2, 3), 1.0, 1.0),  # normalized: 14 clamped to 1
    ((1, 2, 3), (-1, -2, -3), -1.0, -1.0),
    ((0, 0, 0), (1, NAN, 1), 0.0, NAN),  # a zero side gives 0 even against NaN
    ((1, NAN, 1), (0, 0, 0), 0.0, NAN),
    ((1, NAN, 1), (1, 1, 1), NAN, NAN),
    ((2, 0), (2, 0), 1.0, 1.0),  # norm 2, dot 4 clamped
    ((3, 4), (4, 3), 24 / 25, 1.0),
    ((1, 0), (0, 1), 0.0, 0.0),
]


@pytest.mark.parametrize("a,b,cos,cos_n", PAIR_CASES)
def test_pair_scores(a, b, cos, cos_n):
    got = sim.cosine(f32(*a), f32(*b)), sim.cosine_normalized(f32(*a), f32(*b))
    for g, want in zip(got, (cos, cos_n)):
        if math.isnan(want):
            assert math.isnan(g)
        else:
            assert g == pytest.approx(want, abs=1e-7)
            assert -1.0 <= g <= 1.0


def test_self_cosines_stay_within_bounds():
    rng = np.random.default_rng(1)
    m = (rng.standard_normal((200, 19)) * 1e3).astype(np.float32)
    s = sim.cosine_one_to_many(m[0], np.vstack([m[:1], -m[:1], m]))
    assert abs(s[0] - 1) <= 2 ** -23 and abs(s[1] + 1) <= 2 ** -23
    assert np.all(np.abs(s) <= 1.0)


def test_one_to_many_zero_rules():
    q0 = f32(0, 0, 0)
    m = np.array([[1, 2, 3], [NAN, 1, 1], [0, 0, 0]], dtype=np.float32)
    assert sim.cosine_one_to_many(q0, m).tolist() == [0.0, 0.0, 0.0]
    r = sim.cosine_one_to_many(f32(1, 1, 1), m)
    assert math.isnan(r[1]) and r[2] == 0.0


ERROR_CASES = [
    ("cosine empty", lambda: sim.cosine(f32(), f32(1)), "input vector is empty"),
    ("cosine lengths", lambda: sim.cosine(f32(1, 2, 3), f32(1, 2, 3, 4)), "dimension mismatch: 3 vs 4"),
    ("normalized lengths", lambda: sim.cosine_normalized(f32(1, 2, 3, 4), f32(1)), "dimension mismatch: 4 vs 1"),
    ("one-to-many query length", lambda: sim.cosine_one_to_many(f32(1, 2, 3), np.ones((5, 4), np.float32)),
     "dimension mismatch: 3 vs 4"),
    ("one-to-many empty query", lambda: sim.cosine_one_to_many(f32(), np.ones((5, 4), np.float32)),
     "input vector is empty"),
    ("one-to-many empty query, no columns", lambda: sim.cosine_one_to_many_normalized(f32(), np.ones((5, 0), np.float32)),
     "input vector is empty"),
    ("one-to-many no columns", lambda: sim.cosine_one_to_many(f32(1), np.ones((5, 0), np.float32)),
     "dimension mismatch: 1 vs 0"),
    ("adjacent no columns", lambda: sim.cosine_adjacent(np.ones((3, 0), np.float32)), "dimension mismatch: 0 vs 1"),
    ("adjacent no rows, no columns", lambda: sim.cosine_adjacent_normalized(np.ones((0, 0), np.float32)),
     "dimension mismatch: 0 vs 1"),
    ("normalize empty", lambda: sim.l2_normalize_in_place(f32()), "input vector is empty"),
]


@pytest.mark.parametrize("label,call,text", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_kernel_errors(label, call, text):
    assert outcome(call) == ("ValueError", text, [])


def test_empty_results():
    assert sim.cosine_one_to_many(f32(1, 2), np.ones((0, 2), np.float32)).shape == (0,)
    assert sim.cosine_adjacent(np.ones((1, 2), np.float32)).shape == (0,)
    assert sim.cosine_adjacent(np.ones((0, 2), np.float32)).shape == (0,)


def test_l2_normalize_in_place():
    v = f32(3, 4)
    assert sim.l2_normalize_in_place(v) is True
    assert v.tolist() == [np.float32(0.6), np.float32(0.8)]
    z = f32(0, 0)
    assert sim.l2_normalize_in_place(z) is False and z.tolist() == [0.0, 0.0]
    n = f32(1, NAN)
    assert sim.l2_normalize_in_place(n) is True and np.isnan(n).all()
    # Squares that overflow f32 do not zero a finite vector.
    big = f32(3e38, 2e38)
    assert sim.l2_normalize_in_place(big) is True
    np.testing.assert_allclose(big, [3 / math.hypot(3, 2), 2 / math.hypot(3, 2)], rtol=1e-6)
    # An infinite element: scaled by 0 (finite ones 0, infinite ones NaN).
    inf = f32(INF, 1)
    assert sim.l2_normalize_in_place(inf) is True
    assert math.isnan(inf[0]) and inf[1] == 0.0
    # A row of a matrix, in place.
    m = np.ones((2, 4), np.float32)
    assert sim.l2_normalize_in_place(m[1])
    assert m.tolist() == [[1] * 4, [0.5] * 4]


def test_l2_normalize_refuses_read_only_and_borrowed_arrays():
    # A read-only array is a bad argument: ValueError naming it, array untouched,
    # also when the array is a read-only view of a writeable one.
    ro = f32(3, 4)
    ro.flags.writeable = False
    base = f32(3, 4)
    view = base[:]
    view.flags.writeable = False
    for arr in (ro, view):
        assert outcome(sim.l2_normalize_in_place, arr) == ("ValueError", "array is not writeable",
                                                            ["while processing 'vector'"])
        assert arr.tolist() == [3.0, 4.0]
    assert base.tolist() == [3.0, 4.0]
    # While another call reads the matrix without the GIL, no row of it may be
    # written in place; the attempt fails at once and changes nothing.
    rng = np.random.default_rng(0)
    m = rng.random((200_000, 64), dtype=np.float32) + 1
    q = m[0].copy()
    row = m[17]
    original = row.copy()
    faults = []

    def read_for_a_while():
        for _ in range(30):
            sim.cosine_one_to_many(q, m)

    t = threading.Thread(target=read_for_a_while)
    t.start()
    while t.is_alive():
        r = outcome(sim.l2_normalize_in_place, row)
        if r is True:
            row[:] = original  # ran before or after the reader's borrow
        else:
            faults.append(r[0])
            assert np.array_equal(row, original)
    t.join()
    assert faults and set(faults) == {"InternalFaultException"}
