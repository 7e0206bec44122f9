"""The vocabularies against a Python set, rbloom, pybloom-live and collections.Counter.

Vocabularies hold the distinct words of the installed word lists; lookups are
the tokens of real documents (about half of them known), as a program looks up
the tokens of a text:

- SetVocabulary membership per call: at least 0.8x a Python `set` lookup;
- BloomVocabulary membership per call: at least 0.8x `rbloom.Bloom` and at least
  20x `pybloom_live.BloomFilter`, with the same capacity and target rate; its
  false-positive rate measured on distinct unknown terms, beside the configured one;
- FrequencyVocabulary updates (one `insert` per token) at least as fast as
  `collections.Counter.update` on the same tokens;
- FrequencyVocabulary.top_n at least as fast as `Counter.most_common`.
"""

from __future__ import annotations

import random
from collections import Counter

import corpus
import harness
import pybloom_live
import rbloom
from vesk_nlp_core.structures import BloomVocabulary, FrequencyVocabulary, SetVocabulary

TOKENS = 1_000_000
RATE = 0.01


def per_call(fn, probes) -> float:
    return harness.best_of(fn) / len(probes)


def loop_in(container, probes):
    def run():
        for w in probes:
            w in container  # noqa: B015
    return run


def loop_method(method, probes):
    def run():
        for w in probes:
            method(w)
    return run


def bench_set(words: list[str], probes: list[str]) -> None:
    harness.header(f"SetVocabulary, {len(words):,} words, {len(probes):,} lookups")
    ours, peer = SetVocabulary(words), set(words)
    assert sum(w in ours for w in probes) == sum(w in peer for w in probes)
    harness.report("membership per call: `w in v`", per_call(loop_in(ours, probes), probes),
                   per_call(loop_in(peer, probes), probes), "python set", ">= 0.8")
    harness.report("membership per call: v.contains(w)", per_call(loop_method(ours.contains, probes), probes),
                   per_call(loop_method(peer.__contains__, probes), probes), "set.__contains__", ">= 0.8")


def bench_bloom(words: list[str], probes: list[str]) -> None:
    n = len(words)
    harness.header(f"BloomVocabulary, {n:,} words at rate {RATE}, {len(probes):,} lookups")
    ours = BloomVocabulary(n, RATE)
    fast = rbloom.Bloom(n, RATE)
    slow = pybloom_live.BloomFilter(capacity=n, error_rate=RATE)
    for w in words:
        ours.insert(w)
        fast.add(w)
        slow.add(w)
    ours_in = loop_in(ours, probes)
    t_ours = per_call(ours_in, probes)
    harness.report("membership per call: `w in v`", t_ours, per_call(loop_in(fast, probes), probes), "rbloom",
                   ">= 0.8")
    few = probes[: len(probes) // 10]
    harness.report("membership per call: `w in v`", per_call(loop_in(ours, few), few),
                   per_call(loop_in(slow, few), few), "pybloom-live", ">= 20")
    harness.report("membership per call: v.contains(w)", per_call(loop_method(ours.contains, probes), probes),
                   per_call(loop_method(fast.__contains__, probes), probes), "rbloom.__contains__", ">= 0.8")

    # The error rate on distinct terms none of which was inserted.
    unknown = [f"{w}\u00b7{i}" for i, w in enumerate(probes)]
    ours_rate = sum(w in ours for w in unknown) / len(unknown)
    fast_rate = sum(w in fast for w in unknown) / len(unknown)
    slow_rate = sum(w in slow for w in unknown[:100_000]) / 100_000
    print(f"{'false-positive rate (configured ' + str(RATE) + ')':<58} ours {ours_rate:.5f}   "
          f"rbloom {fast_rate:.5f}   pybloom-live {slow_rate:.5f}   (target <= {RATE})", flush=True)


def bench_frequency(tokens: list[str]) -> None:
    harness.header(f"FrequencyVocabulary, {len(tokens):,} tokens")

    def ours_update():
        v = FrequencyVocabulary()
        insert = v.insert
        for t in tokens:
            insert(t)
        return v

    def counter_update():
        c = Counter()
        c.update(tokens)
        return c

    def counter_loop():
        c = Counter()
        for t in tokens:
            c[t] += 1
        return c

    harness.compare("updates: insert per token", ours_update, counter_update, "Counter.update", ">= 1", repeat=3)
    harness.compare("updates: insert per token", ours_update, counter_loop, "c[t] += 1 per token", "", repeat=3)

    v, c = ours_update(), counter_update()
    assert v.total_count() == c.total() and len(v) == len(c)
    for n in (10, 1000):
        assert [k for _, k in v.top_n(n)] == [k for _, k in c.most_common(n)]
        harness.compare(f"top_n({n}) of {len(v):,} terms", lambda: v.top_n(n), lambda: c.most_common(n),
                        "Counter.most_common", ">= 1", repeat=7, number=3)
    harness.compare(f"top_n(all) of {len(v):,} terms", lambda: v.top_n(len(v)), lambda: c.most_common(),
                    "Counter.most_common", ">= 1", repeat=5)


def main() -> None:
    words = list(corpus.words())
    tokens = corpus.tokens(TOKENS)
    rng = random.Random(5)
    probes = rng.sample(tokens, 200_000)
    bench_set(words, probes)
    bench_bloom(words, probes)
    bench_frequency(tokens)


if __name__ == "__main__":
    main()
