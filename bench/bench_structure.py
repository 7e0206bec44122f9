"""Structure labelling of a 20,000-line plain-text document: py_label_lines end
to end (line records, enumerators, boilerplate, heading features, Viterbi
labels and heading candidates) against the same road written in plain Python.

Target: py_label_lines on 20,000 lines under 0.3 s on one core; the
throughput is printed in MB/s.

The document is the installation guide of installation-guide-amd64 in English,
French and German, joined and cut to 20,000 lines (real headings, numbered
sections, tables of contents, prose in three languages). The peer computes the
same features with str methods and regular expressions (the enumerators with
the regular expressions of bench_enumerator.py), finds recurring lines by
exact repeats counted with collections.Counter (it leaves out the near-duplicate
stage, so it does less than we do), scores in double precision, and decodes
with the same Viterbi pass and rules. The share of lines on which both agree is
printed as a check that they do the same job.
"""

from __future__ import annotations

import gzip
import math
import re
from collections import Counter

import harness
from bench_enumerator import RegexEnumerators, library_keywords
from vesk_nlp_core.structure import py_label_lines, py_score_heading_features

LINES = 20_000
GUIDE = "/usr/share/doc/installation-guide-amd64/{0}/install.{0}.txt.gz"


def document() -> str:
    lines: list[str] = []
    for language in ("en", "fr", "de"):
        with gzip.open(GUIDE.format(language), "rt", encoding="utf-8") as f:
            lines += f.read().split("\n")
    return "\n".join(lines[:LINES]) + "\n"


# ---------------------------------------------------------------- the peer

TERMINATORS = re.compile(r"\r\n|[\n\x0b\x0c\r\x85\u2028\u2029]")
WIDE_GAP = re.compile(r"\s{2,}(?=\S)")
PHRASES = {
    "background", "procedural history", "facts", "findings of fact", "conclusions of law", "standard of review",
    "discussion", "analysis", "order", "conclusion", "appendix", "introduction", "summary", "argument", "statement",
    "issue", "issues", "questions presented", "decision", "opinion", "syllabus", "holdings", "disposition",
    "judgment", "memorandum",
}
HIERARCHY = [("subchapter", 4), ("subtitle", 2), ("chapter", 3), ("title", 1), ("subpart", 6), ("part", 5),
             ("subsection", 8), ("section", 7), ("sec.", 7), ("\u00a7", 7), ("article", 7),
             ("subparagraph", 10), ("paragraph", 9), ("subclause", 12), ("clause", 11), ("item", 13),
             ("appendix", 1), ("schedule", 1)]
HIERARCHY_RE = re.compile("(" + "|".join(re.escape(k) for k, _ in sorted(HIERARCHY, key=lambda k: -len(k[0])))
                          + r")(?=$|[\s,.:;])", re.IGNORECASE | re.ASCII)
DEPTHS = dict(HIERARCHY)
TYPOGRAPHIC = str.maketrans({"\u00a0": " ", "\u2019": "'", "\u2018": "'", "\u201c": '"', "\u201d": '"',
                             "\u2013": "-", "\u2014": "-", "\u00ad": None, "\u200b": None, "\u2022": None})
SPACES = re.compile(r"\s+")
VERBS = [" means ", " means,", " signifie ", " signifient ", " bedeutet ", " bezeichnet ", " significa ",
         " significam ", " ha il significato", " refers to "]
CITATION = re.compile(r"[A-Za-z0-9.]{1,7}\.")
W = dict(short_line=0.1, blank_before=0.1, blank_after=0.05, indent=0.05, allcaps=0.2, titlecase=0.15,
         initcap=0.05, no_period=0.1, colon=0.1, inline_colon=-0.3, enumerator=0.3, hierarchy=0.3, lexical=0.25,
         table=-0.5, gaps=-0.1, definition=-0.3, form=-0.3, citation=-0.3, boilerplate=-0.5, long=-0.3)
INF = math.inf
TRANSITIONS = [[0, 0, 0, 0, 0, 0, 0], [0, 1, 0, 0, 5, 1, 5], [0, 1, 0, 1, 1, 1, 5], [0, 1, 1, 0, 1, 5, 5],
               [0, 5, 1, 1, 0, 5, 5], [0, 1, 1, 5, 5, 0, 1], [0, 5, 0, 5, 5, 1, 0]]
LABELS = ["blank", "heading", "body", "list_item", "table_row", "metadata", "boilerplate"]


def case_profile(line: str) -> str:
    upper = lower = 0
    title = True
    for word in line.split():
        first = word[0]
        if not (first.isalpha() and first.isupper()) or any(c.isupper() for c in word[1:]):
            title = False
        for c in word:
            if c.isalpha():
                if c.isupper():
                    upper += 1
                else:
                    lower += 1
    if upper + lower == 0:
        return "none"
    if lower == 0:
        return "caps"
    if upper == 0:
        return "lower"
    return "title" if title else "initcap" if upper == 1 else "mixed"


def citation_density(s: str) -> float:
    tokens = s.split()
    if not tokens:
        return 0.0
    cited = sum(1 for t in tokens if "\u00a7" in t or (t.isascii() and CITATION.fullmatch(t) and
                                                      any(c.isalpha() for c in t)))
    return cited / len(tokens)


def form_field(s: str) -> bool:
    if len(s) >= 4 and (s[0], s[-1]) in (("<", ">"), ("(", ")"), ("[", "]"), ("{", "}")) and \
            any(c.isalpha() for c in s[1:-1]):
        return True
    _, colon, rest = s.partition(":")
    rest = rest.strip()
    return bool(colon and rest and not rest.strip(" ._"))


def peer_features(text: str, enumerators: RegexEnumerators):
    lines = TERMINATORS.split(text)
    if lines and lines[-1] == "":
        lines.pop()
    stripped = [line.strip() for line in lines]
    keys = [SPACES.sub(" ", s.translate(TYPOGRAPHIC).lower()).strip() for s in stripped]
    counts = Counter(k for k in keys if k)
    blank = [not s for s in stripped]
    features = []
    for i, (line, s, key) in enumerate(zip(lines, stripped, keys)):
        if blank[i]:
            features.append(None)
            continue
        f = {}
        n = len(line)
        f["short_line"] = n <= 60
        f["blank_before"] = i == 0 or blank[i - 1]
        f["blank_after"] = i + 1 == len(lines) or blank[i + 1]
        f["indent"] = len(line) - len(line.lstrip()) <= 4
        profile = case_profile(s)
        f["allcaps"], f["titlecase"], f["initcap"] = profile == "caps", profile == "title", profile == "initcap"
        f["no_period"] = s[-1] not in ".!?"
        f["colon"] = s[-1] == ":"
        k = s.find(":")
        f["inline_colon"] = 1 <= len(s[:k].encode()) <= 40 and bool(s[k + 1:].strip()) if k >= 0 else False
        f["enumerator"] = enumerators(s) is not None
        m = HIERARCHY_RE.match(s)
        f["depth"] = DEPTHS[m.group(1).lower()] if m else 0
        f["hierarchy"] = f["depth"] != 0
        f["lexical"] = key in PHRASES
        f["table"] = "|" in s
        f["gaps"] = not f["table"] and len(WIDE_GAP.findall(line)) >= 2
        f["definition"] = s[0] in "\"\u201c\u2018\u00ab" and any(v in s[:80].lower() for v in VERBS)
        f["form"] = form_field(s)
        f["citation"] = citation_density(s)
        f["boilerplate"] = counts[key] >= 3
        f["long"] = n > 200
        p = sum(W[k] * f[k] for k in ("short_line", "blank_before", "blank_after", "indent", "allcaps",
                                      "titlecase", "initcap", "no_period"))
        p += W["colon"] * (f["short_line"] and f["colon"]) + W["inline_colon"] * f["inline_colon"]
        p += W["enumerator"] * (f["short_line"] and f["enumerator"]) + W["hierarchy"] * f["hierarchy"]
        p += W["lexical"] * f["lexical"]
        neg = sum(W[k] * f[k] for k in ("table", "gaps", "definition", "form", "citation", "boilerplate", "long"))
        f["score"] = max(-1.0, min(1.0, min(p, 1.0) + max(neg, -1.0)))
        features.append(f)
    return features


def emissions(f):
    if f is None:
        return [0.0, INF, INF, INF, INF, INF, INF]
    if f["boilerplate"]:
        return [INF, INF, INF, INF, INF, INF, 0.0]
    heading = min(max(1.0 - f["score"], 0.0), 2.0)
    item = (0.3 if f["short_line"] else 0.5) if f["enumerator"] else 1.2
    table = 0.2 if f["table"] else 1.5
    meta = 0.4 if f["short_line"] and f["inline_colon"] and not f["enumerator"] and not f["hierarchy"] else 1.5
    return [INF, heading, 0.6, item, table, meta, INF]


def heading_shaped(f) -> bool:
    return (f is not None and f["short_line"] and f["no_period"] and not f["inline_colon"] and not f["enumerator"]
            and not f["table"] and not f["boilerplate"] and not f["long"]
            and (f["allcaps"] or f["titlecase"] or f["initcap"]))


def peer_labels(features):
    n = len(features)
    if n == 0:
        return []
    prev = emissions(features[0])
    back = [None]
    for t in range(1, n):
        e = emissions(features[t])
        cur, ptr = [INF] * 7, [0] * 7
        for c in range(7):
            if e[c] == INF:
                continue
            best, arg = INF, 0
            for p in range(7):
                if prev[p] != INF:
                    cand = e[c] + prev[p] + TRANSITIONS[p][c]
                    if cand < best:
                        best, arg = cand, p
            cur[c], ptr[c] = best, arg
        back.append(ptr)
        prev = cur
    label = min(range(7), key=lambda k: (prev[k], k))
    labels = [label]
    for t in range(n - 1, 0, -1):
        label = back[t][label]
        labels.append(label)
    labels.reverse()
    # Heading continuation, capitalised runs, table-of-contents pairs.
    for i in range(n - 1):
        if labels[i] == 1 and labels[i + 1] == 2 and heading_shaped(features[i + 1]):
            labels[i + 1] = 1
    i = 0
    while i < n:
        if labels[i] != 2 or features[i] is None:
            i += 1
            continue
        r = i
        while r < n and labels[r] == 2 and features[r] is not None:
            r += 1
        run = features[i:r]
        if r - i <= 3 and all(heading_shaped(f) for f in run) and any(f["allcaps"] for f in run) \
                and run[0]["blank_before"] and run[-1]["blank_after"]:
            labels[i:r] = [1] * (r - i)
        i = r
    i = 0
    while i + 1 < n:
        a, b = features[i], features[i + 1]
        if (a is not None and a["enumerator"] and not (a["allcaps"] or a["titlecase"] or a["initcap"])
                and labels[i] in (1, 2, 3) and b is not None and not b["enumerator"] and not b["table"]
                and not b["boilerplate"] and not b["gaps"] and labels[i + 1] == 2):
            labels[i] = labels[i + 1] = 3
            i += 2
        else:
            i += 1
    return [LABELS[k] for k in labels]


def main() -> None:
    text = document()
    megabytes = len(text.encode("utf-8")) / 1e6
    enumerators = RegexEnumerators(library_keywords("english_legal_us"))

    def peer():
        return peer_labels(peer_features(text, enumerators))

    ours = py_label_lines(text)
    theirs = peer()
    assert len(ours["labels"]) == len(theirs) == LINES
    agree = sum(a == b for a, b in zip(ours["labels"], theirs)) / LINES
    harness.header(f"structure labelling, {LINES:,} lines ({megabytes:.2f} MB) of the installation guide")
    print(f"{'labels agreeing with the peer':<58} {agree:.1%}; {len(ours['candidates']):,} heading candidates")
    ours_time = harness.best_of(lambda: py_label_lines(text), repeat=7)
    harness.report("py_label_lines, end to end", ours_time, harness.best_of(peer, repeat=3), "plain Python",
                   "< 0.3 s")
    print(f"{'py_label_lines throughput':<58} {megabytes / ours_time:8.1f} MB/s ({ours_time * 1e3:.1f} ms)")
    harness.compare("py_score_heading_features", lambda: py_score_heading_features(text),
                    lambda: peer_features(text, enumerators), "plain Python (features only)", repeat=3)


if __name__ == "__main__":
    main()
