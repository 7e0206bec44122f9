"""algorithms and diff: ranking many choices, and the unit-level document diff.

- most_similar over 100,000 dictionary words against rapidfuzz.process.extract
  with the same scorer (Jaro-Winkler) and limit: no slower on one core
  (ratio >= 1), faster on two (ratio > 1).
- py_diff_documents of two 10,000-sentence documents (the second an edited
  copy of the first: sentences dropped, changed, inserted and moved) against
  difflib.SequenceMatcher over the two sentence lists: at least 10x faster.
  Our time includes cutting both texts into sentences; the peer gets the
  sentence lists ready made. The two compute different things (a one-to-one
  matching by similarity against the longest matching blocks); the
  comparison is the job a user would hand to either. For information, the
  same diff against difflib.ndiff, which also pairs similar sentences inside
  replaced blocks.
- the same diff over 10,000 sentences of licences and copyright files, cut
  as they come (numbered headings and lone dots included), edited the same
  way: many sentences recur, so the two documents hold over a million pairs
  of equal sentences. Against difflib.ndiff: at least 10x faster on two
  cores, and the time must not grow with the square of the equal units.
- the line diff of 10,000, 20,000 and 40,000 lines a0, a1, ... against as
  many lines b0, b1, ... (levenshtein): peak memory under 300 MB at 40,000
  lines, growing about linearly.

Each case runs in its own process with the CPU affinity set before the
worker pool starts, once on one core and once on two.
"""

from __future__ import annotations

import difflib
import math
import os
import random
import subprocess
import sys

import corpus
import harness

CHOICES = 100_000
SENTENCES = 10_000


def pin_cores(count: int) -> None:
    # Before the extension is imported: the worker pool sizes itself by the
    # CPUs the process may use when it starts.
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, set(allowed[:count]))


def bench_ranking(cores: int) -> None:
    from rapidfuzz import process
    from rapidfuzz.distance import JaroWinkler

    from vesk_nlp_core._native import algorithms as A

    rng = random.Random(19)
    words = list(corpus.words())
    choices = rng.sample(words, CHOICES) if len(words) > CHOICES else (words * (CHOICES // len(words) + 1))[:CHOICES]
    queries = rng.sample(words, 20)
    k = 5

    for q in queries[:5]:
        ours = A.most_similar(q, choices, "jaro-winkler", k)
        theirs = process.extract(q, choices, scorer=JaroWinkler.similarity, limit=k)
        assert [c for c, _ in ours] == [c for c, _, _ in theirs], (q, ours, theirs)
        assert all(math.isclose(s, t, abs_tol=1e-12) for (_, s), (_, t, _) in zip(ours, theirs)), (q, ours, theirs)

    def run_ours():
        for q in queries:
            A.most_similar(q, choices, "jaro-winkler", k)

    def run_peer():
        for q in queries:
            process.extract(q, choices, scorer=JaroWinkler.similarity, limit=k)

    harness.header(f"algorithms: most_similar, {CHOICES:,} words, k={k}, {len(queries)} queries, "
                   f"{cores} core{'s' if cores > 1 else ''}")
    harness.compare(f"most_similar jaro-winkler ({cores} core{'s' if cores > 1 else ''})", run_ours, run_peer,
                    "rapidfuzz extract", ">= 1x" if cores == 1 else "> 1x", repeat=5)


def sentence_lists(documents=None, min_words=3):
    """SENTENCES sentences of `documents` (the prose by default) with at least
    `min_words` words, and an edited copy of them."""
    from vesk_nlp_core._native import segmentation as S

    tokenizer = S.PunktTokenizer(S.PunktParameters.default_embedded())
    sentences = []
    for doc in corpus.prose() if documents is None else documents:
        for u in S.py_segment_sentences(doc, tokenizer):
            text = " ".join(u["text"].split())
            if text and len(text.split()) >= min_words:
                sentences.append(text)
        if len(sentences) >= SENTENCES:
            break
    sentences = sentences[:SENTENCES]
    rng = random.Random(130)
    vocabulary = [w for s in sentences[:2000] for w in s.split()]
    edited = []
    for s in sentences:
        roll = rng.random()
        if roll < 0.05:
            continue  # dropped
        if roll < 0.20:
            words = s.split()
            for _ in range(1 + len(words) // 8):
                words[rng.randrange(len(words))] = rng.choice(vocabulary)
            s = " ".join(words)
        edited.append(s)
        if rng.random() < 0.05:
            edited.append(" ".join(rng.choice(vocabulary) for _ in range(rng.randint(5, 20))) + ".")
    for _ in range(50):  # moved
        edited.insert(rng.randrange(len(edited)), edited.pop(rng.randrange(len(edited))))
    return sentences, edited


def bench_diff(cores: int) -> None:
    from vesk_nlp_core._native.diff import py_diff_documents

    a_sentences, b_sentences = sentence_lists()
    a, b = "\n\n".join(a_sentences), "\n\n".join(b_sentences)
    ops = py_diff_documents(a, b, granularity="paragraph_simple")
    counts = {}
    for op in ops:
        counts[op["kind"]] = counts.get(op["kind"], 0) + 1

    def run_ours():
        # Sentences cut by the sentence model, as a user would diff prose.
        return py_diff_documents(a, b)

    def run_peer():
        return difflib.SequenceMatcher(None, a_sentences, b_sentences).get_opcodes()

    suffix = f"{cores} core{'s' if cores > 1 else ''}"
    harness.header(f"diff: {len(a_sentences):,} against {len(b_sentences):,} sentences, {suffix} "
                   f"(one unit a sentence: {counts})")
    harness.compare(f"py_diff_documents sentences ({suffix})", run_ours, run_peer, "difflib SequenceMatcher",
                    ">= 10x", repeat=3)
    # The closer job in difflib: ndiff also pairs similar sentences inside
    # replaced blocks, as modified lines. For information; no target.
    harness.compare(f"py_diff_documents sentences ({suffix})", run_ours, lambda: list(difflib.ndiff(
        a_sentences, b_sentences)), "difflib ndiff", repeat=3)


def bench_repeated_diff(cores: int) -> None:
    from vesk_nlp_core._native.diff import py_diff_documents

    a_sentences, b_sentences = sentence_lists(corpus.documents(), min_words=1)
    a, b = "\n\n".join(a_sentences), "\n\n".join(b_sentences)
    in_b = {}
    for s in b_sentences:
        in_b[s] = in_b.get(s, 0) + 1
    equal_pairs = sum(in_b.get(s, 0) for s in a_sentences)
    suffix = f"{cores} core{'s' if cores > 1 else ''}"
    harness.header(f"diff: {len(a_sentences):,} against {len(b_sentences):,} sentences of licences and copyright "
                   f"files, {equal_pairs:,} pairs of equal sentences, {suffix}")
    harness.compare(f"py_diff_documents repeated sentences ({suffix})", lambda: py_diff_documents(a, b),
                    lambda: list(difflib.ndiff(a_sentences, b_sentences)), "difflib ndiff",
                    ">= 10x" if cores > 1 else "", repeat=3)


def alike_lines_memory(lines: int) -> None:
    """Peak memory of the line diff of `lines` lines a0, a1, ... against as
    many lines b0, b1, ...: most pairs of such short lines reach the modify
    threshold, so candidates held for every pair would grow with the square
    of the lines. Printed by a process of its own: ru_maxrss is its peak."""
    import resource
    import time

    from vesk_nlp_core._native.diff import py_diff_documents

    a = "\n".join(f"a{i}" for i in range(lines))
    b = "\n".join(f"b{i}" for i in range(lines))
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t0 = time.perf_counter()
    ops = py_diff_documents(a, b, granularity="line", algorithm="levenshtein")
    seconds = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{f'line diff of {lines:,} alike lines, levenshtein':<58} peak {peak / 1024:7.0f} MB "
          f"(at start {before / 1024:.0f} MB)   {seconds:7.2f} s   {len(ops):,} operations", flush=True)


def child(cores: int) -> None:
    pin_cores(cores)
    bench_ranking(cores)
    bench_diff(cores)
    bench_repeated_diff(cores)


def main() -> None:
    for cores in (1, 2):
        subprocess.check_call([sys.executable, os.path.abspath(__file__), str(cores)])
    harness.header("diff memory on many alike lines (target: under 300 MB at 40,000, about linear)")
    for lines in (10_000, 20_000, 40_000):
        subprocess.check_call([sys.executable, os.path.abspath(__file__), "memory", str(lines)])


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "memory":
        alike_lines_memory(int(sys.argv[2]))
    elif len(sys.argv) > 1:
        child(int(sys.argv[1]))
    else:
        main()
