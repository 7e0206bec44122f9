"""Syllable counts and readability counts against textstat and pyphen.

- `syllable_count` over one million real words against `textstat.syllable_count`
  (target: at least 30x faster) and against counting with pyphen's en_US
  hyphenation, hyphenation points + 1 (target: at least 20x). Two word sets:
  one million distinct dictionary words (the English, German, French and
  Spanish word lists), and one million words of running English prose, whose
  repeats the peers' own caches serve. The rules differ by design; each case
  prints how often the counts agree.
- `readability.analyze` on 50 MB of real text against textstat computing the
  same raw counts: sentences, words, syllables, polysyllables and characters
  (target: at least 40x faster).
"""

from __future__ import annotations

import os
import pickle
import subprocess
import sys
import time

import corpus
import harness
import pyphen
import textstat

from vesk_nlp_core.readability import analyze, syllable_count

WORDS = int(os.environ.get("VESK_BENCH_SYLLABLE_WORDS", 1_000_000))
SIZE = int(os.environ.get("VESK_BENCH_READABILITY_BYTES", 50 * 1024 * 1024))
REPEAT = int(os.environ.get("VESK_BENCH_REPEAT", 3))

HYPHENATOR = pyphen.Pyphen(lang="en_US")


def pyphen_count(word: str) -> int:
    return len(HYPHENATOR.positions(word)) + 1


def dictionary_words(n: int) -> list[str]:
    return list(corpus.words(("american-english-insane", "ngerman", "french", "spanish"))[:n])


def prose_words(n: int) -> list[str]:
    """Alphabetic words of running prose, in order, repeated as needed."""
    words = [w for w in " ".join(corpus.prose()).split() if w.isalpha()]
    out: list[str] = []
    while len(out) < n:
        out.extend(words[: n - len(out)])
    return out


def agreement(ours: list[int], theirs: list[int]) -> str:
    same = sum(a == b for a, b in zip(ours, theirs))
    return f"{100.0 * same / len(ours):.1f}% agree"


# The peers keep caches of their own between calls, so each peer run is timed
# once, cold, in a fresh process (within the run they serve repeats as usual).
PEERS = {
    "textstat": lambda words: list(map(textstat.syllable_count, words)),
    "pyphen": lambda words: list(map(pyphen_count, words)),
}
WORD_SETS = {"dictionary": dictionary_words, "prose": prose_words}


def cold_peer(*args: str) -> tuple[float, object]:
    """Seconds and result of one run of a peer in a new process."""
    out = subprocess.run([sys.executable, __file__, "--peer", *args], check=True, capture_output=True).stdout
    return pickle.loads(out)


def peer_child(kind: str, *args: str) -> None:
    if kind == "analyze":
        text = corpus.text(SIZE)
        t0 = time.perf_counter()
        result = textstat_counts(text)
    else:
        words = WORD_SETS[args[0]](WORDS)
        t0 = time.perf_counter()
        result = PEERS[kind](words)
    elapsed = time.perf_counter() - t0
    sys.stdout.buffer.write(pickle.dumps((elapsed, result)))


def syllable_cases(label: str, source: str) -> None:
    words = WORD_SETS[source](WORDS)
    harness.header(f"syllable_count: {len(words)} {label}")
    ours = list(map(syllable_count, words))
    ours_time = harness.best_of(lambda: list(map(syllable_count, words)), repeat=REPEAT)
    for peer, target in (("textstat", ">= 30x"), ("pyphen", ">= 20x")):
        seconds, theirs = cold_peer(peer, source)
        harness.report(f"syllable_count vs {peer} ({agreement(ours, theirs)})", ours_time, seconds,
                       "textstat" if peer == "textstat" else "pyphen en_US", target)


def textstat_counts(text: str) -> tuple:
    return (textstat.sentence_count(text), textstat.lexicon_count(text), textstat.syllable_count(text),
            textstat.polysyllabcount(text), textstat.char_count(text))


def main() -> int:
    syllable_cases("distinct dictionary words", "dictionary")
    syllable_cases("words of running prose", "prose")

    text = corpus.text(SIZE)
    harness.header(f"readability.analyze: {len(text.encode('utf-8')) / 1e6:.1f} MB of real text")
    c = analyze(text)
    print(f"ours: {c.words} words, {c.syllables} syllables, {c.polysyllable_words} polysyllables, "
          f"{c.letters} letters")
    ours = harness.best_of(lambda: analyze(text), repeat=REPEAT)
    peer, peer_counts = cold_peer("analyze")
    print("textstat: {} sentences, {} words, {} syllables, {} polysyllables, {} characters".format(*peer_counts))
    harness.report("analyze vs textstat's five counts", ours, peer, "textstat", ">= 40x")
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--peer"]:
        peer_child(*sys.argv[2:])
    else:
        raise SystemExit(main())
