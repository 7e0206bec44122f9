"""algorithms: one-pair string measures against RapidFuzz and jellyfish, and
the character n-gram measures against a pure-Python Counter implementation.

Our functions return the result dict {distance, normalized, similarity};
RapidFuzz's and jellyfish's return one number. Every case times a Python loop
over the same pairs on both sides, so call overhead counts on both.

- Per pair, short words (dictionary words, English and non-English): within
  1.3x of RapidFuzz (ratio >= 0.77), over a list of pairs and over all
  1,000 x 1,000 pairs of 1,000 words; at least 1.5x faster than jellyfish.
- Per call over a million pairs of real words drawn from the whole word
  lists (equal-length pairs for Hamming): levenshtein, osa, lcs_distance and
  hamming at least 0.8x RapidFuzz's same call.
- Per pair, words of one script beyond ASCII (Greek letters, ideographs from
  the whole CJK block) of 16, 40 and 100 characters, unrelated and edited,
  for information against RapidFuzz. Ideographs drawn from the whole block
  take the measures' tables by code point a page for nearly every one. With
  VESK_BENCH_OTHER_BUILD set to the _native.abi3.so of another build, these
  rows time that build instead, the two taken in turns (best of 15), so that
  a change can be measured against the build before it:
      VESK_BENCH_OTHER_BUILD=/path/_native.abi3.so python bench_algorithms.py "script pairs"
- Long strings (64 characters and more): at least as fast as RapidFuzz
  (ratio >= 1.0), for unrelated texts and for edited copies, of English
  prose (licence texts) and of words of four languages.
- Hamming over unrelated long texts (1,024 to 4,096 characters) of words of
  one script, Greek, Cyrillic or CJK, and of ASCII words: at least as fast
  as RapidFuzz (ratio >= 1.0).
- n-gram measures, of characters and of words: at least 10x faster than
  Counter profiles (words split at white space, punctuation stripped).
- token_ngram_overlap over 100,000 pairs of real sentences, n=2, with and
  without lowercasing: at least 12x faster than the Counter profiles.
"""

from __future__ import annotations

import importlib.machinery
import importlib.util
import math
import os
import random
import string
import sys
from collections import Counter

import corpus
import harness
import jellyfish
from rapidfuzz.distance import OSA, DamerauLevenshtein, Hamming, Jaro, JaroWinkler, LCSseq, Levenshtein

from vesk_nlp_core import algorithms as A

# (name, ours, RapidFuzz, jellyfish or None)
MEASURES = [
    ("levenshtein", A.levenshtein, Levenshtein.distance, jellyfish.levenshtein_distance),
    ("osa", A.osa, OSA.distance, None),
    ("damerau_levenshtein", A.damerau_levenshtein, DamerauLevenshtein.distance,
     jellyfish.damerau_levenshtein_distance),
    ("lcs_distance", A.lcs_distance, LCSseq.distance, None),
    ("jaro", A.jaro, Jaro.similarity, jellyfish.jaro_similarity),
    ("jaro_winkler", A.jaro_winkler, JaroWinkler.similarity, jellyfish.jaro_winkler_similarity),
    ("hamming", A.hamming, Hamming.distance, jellyfish.hamming_distance),
]


def loop(fn, pairs):
    def run():
        for a, b in pairs:
            fn(a, b)
    return run


def all_pairs(fn, words):
    def run():
        for a in words:
            for b in words:
                fn(a, b)
    return run


def equal_length_pairs(words, count, rng):
    by_len = {}
    for w in words:
        by_len.setdefault(len(w), []).append(w)
    groups = [g for g in by_len.values() if len(g) > 1]
    return [tuple(rng.sample(rng.choice(groups), 2)) for _ in range(count)]


def text_of_length(rng, words, n):
    s = ""
    while len(s) < n:
        s += rng.choice(words) + " "
    return s[:n]


def edited(rng, s, edits, letters="abcdefghijklmnopqrstuvwxyzé"):
    chars = list(s)
    for _ in range(edits):
        chars[rng.randrange(len(chars))] = rng.choice(letters)
    return "".join(chars)


def result_value(name, got):
    """The number of our result that the peer's call gives."""
    if name == "lcs_length":
        return got
    return got["similarity"] if name.startswith("jaro") else got["distance"]


def check_agreement(pairs, measures=MEASURES):
    for name, ours, rf, _ in measures:
        for a, b in pairs[:200]:
            if name == "hamming" and len(a) != len(b):
                continue
            got = ours(a, b)
            want = rf(a, b)
            assert math.isclose(result_value(name, got), want, rel_tol=1e-12, abs_tol=1e-12), (name, a, b, got, want)


def ngram_profile(text, n):
    return Counter(text[i:i + n] for i in range(len(text) - n + 1))


def words_of(text):
    """White-space words without punctuation at either end (the tokenizer's rule, for ASCII text)."""
    return [w for w in (w.strip(string.punctuation) for w in text.split()) if w]


def word_profile(text, n):
    words = words_of(text)
    if len(words) < n:
        return Counter(words) if len(words) == 1 else Counter()
    return Counter("\t".join(words[i:i + n]) for i in range(len(words) - n + 1))


def profile_jaccard(pa, pb):
    if not pa and not pb:
        return 1.0
    keys = pa.keys() | pb.keys()
    return sum(min(pa[k], pb[k]) for k in keys) / sum(max(pa[k], pb[k]) for k in keys)


def profile_cosine(pa, pb):
    if not pa and not pb:
        return 1.0
    if not pa or not pb:
        return 0.0
    dot = sum(c * pb[k] for k, c in pa.items() if k in pb)
    norms = math.sqrt(sum(c * c for c in pa.values())) * math.sqrt(sum(c * c for c in pb.values()))
    return dot / norms if norms else 0.0


def profile_overlap(pa, pb):
    if not pa and not pb:
        return 1.0
    smaller = min(sum(pa.values()), sum(pb.values()))
    return sum(min(c, pb[k]) for k, c in pa.items() if k in pb) / smaller if smaller else 0.0


def char_bigrams(text):
    return ngram_profile(text, 2)


def word_bigrams(text):
    return word_profile(text, 2)


def word_counts(text):
    return Counter(words_of(text))


# (function, profile of one text, set measure): the peer is the measure of the two Counter profiles.
PROFILE_MEASURES = [
    ("ngram_jaccard", char_bigrams, profile_jaccard),
    ("ngram_cosine", char_bigrams, profile_cosine),
    ("ngram_overlap", char_bigrams, profile_overlap),
    ("token_jaccard", word_counts, profile_jaccard),
    ("token_ngram_jaccard", word_bigrams, profile_jaccard),
    ("token_ngram_cosine", word_bigrams, profile_cosine),
    ("token_ngram_overlap", word_bigrams, profile_overlap),
]


def main(sections):
    rng = random.Random(18)
    words = [w for w in corpus.words() if 3 <= len(w) <= 14]
    sample = rng.sample(words, 1000)
    pairs = [(rng.choice(words), rng.choice(words)) for _ in range(20000)]
    same_length = equal_length_pairs(words, 20000, rng)
    check_agreement(pairs + same_length)

    if "pairs" in sections:
        per_pair(pairs, same_length)
    if "million" in sections:
        million(rng, words)
    if "grid" in sections:
        grid(sample)
    if "long" in sections:
        long_strings(rng, words)
    if "ngram" in sections:
        ngram_measures(rng)
    if "overlap" in sections:
        token_ngram_overlap_pairs(rng)
    if "scripts" in sections:
        hamming_scripts(rng, words)
    if "script pairs" in sections:
        script_pairs(rng)


def per_pair(pairs, same_length):
    harness.header("algorithms: one pair at a time, dictionary words (20,000 pairs)")
    for name, ours, rf, jf in MEASURES:
        ps = same_length if name == "hamming" else pairs
        harness.compare(f"{name} per pair", loop(ours, ps), loop(rf, ps), "rapidfuzz", target=">= 0.77x",
                        repeat=7)
        if jf is not None:
            harness.compare(f"{name} per pair", loop(ours, ps), loop(jf, ps), "jellyfish", target=">= 1.5x",
                            repeat=7)



def million(rng, words):
    harness.header("algorithms: per call, a million pairs of real words")
    pairs = [(rng.choice(words), rng.choice(words)) for _ in range(1_000_000)]
    same_length = equal_length_pairs(words, 1_000_000, rng)
    for name, ours, rf, _ in MEASURES:
        if name in ("levenshtein", "osa", "lcs_distance", "hamming"):
            ps = same_length if name == "hamming" else pairs
            harness.compare(f"{name} per call, 1M pairs", loop(ours, ps), loop(rf, ps), "rapidfuzz",
                            target=">= 0.8x", repeat=3)


def grid(sample):
    harness.header("algorithms: all 1,000 x 1,000 pairs of 1,000 words")
    for name, ours, rf, _ in MEASURES:
        if name == "hamming":
            continue
        harness.compare(f"{name} 1000x1000", all_pairs(ours, sample), all_pairs(rf, sample), "rapidfuzz",
                        target=">= 0.77x", repeat=3)



def long_strings(rng, words):
    prose = " ".join(corpus.text(400_000, mixed=False).split())
    mixed = [w for w in words if len(w) > 5]
    sources = {
        "English prose": lambda n: (lambda i: prose[i:i + n])(rng.randrange(len(prose) - n)),
        "words of four languages": lambda n: text_of_length(rng, mixed, n),
    }
    for source, take in sources.items():
        for kind in ("unrelated", "edited copy"):
            harness.header(f"algorithms: long strings, {source}, {kind}")
            for n in (64, 256, 1024, 4096):
                a = take(n)
                b = take(n) if kind == "unrelated" else edited(rng, a, max(1, n // 50))
                for name, ours, rf, _ in MEASURES:
                    if name == "damerau_levenshtein" and n > 1024:
                        continue  # quadratic in time: 4096 characters add nothing but minutes
                    number = max(1, 20000 // n)
                    harness.compare(f"{name} {n} chars", lambda: ours(a, b), lambda: rf(a, b), "rapidfuzz",
                                    target=">= 1.0x", repeat=7, number=number)


# Letters of the scripts whose words make the non-ASCII Hamming texts: the
# Greek and Cyrillic lower-case alphabets and 500 common CJK ideographs. No
# installed word list holds these scripts; the words are drawn from the
# letters, 1 to 8 of them each.
SCRIPT_LETTERS = {
    "Greek": "αβγδεζηθικλμνξοπρστυφχψω",
    "Cyrillic": "абвгдежзийклмнопрстуфхцчшщъыьэюя",
    "CJK": "".join(chr(c) for c in range(0x4E00, 0x4E00 + 500)),
}


def script_words(rng, letters, count=5000):
    return [''.join(rng.choice(letters) for _ in range(rng.randint(1, 8))) for _ in range(count)]


def hamming_scripts(rng, words):
    harness.header("algorithms: hamming, unrelated texts of words of one script")
    sources = {"ASCII": [w for w in words if w.isascii()]}
    sources.update((script, script_words(rng, letters)) for script, letters in SCRIPT_LETTERS.items())
    for script, pool in sources.items():
        for n in (1024, 2048, 4096):
            a, b = text_of_length(rng, pool, n), text_of_length(rng, pool, n)
            assert A.hamming(a, b)["distance"] == Hamming.distance(a, b)
            harness.compare(f"hamming {script} words {n} chars", lambda: A.hamming(a, b),
                            lambda: Hamming.distance(a, b), "rapidfuzz", target=">= 1.0x", repeat=7,
                            number=max(1, 40000 // n))


# The one-pair measures on words of one script, lcs_length among them.
PAIR_SCRIPTS = {
    "Greek": SCRIPT_LETTERS["Greek"],
    "CJK": "".join(chr(c) for c in range(0x4E00, 0xA000)),
}
PAIR_MEASURES = MEASURES + [("lcs_length", A.lcs_length, LCSseq.similarity, None)]


def other_build():
    """The algorithms of the build whose extension VESK_BENCH_OTHER_BUILD names, or None."""
    path = os.environ.get("VESK_BENCH_OTHER_BUILD")
    if not path:
        return None
    loader = importlib.machinery.ExtensionFileLoader("other_build._native", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader, origin=path))
    loader.exec_module(module)
    return module.algorithms


def script_pairs(rng):
    other = other_build()
    for script, letters in PAIR_SCRIPTS.items():
        for n in (16, 40, 100):
            words = ["".join(rng.choice(letters) for _ in range(n)) for _ in range(200)]
            kinds = {
                "unrelated": list(zip(words[:100], words[100:])),
                "edited": [(w, edited(rng, w, max(1, n // 8), letters)) for w in words[:100]],
            }
            for kind, pairs in kinds.items():
                harness.header(f"algorithms: one pair at a time, {script} words of {n} characters, {kind} (100 pairs)")
                check_agreement(pairs, PAIR_MEASURES)
                number = max(1, 400 // n)
                for name, ours, rf, _ in PAIR_MEASURES:
                    case = f"{name} {script} {n} chars {kind}"
                    if other is None:
                        harness.compare(case, loop(ours, pairs), loop(rf, pairs), "rapidfuzz", repeat=9, number=number)
                        continue
                    theirs = getattr(other, name)
                    assert [ours(a, b) for a, b in pairs] == [theirs(a, b) for a, b in pairs], case
                    harness.compare_alternating(case, loop(ours, pairs * number), loop(theirs, pairs * number),
                                                "other build", rounds=15, pause=0)


def ngram_measures(rng):
    harness.header("algorithms: character and word n-gram measures against Counter profiles")
    sentences = [line.strip() for line in corpus.text(400_000).splitlines() if 40 <= len(line.strip()) <= 200]
    text_pairs = [(rng.choice(sentences), rng.choice(sentences)) for _ in range(2000)]
    # The peer's words are split at ASCII white space and stripped of ASCII punctuation: compared on ASCII text.
    ascii_pairs = [(a, b) for a, b in text_pairs if a.isascii() and b.isascii()]
    for name, profile, measure in PROFILE_MEASURES:
        ours = getattr(A, name)

        def peer(a, b, profile=profile, measure=measure):
            return measure(profile(a), profile(b))

        for a, b in (text_pairs if name.startswith("ngram") else ascii_pairs)[:100]:
            assert ours(a, b)["similarity"] == peer(a, b), (name, a, b)
        harness.compare(f"{name} n=2, sentences", loop(ours, text_pairs), loop(peer, text_pairs),
                        "Counter profiles", target=">= 10x", repeat=5)


def token_ngram_overlap_pairs(rng):
    harness.header("algorithms: token_ngram_overlap, 100,000 sentence pairs, against Counter profiles")
    # ASCII sentences: the peer's words (ASCII white space, ASCII punctuation) are then the tokenizer's.
    sentences = [s for s in (line.strip() for line in corpus.text(4_000_000).splitlines())
                 if 40 <= len(s) <= 200 and s.isascii()]
    pairs = [(rng.choice(sentences), rng.choice(sentences)) for _ in range(100_000)]
    overlap = A.token_ngram_overlap
    for lowercase in (False, True):
        def ours(lowercase=lowercase):
            if lowercase:
                for a, b in pairs:
                    overlap(a, b, lowercase=True)
            else:
                for a, b in pairs:
                    overlap(a, b)

        def peer(a, b, fold=str.lower if lowercase else str):
            return profile_overlap(word_bigrams(fold(a)), word_bigrams(fold(b)))

        got = [overlap(a, b, n=2, lowercase=lowercase)["similarity"] for a, b in pairs]
        assert got == [peer(a, b) for a, b in pairs], lowercase
        harness.compare(f"token_ngram_overlap n=2, lowercase={lowercase}, 100,000 pairs", ours, loop(peer, pairs),
                        "Counter profiles", target=">= 12x", repeat=5)


if __name__ == "__main__":
    # Sections to run (all by default): pairs, million, grid, long, ngram, overlap, scripts, "script pairs".
    main(set(sys.argv[1:]) or {"pairs", "million", "grid", "long", "ngram", "overlap", "scripts", "script pairs"})
