"""aggregation and chunking: label votes over ten million ids against NumPy, and
unit packing over one million units against a pure-Python loop.

The NumPy peers are the straightforward array programs of each rule: the
(chunk, label) presences as the distinct values of combined keys, then bincount
and a scan; union by np.unique; maxima by np.maximum.at. The distinct keys are
taken by sorting and comparing neighbours, which is what np.unique does: called
on ten million int64 keys, np.unique of NumPy 2.5 itself takes seconds, which
would flatter us. Each peer checks its input
as our functions do (offsets non-decreasing, last offset, label range), and the
first run of each case checks that both sides agree.

Units for packing are the sentences of real documents (bench/corpus.py): their
character offsets and their word counts as token counts.
"""

from __future__ import annotations

import re

import numpy as np

from corpus import documents
from harness import compare, header

N_IDS = 10_000_000


# ---------------------------------------------------------------- aggregation peers

def np_check(ids, offsets, n_labels):
    if len(offsets) == 0:
        raise ValueError("chunk_offsets must have length >= 1")
    if len(offsets) > 1 and np.any(offsets[1:] < offsets[:-1]):
        raise ValueError("chunk_offsets not monotonic")
    if offsets[-1] != len(ids):
        raise ValueError("last offset must equal flat_ids length")
    if len(ids) and ids.max() >= n_labels:
        raise ValueError("label id out of range")


def np_presences(ids, offsets, n_labels):
    """(chunk, label) of every label present in a chunk, sorted by chunk then label."""
    chunk = np.repeat(np.arange(len(offsets) - 1, dtype=np.int64), np.diff(offsets))
    keys = np.sort(chunk * n_labels + ids[offsets[0]:])
    keys = keys[np.concatenate(([True], keys[1:] != keys[:-1]))]
    return keys // n_labels, keys % n_labels


def np_chunk_counts(ids, offsets, n_labels):
    _, labels = np_presences(ids, offsets, n_labels)
    return np.bincount(labels, minlength=n_labels)


def np_vote(ids, offsets, n_labels):
    np_check(ids, offsets, n_labels)
    counts = np_chunk_counts(ids, offsets, n_labels)
    return int(np.argmax(counts)) if counts.max() > 0 else None


def np_majority(ids, offsets, n_labels, threshold):
    np_check(ids, offsets, n_labels)
    counts = np_chunk_counts(ids, offsets, n_labels)
    hit = np.flatnonzero(counts >= threshold * (len(offsets) - 1))
    return int(hit[0]) if len(hit) else None


def np_union(ids, offsets, n_labels):
    np_check(ids, offsets, n_labels)
    return np.unique(ids)


def np_intersection(ids, offsets, n_labels):
    np_check(ids, offsets, n_labels)
    counts = np_chunk_counts(ids, offsets, n_labels)
    return np.flatnonzero(counts == len(offsets) - 1).astype(np.uint32)


def np_weighted_scores(ids, offsets, weights, n_labels, threshold):
    np_check(ids, offsets, n_labels)
    chunks, labels = np_presences(ids, offsets, n_labels)
    scores = np.bincount(labels, weights=weights[chunks], minlength=n_labels)
    return scores, threshold * weights.sum()


def np_weighted_single(ids, offsets, weights, n_labels, threshold):
    scores, cutoff = np_weighted_scores(ids, offsets, weights, n_labels, threshold)
    masked = np.where(scores >= cutoff, scores, -np.inf)
    best = int(np.argmax(masked))
    return best if masked[best] > -np.inf else None


def np_weighted_multi(ids, offsets, weights, n_labels, threshold):
    scores, cutoff = np_weighted_scores(ids, offsets, weights, n_labels, threshold)
    return np.flatnonzero(scores >= cutoff).astype(np.uint32)


def np_maxima(ids, scores, n_labels):
    if len(scores) != len(ids):
        raise ValueError("flat_scores length must equal flat_ids length")
    if len(ids) and ids.max() >= n_labels:
        raise ValueError("label id out of range")
    maxima = np.full(n_labels, -np.inf)
    np.maximum.at(maxima, ids, scores)
    return maxima


def np_max_score_single(ids, scores, n_labels, threshold=None):
    maxima = np_maxima(ids, scores, n_labels)
    best = int(np.argmax(maxima))
    if maxima[best] == -np.inf or (threshold is not None and maxima[best] < threshold):
        return None
    return best


def np_max_score_multi(ids, scores, n_labels, threshold=None):
    maxima = np_maxima(ids, scores, n_labels)
    return np.flatnonzero(maxima > (0.0 if threshold is None else threshold)).astype(np.uint32)


def chunked_labels(n_ids, n_labels, mean_chunk, seed):
    """Chunks of 1 to 2 * mean_chunk - 1 ids; labels skewed towards low ids, with repeats inside chunks."""
    rng = np.random.default_rng(seed)
    sizes = rng.integers(1, 2 * mean_chunk, size=n_ids // mean_chunk + 1)
    offsets = np.concatenate(([0], np.cumsum(sizes)))
    offsets = offsets[offsets <= n_ids]
    offsets[-1] = n_ids
    ids = ((rng.zipf(1.3, size=n_ids) - 1) % n_labels).astype(np.uint32)
    return ids, offsets.astype(np.uint32)


def bench_aggregation():
    from vesk_nlp_core._native import aggregation as agg

    for n_labels in (1000, 100_000):
        ids, offsets = chunked_labels(N_IDS, n_labels, 10, seed=n_labels)
        n_chunks = len(offsets) - 1
        rng = np.random.default_rng(7)
        weights = rng.random(n_chunks) + 0.1
        scores = rng.random(N_IDS)
        header(f"aggregation: {N_IDS:,} ids in {n_chunks:,} chunks, n_labels={n_labels:,}")
        # The weighted rules aim at 25x their sort-based peers; the max-score
        # rules at 3x np.maximum.at, itself one pass without a sort.
        cases = [
            ("vote", agg.vote, np_vote, (ids, offsets, n_labels), ">= 20x"),
            ("majority 0.3", agg.majority, np_majority, (ids, offsets, n_labels, 0.3), ">= 20x"),
            ("union", agg.union, np_union, (ids, offsets, n_labels), ">= 20x"),
            ("intersection", agg.intersection, np_intersection, (ids, offsets, n_labels), ">= 20x"),
            ("weighted_single 0.05", agg.weighted_single, np_weighted_single,
             (ids, offsets, weights, n_labels, 0.05), ">= 25x"),
            ("weighted_multi 0.01", agg.weighted_multi, np_weighted_multi, (ids, offsets, weights, n_labels, 0.01),
             ">= 25x"),
            ("max_score_single", agg.max_score_single, np_max_score_single, (ids, scores, n_labels), ">= 3x"),
            ("max_score_multi 0.999999", agg.max_score_multi, np_max_score_multi, (ids, scores, n_labels, 0.999999),
             ">= 3x"),
        ]
        for name, ours, peer, args, target in cases:
            got, want = ours(*args), peer(*args)
            if isinstance(want, np.ndarray):
                assert np.array_equal(got, want), name
            else:
                assert got == want, (name, got, want)
            compare(name, lambda: ours(*args), lambda: peer(*args), "numpy", target=target, repeat=3)


# ---------------------------------------------------------------- packing peers

def py_pack_units(starts, ends, counts, max_tokens, overlap_units=0):
    """The packing rule as a plain loop over lists (sums saturate at 2^32 - 1)."""
    cap = 0xFFFFFFFF
    out = ([], [], [], [], [])
    group, total = [], 0

    def close():
        nonlocal group, total
        out[0].append(starts[group[0]])
        out[1].append(ends[group[-1]])
        out[2].append(group[0])
        out[3].append(group[-1] + 1)
        out[4].append(total)
        group = group[len(group) - min(overlap_units, len(group)):]
        total = min(sum(counts[i] for i in group), cap)

    for i in range(len(starts)):
        if ends[i] <= starts[i]:
            continue
        if group and min(total + counts[i], cap) > max_tokens:
            close()
        group.append(i)
        total = min(total + counts[i], cap)
    if group:
        close()
    return out


def py_semantic_pack(starts, ends, counts, adj_sim, max_tokens, drop_threshold):
    out = ([], [], [], [], [])
    n = len(starts)
    if n == 0:
        return out
    first, total = 0, counts[0]
    for i in range(n - 1):
        t = min(total + counts[i + 1], 0xFFFFFFFF)
        if t > max_tokens or adj_sim[i] < drop_threshold:
            for lst, v in zip(out, (starts[first], ends[i], first, i + 1, total)):
                lst.append(v)
            first, total = i + 1, counts[i + 1]
        else:
            total = t
    for lst, v in zip(out, (starts[first], ends[n - 1], first, n, total)):
        lst.append(v)
    return out


def sentence_units(n_units):
    """Sentences of the corpus documents: character offsets and word counts."""
    starts, ends, counts = [], [], []
    base = 0
    sentence = re.compile(r"[^.!?\n]+[.!?]?")
    while len(starts) < n_units:
        for doc in documents():
            for m in sentence.finditer(doc):
                starts.append(base + m.start())
                ends.append(base + m.end())
                counts.append(len(m.group().split()))
            base += len(doc)
            if len(starts) >= n_units:
                break
    return (np.array(starts[:n_units], np.uint32), np.array(ends[:n_units], np.uint32),
            np.array(counts[:n_units], np.uint32))


def bench_chunking():
    from vesk_nlp_core._native import chunking

    n = 1_000_000
    starts, ends, counts = sentence_units(n)
    adj = np.random.default_rng(3).uniform(-0.2, 1.0, n - 1).astype(np.float32)
    lists = starts.tolist(), ends.tolist(), counts.tolist()
    adj_list = adj.tolist()
    header(f"chunking: {n:,} sentence units of real documents")
    cases = [
        ("pack_units max_tokens=256", lambda: chunking.pack_units(starts, ends, counts, 256),
         lambda: py_pack_units(*lists, 256)),
        ("pack_units max_tokens=256 overlap_units=2", lambda: chunking.pack_units(starts, ends, counts, 256, 2),
         lambda: py_pack_units(*lists, 256, 2)),
        ("pack_units max_tokens=4096 overlap_units=100",
         lambda: chunking.pack_units(starts, ends, counts, 4096, 100), lambda: py_pack_units(*lists, 4096, 100)),
        ("semantic_pack max_tokens=256 drop=0.1",
         lambda: chunking.semantic_pack(starts, ends, counts, adj, 256, 0.1),
         lambda: py_semantic_pack(*lists, adj_list, 256, np.float32(0.1))),
    ]
    for name, ours, peer in cases:
        assert [a.tolist() for a in ours()] == list(peer()), name
        compare(name, ours, peer, "pure-Python loop", target=">= 20x", repeat=3)


if __name__ == "__main__":
    bench_aggregation()
    bench_chunking()
