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

import math
import random
import time
from collections import Counter

import corpus
import harness
import pybloom_live
import rbloom
from vesk_nlp_core.structures import BloomVocabulary, FrequencyVocabulary, SetVocabulary

TOKENS = 1_000_000
RATE = 0.01


def report_per_call(case, ours, peer, peer_name, target, probes, rounds=9):
    """Per-call times of two loops over `probes`, the best of `rounds` runs of
    each taken in turns, so that both meet the same load of a shared machine.
    Each timed run follows an untimed one of the same loop, so that neither
    side is timed on caches the other has just filled with its own data."""
    best = [float("inf"), float("inf")]
    for _ in range(rounds):
        for slot, fn in enumerate((ours, peer)):
            fn()
            t0 = time.perf_counter()
            fn()
            best[slot] = min(best[slot], time.perf_counter() - t0)
    harness.report(case, best[0] / len(probes), best[1] / len(probes), peer_name, target)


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
    report_per_call("membership per call: `w in v`", loop_in(ours, probes), loop_in(peer, probes), "python set",
                    ">= 0.8", probes)
    report_per_call("membership per call: v.contains(w)", loop_method(ours.contains, probes),
                    loop_method(peer.__contains__, probes), "set.__contains__", ">= 0.8", probes)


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
    report_per_call("membership per call: `w in v`", loop_in(ours, probes), loop_in(fast, probes), "rbloom",
                    ">= 0.8", probes)
    few = probes[: len(probes) // 10]
    report_per_call("membership per call: `w in v`", loop_in(ours, few), loop_in(slow, few), "pybloom-live",
                    ">= 20", few, rounds=3)
    report_per_call("membership per call: v.contains(w)", loop_method(ours.contains, probes),
                    loop_method(fast.__contains__, probes), "rbloom.__contains__", ">= 0.8", probes)

    # The error rate on a million distinct terms none of which was inserted,
    # beside what the sizing rule itself gives at full load (whole probes and
    # whole words round the optimum).
    distinct = sorted(set(probes))
    unknown = [f"{w}\u00b7{i}" for i in range(1_000_000 // len(distinct) + 1) for w in distinct][:1_000_000]
    ours_rate = sum(w in ours for w in unknown) / len(unknown)
    fast_rate = sum(w in fast for w in unknown) / len(unknown)
    slow_rate = sum(w in slow for w in unknown[:100_000]) / 100_000
    bits = math.ceil(math.ceil(n * -math.log(RATE) / math.log(2) ** 2 / 8) / 8) * 64
    probes_per_term = max(1, round(bits * math.log(2) / n))
    expected = (1 - math.exp(-probes_per_term * n / bits)) ** probes_per_term
    print(f"{'false-positive rate, ' + format(len(unknown), ',') + ' unknown terms':<58} ours {ours_rate:.5f}   "
          f"rbloom {fast_rate:.5f}   pybloom-live {slow_rate:.5f}   (configured {RATE}; the sizing gives "
          f"{expected:.5f}, one standard deviation {math.sqrt(expected / len(unknown)):.5f})", flush=True)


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

    harness.compare_alternating("updates: insert per token", ours_update, counter_update, "Counter.update", ">= 1",
                                rounds=7, pause=0.0)
    harness.compare_alternating("updates: insert per token", ours_update, counter_loop, "c[t] += 1 per token",
                                rounds=3, pause=0.0)

    v, c = ours_update(), counter_update()
    assert v.total_count() == c.total() and len(v) == len(c)
    for n in (10, 1000):
        assert [k for _, k in v.top_n(n)] == [k for _, k in c.most_common(n)]
        harness.compare_alternating(f"top_n({n}) of {len(v):,} terms", lambda: v.top_n(n),
                                    lambda: c.most_common(n), "Counter.most_common", ">= 1", rounds=21, pause=0.0)
    harness.compare_alternating(f"top_n(all) of {len(v):,} terms", lambda: v.top_n(len(v)), lambda: c.most_common(),
                                "Counter.most_common", ">= 1", rounds=11, pause=0.0)


def main() -> None:
    words = list(corpus.words())
    tokens = corpus.tokens(TOKENS)
    # The tokens of a stretch of text, in text order.
    start = random.Random(5).randrange(len(tokens) - 200_000)
    probes = tokens[start:start + 200_000]
    bench_set(words, probes)
    bench_bloom(words, probes)
    bench_frequency(tokens)


if __name__ == "__main__":
    main()
