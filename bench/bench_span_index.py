"""SpanIndex against intervaltree, ncls and a sorted-list bisect search.

One million spans of real text (character offsets of a long run of English
prose): the words alone, and words, sentences and paragraphs together
(layered spans, which nest). Targets, as peer time / our time:

- building from the (label, start, end, score) tuples: >= 50x intervaltree
  (IntervalTree.from_tuples), >= 1x ncls (its start, end and id arrays made
  from the same tuples, then NCLS built);
- point queries (containing) and range queries (overlapping), one Python call
  per query: >= 2x ncls (find_overlap) on word spans and >= 1x on layered
  spans, >= 5x a bisect search over sorted Python lists, >= 20x intervaltree.

Every peer's answers are checked against ours (as sets of ids) before timing.
"""

from __future__ import annotations

import bisect
import random
import re
from operator import itemgetter

import numpy as np

import corpus
import harness
from intervaltree import IntervalTree
from ncls import NCLS
from vesk_nlp_core.structures import SpanIndex

TOTAL = 1_000_000
QUERIES = 20_000
WORD, SENTENCE, PARAGRAPH = 0, 1, 2


def long_text(words_wanted: int) -> str:
    """Prose documents joined (paragraphs kept) and repeated until the text
    holds at least `words_wanted` words."""
    base = "\n\n".join(corpus.prose())
    per_copy = len(base.split())
    return "\n\n".join([base] * (words_wanted // per_copy + 1))


def word_spans(text: str, limit: int) -> list[tuple[int, int]]:
    out = []
    for m in re.finditer(r"\S+", text):
        out.append((m.start(), m.end()))
        if len(out) == limit:
            break
    return out


def layered_spans(text: str, total: int) -> list[tuple[int, int, int, None]]:
    """Words, sentences and paragraphs of a prefix of the text, `total` in
    all, in that order (each layer in text order)."""
    def layer(pattern: str, label: int, limit: int):
        return [(label, m.start(), m.end(), None) for m in re.finditer(pattern, text[:limit])]

    # Grow the prefix until the three layers hold `total` spans.
    size = total * 5
    while True:
        words = layer(r"\S+", WORD, size)
        sentences = layer(r"[^.!?\s][^.!?]*[.!?]*", SENTENCE, size)
        paragraphs = layer(r"\S(?:.|\n(?!\s*\n))*", PARAGRAPH, size)
        spans = words + sentences + paragraphs
        if len(spans) >= total:
            # Keep the layers' proportions, cutting each at the same position.
            cut = min(len(words), total * len(words) // len(spans))
            limit = words[cut - 1][2]
            spans = [s for s in spans if s[2] <= limit]
            return spans[:total]
        size = size * 3 // 2


def ncls_from_tuples(spans):
    n = len(spans)
    starts = np.fromiter(map(itemgetter(1), spans), dtype=np.int64, count=n)
    ends = np.fromiter(map(itemgetter(2), spans), dtype=np.int64, count=n)
    return NCLS(starts, ends, np.arange(n, dtype=np.int64))


class BisectSearch:
    """The spans sorted by (start, id) in Python lists, with the running
    maximum of their ends: a bisect on the starts, then a backward scan that
    stops at the first running maximum that cannot reach the query."""

    def __init__(self, spans):
        order = sorted(range(len(spans)), key=lambda i: (spans[i][1], i))
        self.ids = order
        self.starts = [spans[i][1] for i in order]
        self.ends = [spans[i][2] for i in order]
        self.max_end, m = [], 0
        for e in self.ends:
            m = max(m, e)
            self.max_end.append(m)

    def containing(self, x):
        out = []
        for k in range(bisect.bisect_right(self.starts, x) - 1, -1, -1):
            if self.max_end[k] <= x:
                break
            if x < self.ends[k]:
                out.append(self.ids[k])
        return out

    def overlapping(self, a, b):
        out = []
        for k in range(bisect.bisect_left(self.starts, b) - 1, -1, -1):
            if self.max_end[k] <= a:
                break
            if a < self.ends[k]:
                out.append(self.ids[k])
        return out


def queries(spans, count: int, width: int, seed: int) -> list[tuple[int, int]]:
    """Query ranges [x, x + width) at random positions inside the spanned text."""
    hi = max(s[2] for s in spans)
    rng = random.Random(seed)
    return [(x, x + width) for x in (rng.randrange(hi) for _ in range(count))]


def bench_build(spans) -> None:
    harness.header(f"building from {len(spans):,} (label, start, end, score) tuples: words, sentences, paragraphs")
    ours = lambda: SpanIndex.from_tuples(spans)  # noqa: E731
    harness.compare("from_tuples vs NCLS (arrays from the tuples)", ours, lambda: ncls_from_tuples(spans), "ncls",
                    ">= 1x", repeat=3)
    triples = [(s, e, i) for i, (_, s, e, _) in enumerate(spans)]
    harness.compare("from_tuples vs IntervalTree.from_tuples", ours, lambda: IntervalTree.from_tuples(triples),
                    "intervaltree", ">= 50x", repeat=1)


def bench_queries(name: str, spans, ncls_target: str) -> None:
    harness.header(f"queries on {len(spans):,} {name}, one call per query")
    index = SpanIndex.from_tuples(spans)
    ncls = ncls_from_tuples(spans)
    search = BisectSearch(spans)
    tree = IntervalTree.from_tuples([(s, e, i) for i, (_, s, e, _) in enumerate(spans)])
    points = [x for x, _ in queries(spans, QUERIES, 1, seed=1)]
    ranges = queries(spans, QUERIES, 60, seed=2)

    # The same answers, as sets of ids.
    for x in points[:2000]:
        want = sorted(index.containing(x))
        assert sorted(search.containing(x)) == want
        assert sorted(r[2] for r in ncls.find_overlap(x, x + 1)) == want
        assert sorted(iv.data for iv in tree[x]) == want
    for a, b in ranges[:2000]:
        want = sorted(index.overlapping(a, b))
        assert sorted(search.overlapping(a, b)) == want
        assert sorted(r[2] for r in ncls.find_overlap(a, b)) == want
        assert sorted(iv.data for iv in tree.overlap(a, b)) == want

    containing, overlapping = index.containing, index.overlapping
    search_containing, search_overlapping = search.containing, search.overlapping
    find = ncls.find_overlap
    point_cases = [
        ("ncls", ncls_target, lambda: [list(find(x, x + 1)) for x in points], len(points)),
        ("bisect", ">= 5x", lambda: [search_containing(x) for x in points], len(points)),
        ("intervaltree", ">= 20x", lambda: [tree[x] for x in points[:2000]], 2000),
    ]
    ours = harness.best_of(lambda: [containing(x) for x in points]) / len(points)
    for peer, target, run, n in point_cases:
        harness.report(f"containing(x) per query vs {peer}", ours, harness.best_of(run, repeat=3) / n, peer, target)

    range_cases = [
        ("ncls", ncls_target, lambda: [list(find(a, b)) for a, b in ranges], len(ranges)),
        ("bisect", ">= 5x", lambda: [search_overlapping(a, b) for a, b in ranges], len(ranges)),
        ("intervaltree", ">= 20x", lambda: [tree.overlap(a, b) for a, b in ranges[:2000]], 2000),
    ]
    ours = harness.best_of(lambda: [overlapping(a, b) for a, b in ranges]) / len(ranges)
    for peer, target, run, n in range_cases:
        harness.report(f"overlapping(a, a + 60) per query vs {peer}", ours, harness.best_of(run, repeat=3) / n, peer,
                       target)


def main() -> None:
    text = long_text(TOTAL)
    words = [(WORD, s, e, None) for s, e in word_spans(text, TOTAL)]
    layered = layered_spans(text, TOTAL)
    counts = {label: sum(1 for s in layered if s[0] == label) for label in (WORD, SENTENCE, PARAGRAPH)}
    print(f"layered spans: {counts[WORD]:,} words, {counts[SENTENCE]:,} sentences, "
          f"{counts[PARAGRAPH]:,} paragraphs")
    bench_build(layered)
    bench_queries("word spans", words, ">= 2x")
    bench_queries("layered spans (words, sentences, paragraphs)", layered, ">= 1x")


if __name__ == "__main__":
    main()
