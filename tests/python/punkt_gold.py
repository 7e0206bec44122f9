"""The English sentence-boundary gold set (tests/data/punkt_gold_en.txt) and
its score: the F1 of the boundaries a splitter finds between the sentences of
each document.

Shared by the quality test of the default model and by
bench/bench_punkt_training.py, which compares it with a peer.
"""

from __future__ import annotations

import os
from typing import Callable, Iterable

GOLD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "punkt_gold_en.txt")


def documents(path: str = GOLD) -> list[tuple[str, list[int]]]:
    """Each document's text and the character offsets where its sentences end,
    the last one excepted: the boundaries a splitter should find.

    In the file, documents are separated by a line "==="; every other line that
    is not a comment ("#") is one sentence, joined to the one before it by a
    space, by a line feed when it starts with "| ", or by a blank line when it
    starts with "|| "."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if not line.startswith("#")]
    docs: list[list[str]] = []
    for line in lines:
        if line == "===":
            docs.append([])
        elif line.strip() and docs:
            docs[-1].append(line)
    out = []
    for sentences in docs:
        text = ""
        ends = []
        for s in sentences:
            if s.startswith("|| "):
                sep, s = "\n\n", s[3:]
            elif s.startswith("| "):
                sep, s = "\n", s[2:]
            else:
                sep = " "
            if text:
                ends.append(len(text))
                text += sep
            text += s
        out.append((text, ends))
    return out


def f1(spans_of: Callable[[str], Iterable[tuple[int, int]]], docs=None) -> tuple[float, float, float]:
    """Precision, recall and F1 of the sentence ends that `spans_of` finds
    inside the documents (a span ending at the end of its text is no boundary;
    trailing whitespace of a span does not count)."""
    docs = documents() if docs is None else docs
    found = wanted = hits = 0
    for text, ends in docs:
        got = set()
        for _, end in spans_of(text):
            while end > 0 and text[end - 1].isspace():
                end -= 1
            if end < len(text):
                got.add(end)
        want = set(ends)
        found += len(got)
        wanted += len(want)
        hits += len(got & want)
    precision = hits / found if found else 1.0
    recall = hits / wanted if wanted else 1.0
    return precision, recall, (2 * precision * recall / (precision + recall) if precision + recall else 0.0)
