"""structures: SparseTermMatrix and SimilarityMatrix against SciPy, scikit-learn
and plain Python.

Documents are paragraphs (20 words or more) of the real texts of
bench/corpus.py, taken evenly across them, as lower-case words. The similarity
matrix gets each document's TF-IDF row (scikit-learn's TfidfVectorizer over the
terms of at least 10 documents) as a sparse vector; its peers get the same rows
as a CSR matrix or, for pdist, as the dense array. Every computation is
single-threaded on both sides.
"""

from __future__ import annotations

import re
import time
from collections import Counter
from operator import itemgetter

import numpy as np

import corpus
from harness import best_of, compare, compare_alternating, header, report


def paragraphs(count: int) -> list[list[str]]:
    words = [re.findall(r"\w+", p.lower()) for d in corpus.documents() for p in re.split(r"\n\s*\n", d)]
    words = [w for w in words if len(w) >= 20]
    step = max(1, len(words) // count)
    return words[::step][:count]


def count_rows(docs: list[list[str]]) -> list[list[tuple[int, int]]]:
    """Each document's (term id, frequency) pairs, term ids by first appearance
    in the corpus, pairs in the document's order of first use (not sorted)."""
    ids: dict[str, int] = {}
    rows = []
    for doc in docs:
        rows.append([(ids.setdefault(w, len(ids)), f) for w, f in Counter(doc).items()])
    return rows


def python_csr(rows):
    """The plain Python build: each row sorted stably by term id, appended."""
    data, indices, indptr = [], [], [0]
    first = itemgetter(0)
    for row in rows:
        ordered = sorted(row, key=first)
        indices.extend(t for t, _ in ordered)
        data.extend(f for _, f in ordered)
        indptr.append(len(data))
    return data, indices, indptr


def bench_term_matrix() -> None:
    import scipy.sparse as sp

    from vesk_nlp_core.structures import SparseTermMatrix

    rows = count_rows(paragraphs(50_000))
    nnz = sum(map(len, rows))
    header(f"SparseTermMatrix: {len(rows):,} documents, {nnz:,} entries")

    def ours():
        m = SparseTermMatrix()
        add = m.add_document
        for row in rows:
            add(row)
        return m

    m = ours()
    data, indices, indptr = python_csr(rows)
    assert m.get_document_terms(17) == list(zip(indices[indptr[17]:indptr[18]], data[indptr[17]:indptr[18]]))
    compare("build (add_document per document)", ours, lambda: python_csr(rows), "plain Python CSR",
            target=">= 3x", repeat=5)

    x = sp.csr_matrix((np.array(data, dtype=np.float64), indices, indptr), shape=(len(rows), m.num_terms()))
    rng = np.random.default_rng(1)
    pairs = rng.integers(0, len(rows), size=(100_000, 2)).tolist()

    def ours_pairs():
        cos = m.cosine_similarity
        return [cos(a, b) for a, b in pairs]

    def scipy_pairs(chosen):
        out = []
        for a, b in chosen:
            ra, rb = x[a], x[b]
            den = np.sqrt(ra.multiply(ra).sum() * rb.multiply(rb).sum())
            out.append(ra.dot(rb.T)[0, 0] / den if den else 0.0)
        return out

    np.testing.assert_allclose(ours_pairs()[:200], scipy_pairs(pairs[:200]), rtol=1e-12)
    ours_time = best_of(ours_pairs, repeat=5)
    scipy_pairs(pairs[:100])  # warm-up
    t0 = time.perf_counter()
    scipy_pairs(pairs)  # one run: about 25 s
    report("cosine_similarity of 100,000 row pairs", ours_time, time.perf_counter() - t0,
           "scipy csr row slicing", target=">= 5x")


def bench_similarity_matrix() -> None:
    from scipy.spatial.distance import pdist
    from sklearn.feature_extraction.text import TfidfVectorizer
    from sklearn.metrics import pairwise_distances

    from vesk_nlp_core.structures import SimilarityMatrix

    x = TfidfVectorizer(analyzer=lambda doc: doc, min_df=10).fit_transform(paragraphs(5_000)).tocsr()
    x.sort_indices()
    features = [list(zip(x.indices[x.indptr[i]:x.indptr[i + 1]].tolist(), x.data[x.indptr[i]:x.indptr[i + 1]].tolist()))
                for i in range(x.shape[0])]
    dense = x.toarray()
    header(f"SimilarityMatrix: {x.shape[0]:,} TF-IDF rows, {x.shape[1]:,} terms, "
           f"{x.nnz / x.shape[0]:.1f} entries a row")

    for metric, peer_metric in (("cosine", "cosine"), ("euclidean", "euclidean")):
        m = SimilarityMatrix.from_sparse_vectors(features, metric)
        expected = pdist(dense[:300], peer_metric)
        got = [m.get_distance(i, j) for i in range(300) for j in range(i + 1, 300)]
        np.testing.assert_allclose(got, expected, rtol=1e-9, atol=1e-12)
        if metric == "cosine":
            compare_alternating("cosine over 5,000 documents", lambda: SimilarityMatrix.from_sparse_vectors(features),
                                lambda: pairwise_distances(x, metric="cosine"), "sklearn pairwise_distances csr",
                                target=">= 1x")
        compare_alternating(f"{metric} over 5,000 documents",
                            lambda: SimilarityMatrix.from_sparse_vectors(features, metric),
                            lambda: pdist(dense, peer_metric), "scipy pdist (dense)",
                            target=">= 3x" if metric == "cosine" else ">= 2x", rounds=2)


def main() -> None:
    bench_term_matrix()
    bench_similarity_matrix()


if __name__ == "__main__":
    main()
