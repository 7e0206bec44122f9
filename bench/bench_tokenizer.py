"""The word tokenizer against `str.split()`, `re` and NLTK's `wordpunct_tokenize`.

50 MB of real mixed text (licence texts, changelogs, with lines of non-English
dictionary words, so the text is not pure ASCII). Targets:

- `tokenize_words`, `Tokenizer.tokenize` and the batch at least 5x faster than
  the fastest pure-Python code that gives the same tokens (`str.split()` or
  `re` for the chunks, `str.strip` of the punctuation set, `str.lower`, a set
  of stopwords); each line says whether that code gives exactly our tokens;
- `tokenize_words` with default settings within 1.5x of bare `str.split()`,
  which does no normalisation at all (ratio at least 0.67).

`re.findall(r"\\S+")` and `wordpunct_tokenize` (which also splits punctuation
off into tokens of their own) are shown for reference; NLTK comes last, since
importing it starts NumPy's thread pool.
"""

from __future__ import annotations

import os
import re
import sys
import unicodedata

import corpus
import harness

from vesk_nlp_core._native.tokenizer import Tokenizer, tokenize_words, tokenize_words_batch

SIZE = int(os.environ.get("VESK_BENCH_TOKENIZER_BYTES", 50 * 1024 * 1024))
REPEAT = int(os.environ.get("VESK_BENCH_REPEAT", 3))

# The characters stripped from both ends of a chunk: printable ASCII that is
# no letter or digit, and every character of a P category beyond ASCII.
PUNCT = "".join(chr(c) for c in range(0x21, 0x7F) if not chr(c).isalnum()) + "".join(
    chr(c) for c in range(0x80, sys.maxunicode + 1) if unicodedata.category(chr(c)).startswith("P"))
# The whitespace that separates chunks: TAB, LF, FF, CR, SPACE, the Z
# categories, and U+180E, U+200B and U+FEFF, which str.split() keeps inside
# words (it splits at VT, U+001C-U+001F and U+0085, which we keep; the corpus
# has none of those).
EXTRA_SPACES = "\u180e\u200b\ufeff"
SPACES = "\t\n\x0c\r" + EXTRA_SPACES + "".join(
    chr(c) for c in range(sys.maxunicode + 1) if unicodedata.category(chr(c)) in ("Zs", "Zl", "Zp"))
CHUNK = re.compile("[^" + re.escape(SPACES) + "]+")
BARE_CHUNK = re.compile(r"\S+")
STOPWORDS = ["the", "a", "an", "of", "to", "and", "or", "in", "is", "for", "this", "that", "with", "be", "by"]


def separated(text):
    """The text with the separators str.split() does not know made spaces."""
    if not text.isascii():
        for c in EXTRA_SPACES:
            text = text.replace(c, " ")
    return text


def py_split_words(text):
    return [t for w in separated(text).split() if (t := w.strip(PUNCT))]


def py_findall_words(text):
    return [t for w in CHUNK.findall(text) if (t := w.strip(PUNCT))]


def py_lower_stop_words(text, stop=frozenset(STOPWORDS)):
    return [t for w in separated(text).split() if (t := w.strip(PUNCT).lower()) and t not in stop]


def py_spans(text):
    return [(t, m.start(), m.end()) for m in CHUNK.finditer(text) if (t := m.group().strip(PUNCT))]


def py_split_words_lines(lines):
    return [[t for w in separated(x).split() if (t := w.strip(PUNCT))] for x in lines]


def same(ours, theirs):
    return "" if ours == theirs else " [tokens differ]"


def main() -> int:
    text = corpus.text(SIZE)
    lines = text.split("\n")
    print(f"text: {len(text.encode('utf-8')) / 1e6:.1f} MB, {len(text)} characters, "
          f"{len(lines)} lines, ASCII: {text.isascii()}")
    plain = Tokenizer()
    configured = Tokenizer(lowercase=True, stopwords=STOPWORDS)
    words = tokenize_words(text)
    print(f"tokens: {len(words)}")

    harness.header("tokenize_words, default settings")
    harness.compare("tokenize_words vs bare str.split()", lambda: tokenize_words(text), lambda: text.split(),
                    "str.split()", ">= 0.67x", repeat=REPEAT)
    harness.compare("tokenize_words vs bare re.findall(\\S+)", lambda: tokenize_words(text),
                    lambda: BARE_CHUNK.findall(text), "re.findall", repeat=REPEAT)
    harness.compare("tokenize_words" + same(words, py_split_words(text)), lambda: tokenize_words(text),
                    lambda: py_split_words(text), "split + strip", ">= 5x", repeat=REPEAT)
    harness.compare("tokenize_words" + same(words, py_findall_words(text)), lambda: tokenize_words(text),
                    lambda: py_findall_words(text), "findall + strip", ">= 5x", repeat=REPEAT)
    del words

    harness.header("Tokenizer(lowercase=True, stopwords=...)")
    harness.compare("tokenize_words" + same(configured.tokenize_words(text), py_lower_stop_words(text)),
                    lambda: configured.tokenize_words(text), lambda: py_lower_stop_words(text),
                    "split + strip + lower", ">= 5x", repeat=REPEAT)

    harness.header("Tokenizer.tokenize: spans with character offsets")
    ours = [(s.text, s.start, s.end) for s in plain.tokenize(text)]
    harness.compare("tokenize" + same(ours, py_spans(text)), lambda: plain.tokenize(text), lambda: py_spans(text),
                    "finditer + strip", ">= 5x", repeat=REPEAT)
    del ours

    harness.header("batches: one list per line")
    harness.compare("tokenize_words_batch" + same(tokenize_words_batch(lines), py_split_words_lines(lines)),
                    lambda: tokenize_words_batch(lines), lambda: py_split_words_lines(lines),
                    "split + strip per line", ">= 5x", repeat=REPEAT)
    harness.compare("tokenize_words_batch vs bare str.split() per line", lambda: tokenize_words_batch(lines),
                    lambda: [x.split() for x in lines], "str.split() per line", repeat=REPEAT)
    harness.report_memory("tokenize_words_batch: memory per line",
                          harness.bytes_per_item(lambda: tokenize_words_batch(lines)),
                          harness.bytes_per_item(lambda: [x.split() for x in lines]), "str.split() per line", "line")

    harness.header("reference: NLTK wordpunct_tokenize (other tokens: punctuation runs are tokens too)")
    import nltk.redos
    from nltk.tokenize import wordpunct_tokenize

    # NLTK stops a match run after 5 s by default; here the whole text is one run.
    nltk.redos.DEFAULT_TIMEOUT = None
    harness.compare("tokenize_words", lambda: tokenize_words(text), lambda: wordpunct_tokenize(text),
                    "nltk wordpunct", repeat=REPEAT)
    harness.compare("tokenize", lambda: plain.tokenize(text), lambda: wordpunct_tokenize(text), "nltk wordpunct",
                    repeat=REPEAT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
