"""MinHash signatures, the LSH index and duplicate grouping against datasketch.

Same documents, same number of permutations (128), same bands and rows (32 x 4):

- signatures: at least 20x faster than `datasketch.MinHash` fed one shingle at a
  time with `update`; beside its vectorised `bulk` path (given the shingles
  already encoded; ours shingles the documents itself), at least 12x for the
  character 5-shingles of 500 documents and 5x for the token 2-shingles of
  10,000 documents;
- index insert + query: at least 10x faster than `datasketch.MinHashLSH`;
- find_duplicates on 100,000 short documents: under a minute on 2 cores (the
  datasketch pipeline of signatures, inserts and queries is timed beside it).
"""

from __future__ import annotations

import os
import random
import time

import corpus
import harness
from datasketch import MinHash, MinHashLSH
from vesk_nlp_core.hashing import MinHasher, MinHashIndex, find_duplicates

NUM_PERM = 128
BANDS, ROWS = 32, 4


def token_docs(count: int, length: int, seed: int) -> list[list[str]]:
    """`count` documents of `length` real tokens, taken from random places of the corpus."""
    toks = corpus.tokens(2_000_000)
    rng = random.Random(seed)
    return [toks[s:s + length] for s in (rng.randrange(len(toks) - length) for _ in range(count))]


def token_shingles(tokens: list[str]) -> list[bytes]:
    return [f"{a} {b}".encode() for a, b in zip(tokens, tokens[1:])]


def char_shingles(text: str, n: int) -> list[bytes]:
    return [text[i:i + n].encode() for i in range(len(text) - n + 1)]


def with_near_duplicates(docs: list[list[str]], share: float, seed: int) -> list[list[str]]:
    """The documents, then edited copies of a share of them (one token in ten replaced)."""
    rng = random.Random(seed)
    out = list(docs)
    for d in rng.sample(docs, int(len(docs) * share)):
        copy = list(d)
        for k in rng.sample(range(len(copy)), max(1, len(copy) // 10)):
            copy[k] = "edit" + str(rng.randrange(10_000))
        out.append(copy)
    return out


def bench_signatures() -> None:
    harness.header(f"MinHash signatures, {NUM_PERM} permutations")
    hasher = MinHasher(num_perm=NUM_PERM, seed=1)

    docs = token_docs(2000, 200, seed=1)
    encoded = [token_shingles(d) for d in docs]
    strings = [[s.decode() for s in e] for e in encoded]

    def update_each(batch):
        def run():
            for shingles in batch:
                m = MinHash(num_perm=NUM_PERM)
                for s in shingles:
                    m.update(s)
        return run

    harness.compare("token 2-shingles, 200 docs x 200 tokens",
                    lambda: [hasher.hash_token_shingles(d, 2) for d in docs[:200]],
                    update_each(encoded[:200]), "datasketch update", ">= 20x", repeat=3)
    harness.compare("token 2-shingles, 2,000 docs x 200 tokens",
                    lambda: [hasher.hash_token_shingles(d, 2) for d in docs],
                    lambda: MinHash.bulk(encoded, num_perm=NUM_PERM), "datasketch bulk", ">= 20x", repeat=3)
    many = token_docs(10_000, 200, seed=1)
    many_encoded = [token_shingles(d) for d in many]
    harness.compare("token 2-shingles, 10,000 docs x 200 tokens",
                    lambda: [hasher.hash_token_shingles(d, 2) for d in many],
                    lambda: MinHash.bulk(many_encoded, num_perm=NUM_PERM), "datasketch bulk", ">= 5x", repeat=3)
    harness.compare("the same shingles as a set (hash_set)",
                    lambda: [hasher.hash_set(s) for s in strings],
                    lambda: MinHash.bulk(encoded, num_perm=NUM_PERM), "datasketch bulk", ">= 20x", repeat=3)

    texts = [" ".join(d) for d in docs[:500]]
    encoded_chars = [char_shingles(t, 5) for t in texts]
    harness.compare("character 5-shingles, 500 docs x ~1,300 chars",
                    lambda: [hasher.hash_char_shingles(t, 5) for t in texts],
                    lambda: MinHash.bulk(encoded_chars, num_perm=NUM_PERM), "datasketch bulk", ">= 12x", repeat=3)


def bench_index() -> None:
    harness.header(f"LSH index, {BANDS} bands x {ROWS} rows")
    docs = with_near_duplicates(token_docs(20_000, 60, seed=2), 0.1, seed=3)
    hasher = MinHasher(num_perm=NUM_PERM, seed=1)
    ours_sigs = [hasher.hash_token_shingles(d, 2) for d in docs]
    peer_sigs = MinHash.bulk([token_shingles(d) for d in docs], num_perm=NUM_PERM)

    def ours():
        index = MinHashIndex(bands=BANDS, rows=ROWS)
        for i, s in enumerate(ours_sigs):
            index.insert(i, s)
        return [index.query_candidates(s) for s in ours_sigs]

    def peer():
        lsh = MinHashLSH(num_perm=NUM_PERM, params=(BANDS, ROWS))
        for i, m in enumerate(peer_sigs):
            lsh.insert(i, m)
        return [lsh.query(m) for m in peer_sigs]

    harness.compare(f"insert + query, {len(docs):,} docs", ours, peer, "datasketch", ">= 10x", repeat=3)


def bench_find_duplicates() -> None:
    harness.header("find_duplicates, 100,000 short documents (2 cores)")
    docs = with_near_duplicates(token_docs(90_000, 20, seed=4), 1 / 9, seed=5)[:100_000]
    documents = list(enumerate(docs))
    hasher = MinHasher(num_perm=NUM_PERM, seed=1)

    def peer():
        sigs = MinHash.bulk([token_shingles(d) for d in docs], num_perm=NUM_PERM)
        lsh = MinHashLSH(threshold=0.5, num_perm=NUM_PERM, params=(BANDS, ROWS))
        for i, m in enumerate(sigs):
            lsh.insert(i, m)
        assigned, groups = set(), []
        for i, m in enumerate(sigs):
            if i in assigned:
                continue
            dups = [(j, m.jaccard(sigs[j])) for j in lsh.query(m) if j != i and j not in assigned]
            dups = [(j, e) for j, e in dups if e >= 0.5]
            assigned.update(j for j, _ in dups)
            assigned.add(i)
            if dups:
                groups.append((i, dups))
        return groups

    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    if len(cpus) > 2:
        os.sched_setaffinity(0, cpus[:2])
    t0 = time.perf_counter()
    groups = find_duplicates(hasher, documents, shingle_size=2, threshold=0.5)
    ours = time.perf_counter() - t0
    t0 = time.perf_counter()
    peer_groups = peer()
    theirs = time.perf_counter() - t0
    if len(cpus) > 2:
        os.sched_setaffinity(0, cpus)
    harness.report(f"{len(docs):,} docs -> {len(groups):,} groups (peer {len(peer_groups):,})", ours, theirs,
                   "datasketch pipeline", "< 60 s")


def main() -> None:
    bench_signatures()
    bench_index()
    bench_find_duplicates()


if __name__ == "__main__":
    main()
