"""Word pairs crafted to collide in class_tfidf's n-gram table, against random pairs.

class_tfidf counts the n-grams of a block of texts in a hash table keyed by
the numbers of their words, and the words are numbered in the order the texts
bring them: whoever writes the texts chooses the keys. The table once placed a
bigram by a fixed mix of its two word numbers and its class, so pairs of
numbers that agree in bits 7 to 21 of that mix (the bits Abseil's table takes
the slot from) could be found offline, and each of them then walked past all
the others that came before it.

This script crafts such pairs against that former mix (a copy of it in NumPy,
kept here only to craft them), makes texts that number the words as crafted,
and times class_tfidf(texts, ids, 1, 2, 2, 1) over them against the same
number of random pairs over the same words:

- texts: first one text per word, which numbers the words 0, 1, 2, ... and
  makes no bigram, then one text per pair, "word_a word_b";
- the process is held to one processor, so that the call counts all texts in
  one block, whose numbering is the crafted one (with more workers each block
  numbers its own words, and the crafting would aim at each block instead);
- crafted and random calls alternate, ROUNDS times each; the medians are
  compared.

The table's keys are placed by the keyed hash now, which the crafting cannot
predict: crafted pairs must cost at most 3x random ones (about 1x expected).
The exit status is 1 when they cost more.

    .venv/bin/python bench/flood_ctfidf.py [--pairs 16384 32768] [--rounds 7]

Run it from outside the source tree's parent package (bench/ is fine), so that
the installed extension is imported.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import time

import numpy as np

LIMIT = 3.0
MASK64 = (1 << 64) - 1


def former_gram_hash(words: np.ndarray, n: int, cls: int) -> np.ndarray:
    """The former hash of a bigram or unigram key (packed word numbers `words`),
    in uint64 arithmetic that wraps as the C++ did."""
    with np.errstate(over="ignore"):
        tag = ((cls << 32 | n) << 29 | (cls << 32 | n) >> 35) & MASK64  # rotl(cls << 32 | n, 29)
        h = (words ^ np.uint64(tag)) * np.uint64(0x9E3779B97F4A7C15)
        h ^= h >> np.uint64(32)
        h *= np.uint64(0xD6E8FEB86659FD93)
        h ^= h >> np.uint64(32)
    return h


def crafted_pairs(count: int, vocabulary: int, target: int = 0) -> list[tuple[int, int]]:
    """`count` distinct pairs of word numbers below `vocabulary` whose former
    bigram hash (class 0) has `target` in bits 7 to 21."""
    found: list[tuple[int, int]] = []
    second = np.arange(vocabulary, dtype=np.uint64)
    for first in range(vocabulary):
        words = np.uint64(first << 32) | second
        hit = np.flatnonzero(((former_gram_hash(words, 2, 0) >> np.uint64(7)) & np.uint64(0x7FFF)) == target)
        found.extend((first, int(b)) for b in hit)
        if len(found) >= count:
            return found[:count]
    raise SystemExit(f"only {len(found)} crafted pairs among {vocabulary} words; take more words")


def word(i: int) -> str:
    """The i-th word: 'w' and five letters, so every word is kept and distinct."""
    letters = []
    for _ in range(5):
        i, r = divmod(i, 26)
        letters.append(chr(ord("a") + r))
    return "w" + "".join(letters)


def texts_of(pairs, vocabulary: int) -> list[str]:
    return [word(i) for i in range(vocabulary)] + [f"{word(a)} {word(b)}" for a, b in pairs]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", type=int, nargs="+", default=[16384, 32768])
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    # One worker: TBB sizes its pool by the processors this process may use.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    from vesk_nlp_core.ctfidf import class_tfidf

    rng = np.random.default_rng(7)
    worst = 0.0
    for count in args.pairs:
        # count crafted pairs need vocabulary^2 / 2^15 >= count; a margin on top.
        vocabulary = int((count * 2**15 * 1.3) ** 0.5)
        crafted = crafted_pairs(count, vocabulary)
        chosen: set[tuple[int, int]] = set()
        while len(chosen) < count:
            a, b = rng.integers(0, vocabulary, size=2)
            chosen.add((int(a), int(b)))
        random_pairs = list(chosen)
        # The crafted pairs do what they claim under the former hash: one value of bits 7-21.
        packed = np.array([a << 32 | b for a, b in crafted], dtype=np.uint64)
        assert len(set((former_gram_hash(packed, 2, 0) >> np.uint64(7)) & np.uint64(0x7FFF))) == 1

        cases = {"crafted": texts_of(crafted, vocabulary), "random": texts_of(random_pairs, vocabulary)}
        ids = [0] * len(cases["crafted"])
        times: dict[str, list[float]] = {name: [] for name in cases}
        for texts in cases.values():
            class_tfidf(texts, ids, 1, 2, 2, 1)  # warm-up
        for _ in range(args.rounds):
            for name, texts in cases.items():
                t0 = time.perf_counter()
                class_tfidf(texts, ids, 1, 2, 2, 1)
                times[name].append(time.perf_counter() - t0)
        crafted_s, random_s = statistics.median(times["crafted"]), statistics.median(times["random"])
        ratio = crafted_s / random_s
        worst = max(worst, ratio)
        print(f"{count:>6} pairs over {vocabulary} words: crafted {crafted_s * 1e3:8.2f} ms, "
              f"random {random_s * 1e3:8.2f} ms, crafted/random {ratio:5.2f}x (limit {LIMIT:.0f}x)", flush=True)
    return 0 if worst <= LIMIT else 1


if __name__ == "__main__":
    sys.exit(main())
