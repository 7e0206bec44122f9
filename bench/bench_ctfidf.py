"""class_tfidf against scikit-learn's CountVectorizer plus the c-TF-IDF formula in NumPy.

Corpus: the paragraphs of real documents (bench/corpus.py: licence texts,
copyright files, changelogs), each labelled by the document it comes from,
folded into 20 classes. So that both sides see the same words, every run of
characters other than ASCII letters and digits is made one space: then our
word tokenizer (whitespace split, punctuation trimmed, lowercased, words of
two characters or more) and CountVectorizer's default token pattern
(`\\b\\w\\w+\\b`, lowercased) cut exactly the same words.

The peer is the usual program: CountVectorizer over the texts (a document-term
matrix), an indicator matrix product that sums the rows of each class, then
tf = counts / class sums, idf = ln(A / N + 1) and the top k per class by
argpartition and a sort (weight descending, ties by term). The first run checks
that both sides give the same top terms per class.

Target: class_tfidf at least 10x the peer, unigrams and bigrams, top 20.

NumPy's BLAS threads are held to one: the peer's work uses none of them, and
their spinning after an import would take cores from our worker pool.
"""

from __future__ import annotations

import os
import re

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402
from sklearn.feature_extraction.text import CountVectorizer  # noqa: E402

import corpus  # noqa: E402
import harness  # noqa: E402

from vesk_nlp_core._native.ctfidf import class_tfidf  # noqa: E402

SIZE = int(os.environ.get("VESK_BENCH_CTFIDF_BYTES", 8 * 1024 * 1024))
REPEAT = int(os.environ.get("VESK_BENCH_REPEAT", 5))
N_CLASSES = 20
TOP_K = 20


def labelled_paragraphs(size):
    """(texts, class ids) of about `size` bytes: ASCII words and single spaces."""
    texts, ids = [], []
    total = 0
    non_word = re.compile(r"[^A-Za-z0-9]+")
    while total < size:
        for doc_no, doc in enumerate(corpus.documents()):
            for para in re.split(r"\n\s*\n", doc):
                t = non_word.sub(" ", para).strip()
                if not t:
                    continue
                texts.append(t)
                ids.append(doc_no % N_CLASSES)
                total += len(t) + 1
                if total >= size:
                    return texts, ids
    return texts, ids


def peer(texts, ids, ngram_range, top_k, bm25=False):
    cv = CountVectorizer(ngram_range=ngram_range, lowercase=True)
    x = cv.fit_transform(texts)
    membership = sp.csr_matrix((np.ones(len(ids)), (ids, np.arange(len(ids)))), shape=(N_CLASSES, len(ids)))
    counts = (membership @ x).tocsr().astype(np.float64)
    global_n = np.asarray(counts.sum(axis=0)).ravel()
    average = counts.sum() / N_CLASSES
    if bm25:
        idf = np.log(np.maximum((average - global_n + 0.5) / (global_n + 0.5) + 1, 1))
    else:
        idf = np.log(average / global_n + 1)
    sums = np.asarray(counts.sum(axis=1)).ravel()
    terms = cv.get_feature_names_out()
    result = []
    for c in range(N_CLASSES):
        lo, hi = counts.indptr[c], counts.indptr[c + 1]
        if sums[c] == 0:
            result.append([])
            continue
        cols = counts.indices[lo:hi]
        w = counts.data[lo:hi] / sums[c] * idf[cols]
        keep = w > 0
        cols, w = cols[keep], w[keep]
        if len(w) > top_k:
            part = np.argpartition(-w, top_k - 1)[:top_k]
            # Ties at the cut: take every column with the k-th weight, then sort.
            kth = w[part].min()
            part = np.flatnonzero(w >= kth)
            cols, w = cols[part], w[part]
        order = np.lexsort((cols, -w))[:top_k]  # the vocabulary is sorted, so column order is term order
        result.append([(str(terms[j]), float(v)) for j, v in zip(cols[order], w[order])])
    return result


def main():
    texts, ids = labelled_paragraphs(SIZE)
    mb = sum(len(t) + 1 for t in texts) / 1e6
    harness.header(f"class_tfidf: {len(texts)} paragraphs, {mb:.1f} MB, {N_CLASSES} classes, top {TOP_K}")
    for ngram, bm25 in (((1, 1), False), ((1, 2), False), ((1, 2), True)):
        ours = lambda: class_tfidf(texts, ids, N_CLASSES, ngram[0], ngram[1], TOP_K, bm25_weighting=bm25)
        theirs = lambda: peer(texts, ids, ngram, TOP_K, bm25)
        a, b = ours(), theirs()
        same = [[t for t, _ in c] for c in a] == [[t for t, _ in c] for c in b]
        close = same and all(np.allclose([w for _, w in x], [w for _, w in y], rtol=1e-12) for x, y in zip(a, b))
        name = f"ngrams {ngram[0]}-{ngram[1]}{' bm25' if bm25 else ''} (same top terms: {same and close})"
        harness.compare_alternating(name, ours, theirs, "CountVectorizer+NumPy", target=">= 10x", rounds=REPEAT)


if __name__ == "__main__":
    main()
