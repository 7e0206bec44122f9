"""Sentence search against NLTK's Punkt plus rank_bm25 doing the same search.

Each search cuts one real document (about 100 kB of the prose of
bench/corpus.py) into sentences, indexes the sentences' words and ranks them
by BM25 for a query of two or three words; the peer splits with an untrained
`PunktSentenceTokenizer` (the empty model ours uses without a tokenizer),
takes the words the same way, and ranks with `BM25Okapi`. Target:
py_search_sentences at least 20x the peer.
"""

from __future__ import annotations

import random
import string

import corpus
import harness
import numpy as np
from nltk.tokenize.punkt import PunktSentenceTokenizer
from rank_bm25 import BM25Okapi
from vesk_nlp_core.searcher import py_search_sentences

DOC_CHARS = 100_000


def words(text: str) -> list[str]:
    """Whitespace chunks, lower-cased, punctuation stripped from both ends."""
    return [w for w in (c.strip(string.punctuation).lower() for c in text.split()) if w]


def main() -> None:
    prose = "\n\n".join(corpus.prose())
    rng = random.Random(1)
    documents = []
    for _ in range(5):
        start = rng.randrange(len(prose) - DOC_CHARS)
        documents.append(prose[start:start + DOC_CHARS])
    vocab = sorted({w for d in documents for w in words(d) if len(w) > 3})
    queries = [" ".join(rng.sample(vocab, rng.randint(2, 3))) for _ in range(len(documents))]
    punkt = PunktSentenceTokenizer()

    def peer_search(text: str, query: str):
        spans = list(punkt.span_tokenize(text))
        docs = [words(text[s:e]) for s, e in spans]
        bm25 = BM25Okapi(docs)
        scores = bm25.get_scores(words(query))
        top = np.argsort(-scores, kind="stable")[:10]
        return [(spans[i][0], spans[i][1], scores[i]) for i in top]

    harness.header(f"sentence search, {len(documents)} documents of {DOC_CHARS:,} characters")
    harness.compare("py_search_sentences, top 10",
                    lambda: [py_search_sentences(d, q) for d, q in zip(documents, queries)],
                    lambda: [peer_search(d, q) for d, q in zip(documents, queries)],
                    "nltk Punkt + rank_bm25", ">= 20x", repeat=3)


if __name__ == "__main__":
    main()
