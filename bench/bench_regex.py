"""Regular-expression matchers against `re`, `regex` and `google-re2`.

50 MB of real mixed text (licence texts, changelogs, with lines of non-English
dictionary words, so the text is not pure ASCII). For each pattern: `count`
and `find_all` (every match with its groups) against each peer's idiom for the
same result: counting the matches of `finditer`, and the list of `finditer`
match objects; and `find_all` against the list of `re` match spans,
`[m.span() for m in re.finditer(...)]`, which for `\\w+` must be at least 3x
slower than ours while holding no less memory per match.
"""

from __future__ import annotations

import os
import re
import sys

import corpus
import harness

import regex as regex_pkg
import re2 as google_re2

from vesk_nlp_core._native.matching import RegexMatcher

SIZE = int(os.environ.get("VESK_BENCH_REGEX_BYTES", 50 * 1024 * 1024))
REPEAT = int(os.environ.get("VESK_BENCH_REPEAT", 3))

WORDS20 = ("license software copyright version program source general public free "
           "terms conditions warranty distribution modify notice author library code "
           "work rights").split()

CASES = [
    ("literal", "copyright"),
    ("\\w+", r"\w+"),
    # Unicode \b on non-ASCII text: RE2 cannot run it, the Pike VM fallback does.
    ("\\b\\w+ing\\b (fallback engine)", r"\b\w+ing\b"),
    ("(?i) alternation of 20 words", "(?i)(?:" + "|".join(WORDS20) + ")"),
    ("captures (\\w+)\\.(\\d+)", r"(\w+)\.(\d+)"),
]


def peer_count(p):
    return lambda t: sum(1 for _ in p.finditer(t))


def main() -> int:
    text = corpus.text(SIZE)
    print(f"text: {len(text.encode('utf-8')) / 1e6:.1f} MB, {len(text)} characters, ASCII: {text.isascii()}")
    harness.header("RegexMatcher: count and find_all on mixed text")
    for name, pattern in CASES:
        ours = RegexMatcher(pattern)
        peers = [("re", re.compile(pattern), "3x"), ("regex", regex_pkg.compile(pattern), "3x"),
                 ("google-re2", google_re2.compile(pattern), "1/1.3x")]
        expected = ours.count(text)
        for peer_name, p, target in peers:
            got = sum(1 for _ in p.finditer(text))
            note = "" if got == expected else f" [peer finds {got}, ours {expected}: dialects differ]"
            harness.compare(f"count {name}{note}", lambda: ours.count(text), lambda: peer_count(p)(text),
                            peer_name, target, repeat=REPEAT)
        for peer_name, p, target in peers:
            harness.compare(f"find_all {name}", lambda: ours.find_all(text), lambda: list(p.finditer(text)),
                            peer_name, target, repeat=REPEAT)
        spans = re.compile(pattern)
        harness.compare(f"find_all {name}", lambda: ours.find_all(text),
                        lambda: [m.span() for m in spans.finditer(text)], "re spans",
                        ">= 3x" if pattern == r"\w+" else "", repeat=REPEAT)
        if pattern == r"\w+":
            harness.report_memory(f"find_all {name}: memory per match",
                                  harness.bytes_per_item(lambda: ours.find_all(text)),
                                  harness.bytes_per_item(lambda: [m.span() for m in spans.finditer(text)]),
                                  "re spans (target >=)", "match")
    return 0


if __name__ == "__main__":
    sys.exit(main())
