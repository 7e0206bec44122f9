"""Line records and text normalisation against pure Python.

- `py_extract_line_records` on 50 MB of real text: at least 20x faster than
  `str.splitlines()` plus the same per-line features computed with str
  methods (offsets, stripped span, indentation, lengths, word count, case
  profile, punctuation profile, blank and neighbour flags);
- `py_normalize` with collapse_whitespace, fold_case and
  normalize_unicode_punct (and reading its text) on 50 MB: at least 10x faster
  than the fastest Python chain found for the same result, which builds no
  offset map: one `re.sub` for the typographic characters, one for runs of
  White_Space characters, then `str.lower` (the results are compared first).

The text is corpus.text(): licence texts, changelogs and copyright files of
the installed packages, every tenth line non-English dictionary words.
"""

from __future__ import annotations

import re

import corpus
import harness
from vesk_nlp_core.segmentation import py_extract_line_records, py_normalize

SIZE = 50_000_000

ENDS = {".": 0x1, ":": 0x2, ";": 0x4, "!": 0x8, "?": 0x8, ",": 0x10}
GAPS = re.compile(r"\s{2,}\S")


def case_profile(line: str, words: list[str]) -> str:
    low, up = line.lower(), line.upper()
    if low == up:
        return "no_alpha"
    if line == up:
        return "all_caps"
    if line == low:
        return "all_lower"
    if all(w[:1].isupper() and w[1:] == w[1:].lower() for w in words):
        return "title_case"
    return "initial_cap" if sum(a != b for a, b in zip(line, low)) == 1 else "mixed_case"


def punct_profile(line: str, stripped: str) -> int:
    bits = ENDS.get(stripped[-1:], 0)
    if "|" in line:
        bits |= 0x20
    if "\t" in line:
        bits |= 0x40
    if any(d in line for d in "0123456789"):
        bits |= 0x80
    if "(" in line or ")" in line:
        bits |= 0x100
    if "[" in line or "]" in line:
        bits |= 0x200
    if "\u00a7" in line:
        bits |= 0x400
    if len(GAPS.findall(line)) >= 2:
        bits |= 0x800
    return bits


def python_line_records(text: str) -> list[tuple]:
    out = []
    pos = 0
    for raw in text.splitlines(keepends=True):
        line = raw.rstrip("\r\n\x0b\x0c\x1c\x1d\x1e\x85\u2028\u2029")
        stripped = line.strip()
        start, end = pos, pos + len(line)
        pos += len(raw)
        if not stripped:
            out.append([start, end, end, end, len(raw) - len(line), len(line), len(line.encode()), len(line),
                        0, "no_alpha", 0, True, False, False])
            continue
        lead = len(line) - len(line.lstrip())
        words = line.split()
        out.append([start, end, start + lead, start + lead + len(stripped), len(raw) - len(line), lead,
                    len(line.encode()), len(line), min(len(words), 65535), case_profile(line, words),
                    punct_profile(line, stripped), False, False, False])
    for i, r in enumerate(out):
        r[12] = i == 0 or out[i - 1][11]
        r[13] = i + 1 == len(out) or out[i + 1][11]
    return out


TYPOGRAPHIC = {
    **{c: " " for c in "\u00a0\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f\u3000"},
    **{c: '"' for c in "\u00ab\u00bb\u201c\u201d\u201e\u201f\u2033"},
    **{c: "'" for c in "\u2018\u2019\u201a\u201b\u2032\u2039\u203a"},
    **{c: "-" for c in "\u2010\u2011\u2012\u2013\u2014\u2015\u2212"},
    "\u2026": "...",
    **{c: None for c in "\u00ad\u200b\u200c\u200d\u2022\u25cf\u25e6\ufeff"},
}
TYPOGRAPHIC_CHARS = re.compile("[" + "".join(TYPOGRAPHIC) + "]")
REPLACEMENTS = {c: out or "" for c, out in TYPOGRAPHIC.items()}
# The White_Space characters (`\s` also takes U+001C-U+001F, which stay).
WHITE_SPACE_RUNS = re.compile("[\t-\r \x85\xa0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+")


def python_normalize(text: str) -> str:
    # Typographic characters first, so that a dropped one between two spaces
    # leaves a single run; lowering last runs over the shortest text.
    replaced = TYPOGRAPHIC_CHARS.sub(lambda m: REPLACEMENTS[m.group()], text)
    return WHITE_SPACE_RUNS.sub(" ", replaced).lower()


def main() -> None:
    text = corpus.text(SIZE)
    lines = py_extract_line_records(text)
    harness.header(f"line records, {len(text.encode()) / 1e6:.0f} MB, {len(lines):,} lines")
    del lines
    harness.compare("py_extract_line_records", lambda: py_extract_line_records(text),
                    lambda: python_line_records(text), "splitlines + features", ">= 20x", repeat=3)

    harness.header(f"normalisation, {len(text.encode()) / 1e6:.0f} MB")
    ours = py_normalize(text, collapse_whitespace=True, fold_case=True, normalize_unicode_punct=True).text
    assert ours == python_normalize(text), "the Python chain gives another text"
    del ours
    harness.compare("py_normalize(collapse, fold, punct).text",
                    lambda: py_normalize(text, collapse_whitespace=True, fold_case=True,
                                         normalize_unicode_punct=True).text,
                    lambda: python_normalize(text), "re.sub x2 + lower", ">= 10x", repeat=3)


if __name__ == "__main__":
    main()
