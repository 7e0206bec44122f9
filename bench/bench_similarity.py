"""similarity: dense-vector kernels against NumPy (and faiss for the kNN graph).

Embeddings are random float32 rows; the kernels' speed does not depend on the
values. The kNN graph is timed on two cores (a child process pinned to them),
so the pool and the peers' threads have the same machine.
"""

from __future__ import annotations

import os
import subprocess
import sys

import numpy as np

from harness import compare, compare_alternating, header

TWO_CORES = "--two-cores"


def cosine_numpy(q, m):
    return (m @ q) / (np.linalg.norm(m, axis=1) * np.linalg.norm(q))


def top_k_numpy(q, m, k):
    s = cosine_numpy(q, m)
    idx = np.argpartition(-s, k)[:k]
    return idx[np.lexsort((idx, -s[idx]))], s


def knn_numpy(m, k, block=1024):
    mn = m / np.linalg.norm(m, axis=1, keepdims=True)
    n = len(mn)
    out = np.empty((n, k), np.int64)
    for b in range(0, n, block):
        s = mn[b:b + block] @ mn.T
        rows = np.arange(s.shape[0])
        s[rows, b + rows] = -np.inf  # not itself
        idx = np.argpartition(-s, k, axis=1)[:, :k]
        top = np.take_along_axis(s, idx, axis=1)
        order = np.lexsort((idx, -top), axis=1)
        out[b:b + block] = np.take_along_axis(idx, order, axis=1)
    return out


def main_single():
    from vesk_nlp_core._native import similarity as sim

    rng = np.random.default_rng(0)
    m = rng.standard_normal((100_000, 384), dtype=np.float32)
    q = rng.standard_normal(384, dtype=np.float32)

    header("similarity: one query against 100,000 x 384 float32")
    np.testing.assert_allclose(sim.cosine_one_to_many(q, m), cosine_numpy(q, m), rtol=1e-4, atol=1e-6)
    compare("cosine_one_to_many", lambda: sim.cosine_one_to_many(q, m), lambda: cosine_numpy(q, m),
            "numpy m @ q / norms", target=">= 1.5x", repeat=7)
    ours_idx, _ = sim.top_k_cosine(q, m, 10)
    assert ours_idx.tolist() == top_k_numpy(q, m, 10)[0].tolist()
    compare("top_k_cosine k=10", lambda: sim.top_k_cosine(q, m, 10), lambda: top_k_numpy(q, m, 10),
            "numpy matmul+argpartition", target=">= 2x", repeat=7)
    mn = m / np.linalg.norm(m, axis=1, keepdims=True)
    qn = q / np.linalg.norm(q)
    compare("cosine_one_to_many_normalized", lambda: sim.cosine_one_to_many_normalized(qn, mn),
            lambda: mn @ qn, "numpy m @ q (unit rows)", repeat=7)

    subprocess.check_call([sys.executable, os.path.abspath(__file__), TWO_CORES])


def main_two_cores():
    # Before NumPy, faiss or the pool start their threads.
    os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:2]))
    from vesk_nlp_core._native import similarity as sim

    try:
        import faiss
        faiss.omp_set_num_threads(2)
    except ImportError:
        faiss = None

    rng = np.random.default_rng(1)
    m = rng.standard_normal((20_000, 384), dtype=np.float32)
    mn = m / np.linalg.norm(m, axis=1, keepdims=True)
    k = 10

    header("similarity: knn_graph, 20,000 x 384 float32, k=10, two cores")
    ours_idx, _ = sim.knn_graph(m, k)
    agree = np.mean(ours_idx == knn_numpy(m, k))
    assert agree > 0.999, agree  # rounding can swap near-ties between the two
    compare_alternating("knn_graph", lambda: sim.knn_graph(m, k), lambda: knn_numpy(m, k), "numpy blocked matmul",
                target=">= 1x")
    if faiss is None:
        print("faiss not importable: its row is skipped")
        return

    def faiss_knn():
        x = m / np.linalg.norm(m, axis=1, keepdims=True)
        index = faiss.IndexFlatIP(x.shape[1])
        index.add(x)
        return index.search(x, k + 1)  # the row itself comes back too

    compare_alternating("knn_graph", lambda: sim.knn_graph(m, k), faiss_knn, "faiss IndexFlatIP", target=">= 0.5x")
    compare_alternating("knn_graph normalized=True (unit rows)", lambda: sim.knn_graph(mn, k, normalized=True), faiss_knn,
                "faiss IndexFlatIP", target=">= 0.5x")


if __name__ == "__main__":
    if TWO_CORES in sys.argv:
        main_two_cores()
    else:
        main_single()
