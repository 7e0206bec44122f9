"""Text-quality statistics against plain Python and SciPy.

- `quality.count_chars` and `quality.analyze_text` on 50 MB of real text
  against a plain Python computation of the same statistics with
  `collections.Counter` and `math.log2` (target: at least 20x faster each).
  The Python code counts characters and tokens with Counter and classifies
  each distinct character and token once, which is the fast way to write it.
- `quality.entropy` against `scipy.stats.entropy(counts, base=2)` (target: at
  least 2x faster), on the token frequencies of the text and on short lists.
"""

from __future__ import annotations

import functools
import math
import os
import re
import sys
import unicodedata
from collections import Counter

import corpus
import harness
from scipy.stats import entropy as scipy_entropy

from vesk_nlp_core.quality import analyze_text, count_chars, entropy

SIZE = int(os.environ.get("VESK_BENCH_QUALITY_BYTES", 50 * 1024 * 1024))
REPEAT = int(os.environ.get("VESK_BENCH_REPEAT", 3))

SYMBOLS = frozenset("$+<=>^`|~")
EXTRA_SPACES = "\u180e\u200b\ufeff"
BREAKS = "\n\u2028\u2029"
PARAGRAPH_RUN = re.compile("[" + BREAKS + "](?:\r*[" + BREAKS + "])+")
PUNCT = "".join(chr(c) for c in range(0x21, 0x7F) if not chr(c).isalnum()) + "".join(
    chr(c) for c in range(0x80, sys.maxunicode + 1) if unicodedata.category(chr(c)).startswith("P"))
DASHES = frozenset("-\u2010\u2011\u2012\u2013\u2014\u2015")


def shannon(counts, total):
    # Term by term in the given order (sum() would compensate its rounding).
    return functools.reduce(lambda h, p: h - p * math.log2(p), (n / total for n in counts if n), 0.0)


def char_class(ch: str) -> str:
    if ch in "\t\n\f\r " or ch in EXTRA_SPACES:
        return "whitespace"
    if ch < "\x80":
        if ch.isalpha():
            return "upper" if ch.isupper() else "lower"
        if ch.isdigit():
            return "digit"
        if ch in SYMBOLS:
            return "symbol"
        return "punct" if "\x21" <= ch <= "\x7e" else ""
    cat = unicodedata.category(ch)
    if cat in ("Zs", "Zl", "Zp"):
        return "whitespace"
    if cat[0] == "L":
        return "upper" if ch.isupper() else "lower" if ch.islower() else "alpha"
    return {"N": "digit", "P": "punct", "S": "symbol"}.get(cat[0], "")


def py_count_chars(text: str) -> dict:
    counts = Counter(text)
    out = dict.fromkeys(("whitespace", "alpha", "upper", "lower", "digit", "punct", "symbol", "non_ascii"), 0)
    for ch, n in counts.items():
        k = char_class(ch)
        if k in ("upper", "lower", "alpha"):
            out["alpha"] += n
        if k and k != "alpha":
            out[k] += n
        if ch >= "\x80":
            out["non_ascii"] += n
    breaks = sum(counts[b] for b in BREAKS)
    out.update(total_chars=len(text), newline=breaks + counts["\r"], line_count=1 + breaks,
               paragraph_count=1 + len(PARAGRAPH_RUN.findall(text)),
               char_entropy=shannon([counts[c] for c in sorted(counts)], len(text)))
    return out


def py_tokens(text: str) -> list[str]:
    for c in EXTRA_SPACES:
        text = text.replace(c, " ")
    return [t for w in text.split() if (t := w.strip(PUNCT))]


def py_analyze_text(text: str) -> tuple[dict, dict]:
    tokens = py_tokens(text)
    counts = Counter(tokens)
    alphabetic = formatted = 0
    for t, n in counts.items():
        if t.isalpha():
            alphabetic += n
            continue
        letters = any(c.isalpha() for c in t)
        digits = any(c.isdigit() for c in t)
        hyphenated = any(c in DASHES and t[i - 1].isalpha() and t[i + 1].isalpha()
                         for i, c in enumerate(t[1:-1], 1))
        abbreviation = t.endswith(".") and t[:-1].replace(".", "").isalpha()
        if not (t.isnumeric() or (letters and digits and t.isalnum()) or hyphenated or abbreviation):
            formatted += n
    words = {"num_words": len(tokens), "unique_words": len(counts), "total_word_chars": sum(map(len, tokens)),
             "max_freq": max(counts.values(), default=0), "token_entropy": shannon(counts.values(), len(tokens)),
             "alphabetic_tokens": alphabetic, "format_tokens": formatted}
    return words, py_count_chars(text)


def main() -> int:
    text = corpus.text(SIZE)
    harness.header(f"{len(text.encode('utf-8')) / 1e6:.1f} MB of real text, ASCII: {text.isascii()}")
    ours = count_chars(text)
    peer = py_count_chars(text)
    differ = [k for k, v in peer.items() if getattr(ours, k) != v]
    print("count_chars: the Python statistics " + (f"differ in {differ}" if differ else "are the same"))
    harness.compare("count_chars", lambda: count_chars(text), lambda: py_count_chars(text),
                    "Counter + log2", ">= 20x", repeat=REPEAT)

    raw = analyze_text(text)
    words, _ = py_analyze_text(text)
    differ = [k for k, v in words.items() if getattr(raw.words, k) != v]
    print("analyze_text: the Python word statistics " + (f"differ in {differ}" if differ else "are the same"))
    harness.compare("analyze_text", lambda: analyze_text(text), lambda: py_analyze_text(text),
                    "Counter + log2", ">= 20x", repeat=REPEAT)

    harness.header("entropy")
    frequencies = list(Counter(py_tokens(text)).values())
    print(f"token frequencies: {len(frequencies)} counts; ours {entropy(frequencies)!r}, "
          f"SciPy {float(scipy_entropy(frequencies, base=2))!r}")
    harness.compare(f"entropy of {len(frequencies)} token frequencies", lambda: entropy(frequencies),
                    lambda: scipy_entropy(frequencies, base=2), "scipy.stats.entropy", ">= 2x", repeat=20)
    for n in (8, 1000):
        counts = frequencies[:n]
        harness.compare(f"entropy of {n} counts", lambda: entropy(counts), lambda: scipy_entropy(counts, base=2),
                        "scipy.stats.entropy", ">= 2x", repeat=20, number=200)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
