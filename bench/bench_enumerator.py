"""py_parse_enumerator on the leading white-space-stripped lines of 50 MB of real
text, against a set of Python regular expressions that gives the same results
(checked on every line before timing).

- english_legal_us keywords (the default, no keyword argument): at least 20x faster
  than the regular expressions;
- italian_legal keywords, chosen by the `lexicon` keyword argument: against the
  regular expressions, and against the default call itself, the two taken in
  turns (target: as fast). The interpreter's keyword call costs more than its
  positional one whatever the callee does: about 8 ns a call on CPython 3.13
  for a C function that only returns None, about 8 ms over these lines.
"""

from __future__ import annotations

import gc
import re

import corpus
import harness
from vesk_nlp_core.segmentation import py_parse_enumerator

SIZE = 50_000_000

def library_keywords(lexicon: str) -> list[tuple[str, str]]:
    """The keywords of a built-in lexicon, read from the library itself: the
    words from the table in py_parse_enumerator's docstring, each with the
    kind the library gives "<keyword> 1"."""
    doc = py_parse_enumerator.__doc__
    table = doc[doc.index("lexicon names the keywords"):doc.index("Keywords match")].splitlines()[1:]
    words, current = {}, None
    for line in table:
        head = line[:20].strip()
        if head:
            current = words.setdefault(head, [])
        current.extend(w.strip() for w in line[20:].split(",") if w.strip())
    return [(w, py_parse_enumerator(w + " 1", lexicon=lexicon).kind) for w in words[lexicon]]


class RegexEnumerators:
    """The enumerator forms as Python regular expressions, tried in order; the
    same tuples (kind, value, depth, raw_end, prefix_end) or None."""

    ROMAN = re.compile(r"m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})")
    SECTION = re.compile(r"\u00a7 +")
    NUMBER = re.compile(r"[0-9]+(?:\.[0-9]+)*")
    LETTERS = re.compile(r"[A-Za-z]+")
    PAREN = re.compile(r"\(([^)]*)\)")
    BULLET = re.compile(r"(?:[-*+]|\u2022)[ \t]+(?=[^ \t])")
    LETTER_DOT = re.compile(r"[A-Za-z]\.")
    WORD_DOT = re.compile(r"([A-Za-z]{2,12})\.")
    SPACES = re.compile(r" *")

    def __init__(self, keywords):
        # Longest first: an alternation takes the first alternative that matches.
        ordered = sorted(keywords, key=lambda kw: -len(kw[0]))
        self.keyword = re.compile("(?:" + "|".join(f"({re.escape(k)})" for k, _ in ordered) + ") +",
                                  re.IGNORECASE | re.ASCII)
        self.kinds = [kind for _, kind in ordered]

    def roman(self, word):
        if len(word) >= 13 or not (word.isupper() or word.islower()):
            return None
        lower = word.lower()
        if not lower or not self.ROMAN.fullmatch(lower):
            return None
        value = 0
        i = 0
        digits = {"i": 1, "v": 5, "x": 10, "l": 50, "c": 100, "d": 500, "m": 1000}
        while i < len(lower):
            v = digits[lower[i]]
            if i + 1 < len(lower) and digits[lower[i + 1]] > v:
                value += digits[lower[i + 1]] - v
                i += 2
            else:
                value += v
                i += 1
        return value

    def dotted(self, line, pos):
        m = self.NUMBER.match(line, pos)
        if not m:
            return None
        parts = [int(p) for p in m.group().split(".")]
        if len(parts) > 4:
            return None
        if len(parts) == 1:
            return (parts[0], 1, m.end()) if parts[0] <= 0xFFFFFFFF else None
        if max(parts) > 255:
            return None
        parts += [0] * (4 - len(parts))
        return (parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3], len(m.group().split(".")), m.end())

    def number(self, line, pos):
        d = self.dotted(line, pos)
        if d:
            return d
        m = self.LETTERS.match(line, pos)
        if not m or len(m.group()) >= 13:
            return None
        value = self.roman(m.group())
        if value:
            return value, 1, m.end()
        if len(m.group()) == 1:
            return ord(m.group().lower()) - 96, 1, m.end()
        return None

    def done(self, kind, value, depth, line, raw_end):
        return kind, value, depth, raw_end, self.SPACES.match(line, raw_end).end()

    def __call__(self, line):
        m = self.SECTION.match(line)
        if m:
            n = self.number(line, m.end())
            if n:
                return self.done("section", n[0], n[1], line, n[2])
        m = self.keyword.match(line)
        if m:
            n = self.number(line, m.end())
            if n:
                return self.done(self.kinds[m.lastindex - 1], n[0], n[1], line, n[2])
        m = self.PAREN.match(line)
        if m:
            inner = m.group(1)
            if inner and inner[0] != " " and inner[-1] != " " and "." not in inner:
                if len(inner) == 1 and inner.isascii() and inner.isalpha():
                    return self.done("paren_alpha", ord(inner.lower()) - 96, 1, line, m.end())
                value = self.roman(inner) if inner.isascii() and inner.isalpha() else None
                if value:
                    return self.done("paren_roman", value, 1, line, m.end())
                d = self.dotted(inner, 0)
                if d and d[2] == len(inner):
                    return self.done("paren_decimal", d[0], 1, line, m.end())
        d = self.dotted(line, 0)
        if d:
            if d[1] > 1:
                return self.done("decimal", d[0], d[1], line, d[2])
            if line[d[2]:d[2] + 1] == ".":
                return self.done("decimal", d[0], 1, line, d[2] + 1)
        m = self.BULLET.match(line)
        if m:
            return "bullet", 0, 1, 1, m.end()
        if self.LETTER_DOT.match(line):
            c = line[0]
            if c in "IiVv":
                return self.done("roman_upper" if c.isupper() else "roman_lower", 1 if c in "Ii" else 5, 1, line, 2)
            return self.done("alpha_upper" if c.isupper() else "alpha_lower", ord(c.lower()) - 96, 1, line, 2)
        m = self.WORD_DOT.match(line)
        if m:
            value = self.roman(m.group(1))
            if value:
                return self.done("roman_upper" if m.group(1).isupper() else "roman_lower", value, 1, line, m.end())
        return None


def as_tuple(e):
    return None if e is None else (e.kind, e.value, e.depth, e.raw_end, e.prefix_end)


def bench(lines, lexicon):
    peer = RegexEnumerators(library_keywords(lexicon))
    ours = [py_parse_enumerator(line, lexicon=lexicon) for line in lines]
    theirs = [peer(line) for line in lines]
    mismatches = [(line, as_tuple(o), t) for line, o, t in zip(lines, ours, theirs) if as_tuple(o) != t]
    assert not mismatches, mismatches[:10]
    found = sum(o is not None for o in ours)
    print(f"{'lines / with an enumerator':<58} {len(lines):>12,} / {found:,}")
    parse = py_parse_enumerator
    if lexicon == "english_legal_us":
        ours_fn = lambda: [parse(line) for line in lines]
    else:
        ours_fn = lambda: [parse(line, lexicon=lexicon) for line in lines]
    harness.compare(f"py_parse_enumerator, {lexicon}", ours_fn, lambda: [peer(line) for line in lines],
                    "re (set of patterns)", ">= 20x" if lexicon == "english_legal_us" else "", repeat=3)


def main() -> None:
    text = corpus.text(SIZE)
    lines = [line.lstrip() for line in text.splitlines()]
    harness.header(f"leading enumerators of every line, {len(text.encode()) / 1e6:.0f} MB of text")
    bench(lines, "english_legal_us")
    bench(lines, "italian_legal")
    parse = py_parse_enumerator
    gc.disable()  # as harness.best_of times every other row
    try:
        harness.compare_alternating("py_parse_enumerator, lexicon=\"italian_legal\"",
                                    lambda: [parse(line, lexicon="italian_legal") for line in lines],
                                    lambda: [parse(line) for line in lines], "the default call", "1x",
                                    rounds=7, pause=0)
    finally:
        gc.enable()


if __name__ == "__main__":
    main()
