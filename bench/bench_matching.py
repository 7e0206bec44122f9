"""Substring search and MultiPatternMatcher on 50 MB of real text.

- `substring_count`: within 1.1x of `str.count` or faster (ratio >= 0.91);
- `substring_find_all`: at least 10x faster than `re.finditer` with a look-ahead;
- an adversarial haystack (periodic text where every position passes the
  first/last-byte filter) stays linear: within 2x of `str.count` on it;
- `MultiPatternMatcher.find_all`, leftmost-longest, with 1,000 and with 50,000 word
  patterns: at least 2x faster than pyahocorasick's `iter_long` and no slower than
  ahocorasick-rs's `find_matches_as_indexes`; with 50,000 patterns at least 2.5x and
  1.2x faster respectively; the memory per match of the result is printed beside
  ahocorasick-rs's;
- `count` and `is_match` create no Python object per match: their peak traced
  allocation stays flat while `find_all` grows with the matches.
"""

from __future__ import annotations

import random
import re
import tracemalloc

import ahocorasick
import ahocorasick_rs
import corpus
import harness
from vesk_nlp_core.matching import MultiPatternMatcher, substring_count, substring_find_all

SIZE = 50_000_000


def bench_substring(text: str) -> None:
    harness.header(f"substring search, {len(text.encode()) / 1e6:.0f} MB of text")
    for needle in ["the", "License", "Software Foundation", "ü", "zzyzx"]:
        harness.compare(f"substring_count {needle!r}", lambda: substring_count(text, needle),
                        lambda: text.count(needle), "str.count", ">= 0.91x")
    for needle in ["License", "Software Foundation", "the"]:
        look_ahead = re.compile(f"(?={re.escape(needle)})")
        harness.compare(f"substring_find_all {needle!r}", lambda: substring_find_all(text, needle),
                        lambda: list(look_ahead.finditer(text)), "re.finditer look-ahead", ">= 10x", repeat=3)

    periodic = "a" * SIZE
    needle = "a" * 40 + "b" + "a" * 40
    harness.compare("adversarial: a*50M, count a*40+b+a*40", lambda: substring_count(periodic, needle),
                    lambda: periodic.count(needle), "str.count", ">= 0.5x", repeat=3)
    harness.compare("adversarial: a*50M, find_all a*40+b+a*40", lambda: substring_find_all(periodic, needle),
                    lambda: periodic.count(needle), "str.count", ">= 0.5x", repeat=3)


def word_patterns(count: int) -> list[str]:
    rng = random.Random(42)
    return rng.sample(list(corpus.words()), count)


def peak_allocation(fn) -> int:
    tracemalloc.start()
    try:
        fn()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def bench_multi(text: str, count: int) -> None:
    patterns = word_patterns(count)
    harness.header(f"MultiPatternMatcher, {count:,} dictionary words, leftmost-longest")
    ours = MultiPatternMatcher(patterns, longest_match=True)
    rs = ahocorasick_rs.AhoCorasick(patterns, matchkind=ahocorasick_rs.MatchKind.LeftmostLongest)
    pyac = ahocorasick.Automaton()
    for i, p in enumerate(patterns):
        pyac.add_word(p, i)
    pyac.make_automaton()
    matches = ours.count(text)
    print(f"{'matches':<58} ours {matches:>12,}   ahocorasick-rs {len(rs.find_matches_as_indexes(text)):>12,}   "
          f"pyahocorasick {sum(1 for _ in pyac.iter_long(text)):>12,}")

    large = count >= 50_000
    harness.compare("find_all", lambda: ours.find_all(text), lambda: rs.find_matches_as_indexes(text),
                    "ahocorasick-rs", ">= 1.2x" if large else ">= 1x", repeat=3)
    harness.compare("find_all", lambda: ours.find_all(text), lambda: list(pyac.iter_long(text)),
                    "pyahocorasick", ">= 2.5x" if large else ">= 2x", repeat=3)
    harness.report_memory("find_all: memory per match", harness.bytes_per_item(lambda: ours.find_all(text)),
                          harness.bytes_per_item(lambda: rs.find_matches_as_indexes(text)), "ahocorasick-rs",
                          "match")
    harness.compare("count", lambda: ours.count(text), lambda: len(rs.find_matches_as_indexes(text)),
                    "ahocorasick-rs (len)", "", repeat=3)
    is_match = harness.best_of(lambda: ours.is_match(text), repeat=3)
    print(f"{'is_match (first match only)':<58} ours {is_match * 1e6:8.3f} us")
    peaks = {name: peak_allocation(fn) for name, fn in
             [("find_all", lambda: ours.find_all(text)), ("count", lambda: ours.count(text)),
              ("is_match", lambda: ours.is_match(text))]}
    print(f"{'peak traced allocation':<58} " + "   ".join(f"{k} {v:>12,} B" for k, v in peaks.items()))
    assert peaks["count"] < 4096 and peaks["is_match"] < 4096, peaks


def main() -> None:
    text = corpus.text(SIZE)
    bench_substring(text)
    for count in (1_000, 50_000):
        bench_multi(text, count)


if __name__ == "__main__":
    main()
