"""FstSet against marisa-trie, a Python set and a rapidfuzz scan, on real words.

- building from 700,000 words: at least 2.5x faster than `marisa_trie.Trie`;
the rest on one million words:
- `contains` per call: within 1.5x of a Python `set` lookup (ratio >= 0.67);
- `contains` over a batch of keys (a Python loop, for both): faster than marisa-trie;
- image size: at most marisa-trie's serialised size for the same keys;
- fuzzy search at distance 1 and 2: at least 20x faster than scanning the list
  with rapidfuzz's Levenshtein distance and filtering.
"""

from __future__ import annotations

import random

import corpus
import harness
import marisa_trie
from rapidfuzz import process
from rapidfuzz.distance import Levenshtein
from vesk_nlp_core.matching import FstSet

N = 1_000_000
N_BUILD = 700_000


def main() -> None:
    words = list(corpus.words(("american-english-insane", "ngerman", "french", "spanish", "american-english")))[:N]
    assert len(words) == N, f"word lists give only {len(words)} words (run scripts/bootstrap --bench)"
    rng = random.Random(11)
    rng.shuffle(words)

    build_words = words[:N_BUILD]
    harness.header(f"FstSet, {len(build_words):,} words")
    harness.compare("build", lambda: FstSet(build_words), lambda: marisa_trie.Trie(build_words), "marisa-trie",
                    ">= 2.5x", repeat=3)

    harness.header(f"FstSet, {len(words):,} words")

    fst = FstSet(words)
    trie = marisa_trie.Trie(words)
    pyset = set(words)
    ours_size = len(fst.__getstate__())
    peer_size = len(trie.tobytes())
    print(f"{'image size':<58} ours {ours_size:>12,} B   marisa-trie            {peer_size:>12,} B   "
          f"ratio {peer_size / ours_size:6.2f}x   (target >= 1x)")

    probes = words[:50_000] + [w + "q" for w in words[50_000:100_000]]
    rng.shuffle(probes)

    def loop_contains_method():
        c = fst.contains
        for w in probes:
            c(w)

    def loop_set_method():
        c = pyset.__contains__
        for w in probes:
            c(w)

    def loop_in(container):
        def run():
            for w in probes:
                w in container  # noqa: B015
        return run

    n = len(probes)
    t_ours = harness.best_of(loop_in(fst)) / n
    t_set = harness.best_of(loop_in(pyset)) / n
    harness.report("contains per call: `w in s`", t_ours, t_set, "python set", ">= 0.67")
    harness.report("contains per call: s.contains(w)", harness.best_of(loop_contains_method) / n,
                   harness.best_of(loop_set_method) / n, "set.__contains__", ">= 0.67")
    harness.compare(f"contains over {n:,} keys (Python loop)", loop_in(fst), loop_in(trie), "marisa-trie",
                    "> 1x")

    if not hasattr(fst, "fuzzy_search"):
        print("fuzzy search: not measured (FstSet.fuzzy_search is not bound in this build)")
        return
    queries = [w for w in words[200_000:200_040] if 4 <= len(w) <= 10][:20]
    for d in (1, 2):
        def ours():
            for q in queries:
                fst.fuzzy_search(q, d)

        def peer():
            for q in queries:
                process.extract(q, words, scorer=Levenshtein.distance, score_cutoff=d, limit=None)

        for q in queries[:3]:  # same answers, before timing
            want = sorted(k for k, _, _ in process.extract(q, words, scorer=Levenshtein.distance,
                                                          score_cutoff=d, limit=None))
            got = sorted(h.key for h in fst.fuzzy_search(q, d))
            assert got == want, (q, d)
        harness.compare(f"fuzzy search, distance {d} ({len(queries)} queries)", ours, peer,
                        "rapidfuzz scan", ">= 20x", repeat=3)


if __name__ == "__main__":
    main()
