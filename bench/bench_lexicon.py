"""Lexicon against NLTK's WordNet reader over the same WordNet 3.0 files
(Debian's wordnet-base, which the embedded default lexicon is built from).

- `Lexicon.default_embedded()`: under 0.5 s, and at least 5x faster than
  NLTK's `WordNetCorpusReader` loading the files and touching every lemma;
- expanding 10,000 real query words through synonyms and hypernyms (one
  hop): at least 30x faster than the same expansion written on NLTK's reader.
"""

from __future__ import annotations

import gc
import gzip
import os
import re
import shutil
import tempfile
import time
import warnings

import corpus
import harness
import nltk
from nltk.corpus.reader.wordnet import WordNetCorpusReader
from vesk_nlp_core.lexicon import Lexicon

WORDNET = "/usr/share/wordnet"
N_QUERIES = 10_000
POS_NUMBER = {"noun": 1, "verb": 2, "adj": 3, "adv": 4}


def wordnet_root() -> str:
    """A copy of the database files (NLTK refuses links out of its folder)
    with the `lexnames` file it opens,
    which Debian ships only as the lexnames(5WN) manual page."""
    root = tempfile.mkdtemp(prefix="wordnet-")
    for name in os.listdir(WORDNET):
        if os.path.isfile(os.path.join(WORDNET, name)):
            shutil.copy(os.path.join(WORDNET, name), root)
    with gzip.open("/usr/share/man/man5/lexnames.5WN.gz", "rt") as f:
        names = re.findall(r"^(\d\d)\t(\S+)", f.read(), re.M)
    with open(os.path.join(root, "lexnames"), "w") as f:
        for number, name in names:
            f.write(f"{number}\t{name}\t{POS_NUMBER[name.split('.')[0]]}\n")
    nltk.data.path.append(root)  # NLTK reads corpora only below its data paths
    return root


class EnglishWordNetReader(WordNetCorpusReader):
    """NLTK's reader without the mapping to a reference WordNet 3.0, which it
    builds for the multilingual functions from a second copy of the data:
    these files are WordNet 3.0, and the mapping would only slow the peer."""

    def map_wn(self, *args, **kwargs):
        return None


def nltk_load_and_touch(root: str):
    wn = EnglishWordNetReader(root, None)
    for synset in wn.all_synsets():
        for lemma in synset.lemmas():
            lemma.name()
    return wn


def call_time(fn, repeat: int) -> float:
    """Best time of `repeat` calls; each result is dropped after its clock
    stops (freeing a large result is not part of making it)."""
    best = float("inf")
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
        del result
    return best


def query_words() -> list[str]:
    words = []
    for text in corpus.prose():
        for token in text.split():
            w = token.strip(".,;:!?\"'()[]{}").lower()
            if w.isalpha():
                words.append(w)
                if len(words) == N_QUERIES:
                    return words
    raise SystemExit("too little prose (run scripts/bootstrap --bench)")


def nltk_expand(wn, terms: list[str]) -> list[str]:
    """One hop through synonyms and hypernyms, lemma names written as the
    lexicon writes them."""
    out = dict.fromkeys(terms)
    for term in terms:
        for synset in wn.synsets(term):
            for name in synset.lemma_names():
                out.setdefault(name.replace("_", " ").lower())
            for hyper in synset.hypernyms() + synset.instance_hypernyms():
                for name in hyper.lemma_names():
                    out.setdefault(name.replace("_", " ").lower())
    return list(out)


def main() -> None:
    warnings.filterwarnings("ignore", "The multilingual functions")
    root = wordnet_root()
    try:
        run(root)
    finally:
        shutil.rmtree(root)


def run(root: str) -> None:
    harness.header("Lexicon: the embedded default lexicon (WordNet 3.0)")
    t0 = time.perf_counter()
    lex = Lexicon.default_embedded()
    first = time.perf_counter() - t0
    ours = call_time(Lexicon.default_embedded, repeat=5)
    t0 = time.perf_counter()
    del lex
    freed = time.perf_counter() - t0
    print(f"{'default_embedded(): first call, best of 5, freeing it':<58} {first:.3f} s, {ours:.3f} s, {freed:.3f} s"
          "   (target < 0.5 s)")
    lex = Lexicon.default_embedded()
    peer = call_time(lambda: nltk_load_and_touch(root), repeat=3)
    harness.report(f"load ({len(lex):,} headwords; NLTK touches every lemma)", ours, peer, "nltk WordNetCorpusReader",
                   ">= 5x")

    harness.header(f"Lexicon: expansion of {N_QUERIES:,} real query words (synonyms and hypernyms, one hop)")
    words = query_words()
    wn = EnglishWordNetReader(root, None)
    relations = ["synonym", "hypernym"]

    def ours_each():
        for w in words:
            lex.expand_query([w], relations)

    def peer_each():
        for w in words:
            nltk_expand(wn, [w])

    same = sum(set(lex.expand_query([w], relations)) == set(nltk_expand(wn, [w])) for w in words)
    print(f"words whose two expansions agree: {same:,} of {len(words):,} (NLTK's lookup also lemmatises)")
    harness.compare("expand_query, one call per word", ours_each, peer_each, "nltk wordnet", ">= 30x", repeat=3)
    harness.compare("expand_query, all words in one call", lambda: lex.expand_query(words, relations),
                    lambda: nltk_expand(wn, words), "nltk wordnet", ">= 30x", repeat=3)


if __name__ == "__main__":
    main()
