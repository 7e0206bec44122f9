"""InvertedIndex against the BM25 and TF-IDF libraries users would otherwise pick.

A real corpus of 100,000 documents (about 3.9 million words): the prose and
documents of bench/corpus.py, lower-cased, split into words and cut into
documents of 5 to 73 words. Targets (peer time / our time):

- adding the documents: at least 8x `bm25s` indexing and 3x `rank_bm25`'s
  construction (`BM25Okapi`);
- top-10 BM25 queries: at least 20x `bm25s` on selective terms and 2x when the
  queries hold common terms, 300x `rank_bm25`; `bm25s` (its default "lucene"
  variant has the same idf, and the term weight without the factor k1 + 1)
  returns the same top-10 documents;
- top-10 TF-IDF queries (sublinear tf, smooth idf): at least 2x scikit-learn's
  `TfidfTransformer` (same weighting, no normalisation) with column sums over
  the query's terms.
"""

from __future__ import annotations

import random
import re

import bm25s
import corpus
import harness
import numpy as np
import scipy.sparse as sp
from rank_bm25 import BM25Okapi
from sklearn.feature_extraction.text import TfidfTransformer
from vesk_nlp_core.structures import InvertedIndex

DOCS = 100_000
WORDS = re.compile(r"\w+")


def documents() -> list[list[str]]:
    """DOCS documents of 5 to 73 consecutive words of the real texts (mean 39)."""
    words = WORDS.findall("\n".join(corpus.prose() + corpus.sentence_training_texts() + corpus.documents()).lower())
    rng = random.Random(1)
    out, pos = [], 0
    for _ in range(DOCS):
        n = rng.randint(5, 73)
        if pos + n > len(words):
            pos = rng.randrange(1000)
        out.append(words[pos:pos + n])
        pos += n
    return out


def queries(docs: list[list[str]], index: InvertedIndex, count: int) -> tuple[list[list[str]], list[list[str]]]:
    """Selective queries (two or three terms found in 5 to 500 documents) and
    queries that also hold a common term (found in a tenth of them or more)."""
    vocab = sorted({w for d in docs[:20_000] for w in d})
    selective = [w for w in vocab if 5 <= index.doc_freq(w) <= 500]
    common = [w for w in vocab if index.doc_freq(w) >= DOCS // 10]
    rng = random.Random(2)
    sel = [rng.sample(selective, rng.randint(2, 3)) for _ in range(count)]
    com = [rng.sample(selective, 1) + rng.sample(common, rng.randint(1, 2)) for _ in range(count)]
    return sel, com


def agreement(ours: list, peer: list) -> float:
    """Share of queries whose top-10 documents agree with the peer's (its scores
    are ours over k1 + 1), documents tied at our cut allowed to differ."""
    same = 0
    for hits, result in zip(ours, peer):
        mine = [h.doc_id for h in hits]
        theirs = [int(d) for d, s in zip(result.documents[0], result.scores[0]) if s > 0]
        tied = {h.doc_id for h in hits if h.score == hits[-1].score} if hits else set()
        same += len(mine) == len(theirs) and set(mine) - tied <= set(theirs)
    return same / max(1, len(ours))


def main() -> None:
    docs = documents()
    total = sum(map(len, docs))
    harness.header(f"InvertedIndex, {len(docs):,} documents, {total:,} words")

    def build() -> InvertedIndex:
        index = InvertedIndex()
        for d, terms in enumerate(docs):
            index.add_document(d, terms)
        return index

    def build_bm25s():
        retriever = bm25s.BM25()
        retriever.index(docs, show_progress=False)
        return retriever

    ours_build = harness.best_of(build, repeat=3)
    harness.report("add the documents (add_document each)", ours_build,
                   harness.best_of(build_bm25s, repeat=2), "bm25s index", ">= 8x")
    harness.report("add the documents (add_document each)", ours_build,
                   harness.best_of(lambda: BM25Okapi(docs), repeat=1), "rank_bm25 BM25Okapi", ">= 3x")

    index = build()
    retriever = build_bm25s()
    okapi = BM25Okapi(docs)
    selective, common = queries(docs, index, 200)

    def ours_bm25(qs):
        return lambda: [index.query_bm25(q, 10) for q in qs]

    def bm25s_run(qs):
        return lambda: [retriever.retrieve([q], k=10, show_progress=False, n_threads=1) for q in qs]

    for name, qs, target in (("selective terms", selective, ">= 20x"), ("with common terms", common, ">= 2x")):
        ours_t = harness.best_of(ours_bm25(qs), repeat=5) / len(qs)
        peer_t = harness.best_of(bm25s_run(qs), repeat=2) / len(qs)
        harness.report(f"top-10 BM25 query, {name}", ours_t, peer_t, "bm25s retrieve", target)
        ours_hits = [index.query_bm25(q, 10) for q in qs]
        peer_hits = [retriever.retrieve([q], k=10, show_progress=False, n_threads=1) for q in qs]
        share = agreement(ours_hits, peer_hits)
        print(f"    same top-10 documents as bm25s: {share:.1%} of queries")
        few = qs[:20]
        ours_t = harness.best_of(ours_bm25(few), repeat=5) / len(few)
        peer_t = harness.best_of(lambda: [okapi.get_top_n(q, docs, n=10) for q in few], repeat=1) / len(few)
        harness.report(f"top-10 BM25 query, {name}", ours_t, peer_t, "rank_bm25 get_top_n", ">= 300x")

    # TF-IDF: the same weighting in scikit-learn, with column sums over the query's terms.
    vocab = {}
    rows, cols = [], []
    for d, terms in enumerate(docs):
        for t in terms:
            cols.append(vocab.setdefault(t, len(vocab)))
            rows.append(d)
    counts = sp.csr_matrix((np.ones(len(cols), dtype=np.float64), (rows, cols)), shape=(len(docs), len(vocab)))
    counts.sum_duplicates()
    weights = TfidfTransformer(norm=None, sublinear_tf=True, smooth_idf=True).fit_transform(counts).tocsc()

    def sklearn_query(q):
        scores = np.asarray(weights[:, [vocab[t] for t in q if t in vocab]].sum(axis=1)).ravel()
        top = np.argpartition(-scores, 10)[:10]
        return top[np.argsort(-scores[top], kind="stable")]

    for name, qs in (("selective terms", selective), ("with common terms", common)):
        ours_t = harness.best_of(lambda: [index.query_tf_idf(q, 10) for q in qs], repeat=5) / len(qs)
        peer_t = harness.best_of(lambda: [sklearn_query(q) for q in qs], repeat=3) / len(qs)
        harness.report(f"top-10 TF-IDF query, {name}", ours_t, peer_t, "sklearn Tfidf+colsum", ">= 2x")


if __name__ == "__main__":
    main()
