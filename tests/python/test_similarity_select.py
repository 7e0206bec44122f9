"""Submodule similarity: top-k, the kNN graph, near-duplicate pairs and MMR."""
import math

import numpy as np
import pytest
from outcomes import f32, outcome

from vesk_nlp_core._native import similarity as sim

NAN = float("nan")
PAD = 4294967295


def rows(*r):
    return np.array(r, dtype=np.float32)


def random_matrix(n, d, seed):
    return np.random.default_rng(seed).standard_normal((n, d)).astype(np.float32)


# ---------------------------------------------------------------- top_k_cosine

def test_top_k_against_numpy_ranking():
    m = random_matrix(500, 24, 3)
    q = m[7] + 0.1
    idx, scores = sim.top_k_cosine(q, m, 10)
    all_scores = sim.cosine_one_to_many(q, m)
    order = sorted(range(500), key=lambda i: (-all_scores[i], i))[:10]
    assert idx.tolist() == order
    assert scores.tolist() == [all_scores[i] for i in order]
    assert idx.dtype == np.uint32 and scores.dtype == np.float32


def test_top_k_ties_nan_and_sizes():
    same = np.tile(f32(1, 2, 3), (6, 1))
    assert sim.top_k_cosine(f32(1, 2, 3), same, 4)[0].tolist() == [0, 1, 2, 3]
    assert sim.top_k_cosine(f32(1, 2, 3), same, 100)[0].tolist() == [0, 1, 2, 3, 4, 5]
    m = rows((1, 0), (NAN, 1), (0, 0), (1, 1), (-1, 0))
    idx, scores = sim.top_k_cosine(f32(1, 0), m, 5)  # the NaN row is left out, no padding
    assert idx.tolist() == [0, 3, 2, 4]
    assert scores.tolist() == [1.0, np.float32(math.sqrt(0.5)), 0.0, -1.0]
    # k = 0 checks nothing.
    for q in (f32(), f32(1, 2, 3)):
        i, s = sim.top_k_cosine(q, m, 0)
        assert i.shape == (0,) and s.shape == (0,)


def test_top_k_errors():
    m = np.ones((5, 4), np.float32)
    # k is converted before any array's elements are checked.
    strided = np.arange(8, dtype=np.float32)[::2]
    assert outcome(sim.top_k_cosine, strided, m, -1)[0::2] == ("OverflowError", ["while processing 'k'"])
    assert outcome(sim.top_k_cosine, f32(), m, 1) == ("ValueError", "input vector is empty", [])
    assert outcome(sim.top_k_cosine, f32(1, 2, 3), m, 1) == ("ValueError", "dimension mismatch: 3 vs 4", [])
    assert outcome(sim.top_k_cosine, f32(1, 2, 3, 4), m, -1)[0::2] == ("OverflowError", ["while processing 'k'"])
    assert outcome(sim.top_k_cosine, f32(1, 2, 3, 4), m, 1.5)[0::2] == ("TypeError", ["while processing 'k'"])


# ---------------------------------------------------------------- knn_graph

@pytest.mark.parametrize("normalized", [False, True])
@pytest.mark.parametrize("n,d", [(7, 3), (130, 37), (450, 16)])
def test_knn_graph_is_the_per_row_top_k_bit_for_bit(n, d, normalized):
    m = random_matrix(n, d, n + d)
    if normalized:
        m /= np.linalg.norm(m, axis=1, keepdims=True)
    m[n // 2] = m[1]  # an exact duplicate
    one_to_many = sim.cosine_one_to_many_normalized if normalized else sim.cosine_one_to_many
    k = 5
    idx, scores = sim.knn_graph(m, k, normalized=normalized)
    assert idx.shape == scores.shape == (n, k)
    for i in range(n):
        s = one_to_many(m[i], m)
        order = sorted((j for j in range(n) if j != i), key=lambda j: (-s[j], j))[:k]
        assert idx[i].tolist() == order
        assert scores[i].tobytes() == s[order].tobytes()  # the same bits as the pair alone
    idx_self, _ = sim.knn_graph(m, k, include_self=True, normalized=normalized)
    # With itself allowed, the duplicate of a lower row ties with the row itself and comes first.
    assert idx_self[n // 2][:2].tolist() == [1, n // 2]


def test_knn_graph_shapes():
    one = rows((1, 2))
    i, s = sim.knn_graph(one, 3)
    assert i.shape == (1, 0) and s.shape == (1, 0)
    i, s = sim.knn_graph(one, 1, include_self=True)
    assert i.tolist() == [[0]] and s[0, 0] == pytest.approx(1.0, abs=1e-7)
    i, s = sim.knn_graph(rows((0, 0)), 1, include_self=True)
    assert i.tolist() == [[0]] and s.tolist() == [[0.0]]
    i, s = sim.knn_graph(np.ones((0, 4), np.float32), 3)
    assert i.shape == (0, 0) and s.shape == (0, 0)
    m = random_matrix(4, 3, 1)
    assert sim.knn_graph(m, 10)[0].shape == (4, 3)
    assert sim.knn_graph(m, 10, include_self=True)[0].shape == (4, 4)
    assert sim.knn_graph(m, 0)[0].shape == (4, 0)


def test_knn_graph_nan_rows_and_padding():
    m = rows((1, 0), (NAN, 1), (1, 1), (0, 1))
    idx, scores = sim.knn_graph(m, 3)
    assert idx[1].tolist() == [PAD, PAD, PAD]
    assert np.isnan(scores[1]).all()
    assert scores[1].view(np.uint32).tolist() == [0x7FC00000] * 3
    for i in (0, 2, 3):  # two real neighbours, then padding; never the NaN row
        assert 1 not in idx[i].tolist()
        assert idx[i][2] == PAD and np.isnan(scores[i][2])


def test_knn_graph_zero_rows_and_normalized_clamping():
    m = rows((0, 0), (NAN, 1), (1, 0))
    idx, scores = sim.knn_graph(m, 2)
    assert idx[0].tolist() == [1, 2] and scores[0].tolist() == [0.0, 0.0]  # a zero row scores 0, NaN row included
    big = rows((2, 0), (3, 0), (1, 0))  # dot products above 1 all clamp to 1: index order
    assert sim.knn_graph(big, 2, normalized=True)[0].tolist() == [[1, 2], [0, 2], [0, 1]]


def test_knn_graph_errors():
    assert outcome(sim.knn_graph, np.ones((3, 0), np.float32), 1) == ("ValueError", "dimension mismatch: 0 vs 1", [])
    assert outcome(sim.knn_graph, np.ones((0, 0), np.float32), 0) == ("ValueError", "dimension mismatch: 0 vs 1", [])
    assert outcome(sim.knn_graph, np.ones((3, 2), np.float32), -1)[0::2] == ("OverflowError", ["while processing 'k'"])
    assert outcome(sim.knn_graph, np.ones((3, 2), np.float32), 1, 1) == (
        "TypeError", "'int' object is not an instance of 'bool'", ["while processing 'include_self'"])
    assert outcome(sim.knn_graph, np.ones((3, 2), np.float32), 1, normalized=None) == (
        "TypeError", "'None' is not an instance of 'bool'", ["while processing 'normalized'"])


# ---------------------------------------------------------------- near_duplicates

def brute_pairs(m, threshold, normalized=False):
    one_to_many = sim.cosine_one_to_many_normalized if normalized else sim.cosine_one_to_many
    t = np.float32(threshold)
    out = []
    for i in range(len(m) - 1):
        s = one_to_many(m[i], m)
        out += [(i, j, s[j]) for j in range(i + 1, len(m)) if s[j] >= t]
    return out


@pytest.mark.parametrize("normalized", [False, True])
def test_near_duplicates_match_brute_force(normalized):
    m = random_matrix(260, 9, 4)
    pairs, scores, truncated = sim.near_duplicates(m, 0.5, normalized=normalized)
    want = brute_pairs(m, 0.5, normalized)
    assert pairs.shape == (len(want), 2) and pairs.dtype == np.uint32 and scores.dtype == np.float32
    assert [tuple(p) for p in pairs.tolist()] == [(i, j) for i, j, _ in want]
    assert scores.tobytes() == np.array([s for _, _, s in want], np.float32).tobytes()
    assert truncated is False


def test_near_duplicates_thresholds():
    m = rows((1, 0), (1, 0), (0, 1), (0, 0), (NAN, 1))
    pairs, scores, _ = sim.near_duplicates(m, 0.999)
    assert pairs.tolist() == [[0, 1]] and scores[0] == pytest.approx(1.0, abs=1e-7)
    finite = rows((1, 0), (1, 0), (0, 1), (0, 0))
    assert len(sim.near_duplicates(finite, -1.0)[1]) == 6  # every pair
    assert len(sim.near_duplicates(finite, -5.0)[1]) == 6
    assert len(sim.near_duplicates(m, NAN)[1]) == 0
    # The zero row pairs with everything at threshold 0, with nothing above.
    zero_pairs = sim.near_duplicates(finite, 0.0)[0].tolist()
    assert [0, 3] in zero_pairs and [1, 3] in zero_pairs and [2, 3] in zero_pairs
    assert [2, 3] not in sim.near_duplicates(finite, 1e-30)[0].tolist()
    # Inclusive, in f32: a score equal to the threshold rounded to f32 qualifies.
    s = sim.cosine(f32(3, 4), f32(4, 3))
    assert sim.near_duplicates(rows((3, 4), (4, 3)), s)[0].tolist() == [[0, 1]]
    assert sim.near_duplicates(rows((3, 4), (4, 3)), float(np.nextafter(np.float32(s), np.float32(2))))[0].shape == (0, 2)
    # Normalized on rows that are not unit-norm compares clamped dot products.
    assert sim.near_duplicates(rows((2, 0), (3, 0)), 1.0, normalized=True)[0].tolist() == [[0, 1]]


CAP_CASES = [
    # max_pairs, kept, truncated    (the matrix below has 3 qualifying pairs)
    (None, 3, False),
    (0, 0, True),
    (2, 2, True),
    (3, 3, False),
    (4, 3, False),
]


@pytest.mark.parametrize("cap,kept,truncated", CAP_CASES)
def test_near_duplicates_cap(cap, kept, truncated):
    m = rows((1, 0), (1, 0.01), (1, 0.02), (0, 1))
    pairs, scores, t = sim.near_duplicates(m, 0.99, max_pairs=cap)
    assert pairs.tolist() == [[0, 1], [0, 2], [1, 2]][:kept]
    assert len(scores) == kept and t is truncated


def test_near_duplicates_cap_without_pairs_and_sizes():
    m = rows((1, 0), (0, 1))
    assert sim.near_duplicates(m, 0.5, max_pairs=0)[2] is False
    for small in (np.ones((1, 3), np.float32), np.ones((0, 3), np.float32)):
        p, s, t = sim.near_duplicates(small, 0.0)
        assert p.shape == (0, 2) and s.shape == (0,) and t is False


def test_near_duplicates_errors():
    assert outcome(sim.near_duplicates, np.ones((2, 0), np.float32), 0.5) == (
        "ValueError", "dimension mismatch: 0 vs 1", [])
    m = np.ones((2, 2), np.float32)
    assert outcome(sim.near_duplicates, m, "x")[0::2] == ("TypeError", ["while processing 'threshold'"])
    assert outcome(sim.near_duplicates, np.asfortranarray(m), "x")[0::2] == (
        "TypeError", ["while processing 'threshold'"])
    assert outcome(sim.near_duplicates, m, 0.5, max_pairs=-1)[0::2] == ("OverflowError", ["while processing 'max_pairs'"])
    assert outcome(sim.near_duplicates, m, 0.5, 1) == (
        "TypeError", "'int' object is not an instance of 'bool'", ["while processing 'normalized'"])


# ---------------------------------------------------------------- mmr_select

def test_mmr_worked_case():
    m = rows((1, 0), (1, 0), (0, 1))
    idx, scores = sim.mmr_select(m, f32(1.0, 1.0, 0.5), 3)
    assert idx.tolist() == [0, 2, 1]
    assert scores.tolist() == [0.5, 0.25, 0.0]
    assert idx.dtype == np.uint32 and scores.dtype == np.float32


def test_mmr_lambda_extremes():
    m = random_matrix(12, 5, 8)
    rel = np.random.default_rng(2).random(12, dtype=np.float32)
    rel[3] = rel[9]  # a tie: the lower index first
    for lam in (1.0, 7.0):
        idx, scores = sim.mmr_select(m, rel, 12, lambda_=lam)
        assert idx.tolist() == sorted(range(12), key=lambda i: (-rel[i], i))
        assert scores.tolist() == rel[idx].tolist()
    for lam in (0.0, -3.0):
        idx, scores = sim.mmr_select(m, rel, 4, lam)
        assert idx[0] == int(np.argmax(rel)) and scores[0] == 0.0
        # Each later pick has the lowest highest-similarity to the rows picked before it.
        for p in range(1, 4):
            max_sim = np.max([sim.cosine_one_to_many(m[j], m) for j in idx[:p]], axis=0)
            left = [j for j in range(12) if j not in idx[:p]]
            best = min(left, key=lambda j: (max_sim[j], j))
            assert idx[p] == best and scores[p] == -max_sim[best]


def test_mmr_nan_and_sizes():
    m = rows((1, 0), (0, 1), (1, 1))
    idx, _ = sim.mmr_select(m, f32(NAN, 0.5, 0.7), 3)
    assert 0 not in idx.tolist()
    assert sim.mmr_select(m, f32(NAN, NAN, NAN), 3)[0].shape == (0,)
    idx, scores = sim.mmr_select(m, f32(0.1, 0.5, 0.7), 3, lambda_=NAN)
    assert idx.tolist() == [2] and math.isnan(scores[0])
    assert len(sim.mmr_select(m, f32(0.1, 0.5, 0.7), 10)[0]) == 3
    # k = 0 and an empty matrix check no relevance length.
    assert sim.mmr_select(m, f32(1), 0)[0].shape == (0,)
    assert sim.mmr_select(np.ones((0, 2), np.float32), f32(1, 2), 3)[1].shape == (0,)
    zero = rows((0, 0), (1, 0), (0, 1))
    idx, scores = sim.mmr_select(zero, f32(0.9, 0.5, 0.4), 3)
    assert idx.tolist() == [0, 1, 2]  # all-zero rows have cosine 0 with everything


def test_mmr_errors():
    m = np.ones((3, 2), np.float32)
    assert outcome(sim.mmr_select, np.ones((3, 0), np.float32), f32(1), 0) == (
        "ValueError", "dimension mismatch: 0 vs 1", [])
    assert outcome(sim.mmr_select, m, f32(1, 2, 3, 4), 1) == ("ValueError", "dimension mismatch: 4 vs 3", [])
    assert outcome(sim.mmr_select, m, f32(1, 2, 3), 1, lambda_=None)[0::2] == (
        "TypeError", ["while processing 'lambda_'"])
    assert outcome(sim.mmr_select, m, [1, 2, 3], 1) == (
        "TypeError", "'list' object is not an instance of 'ndarray'", ["while processing 'relevance'"])
