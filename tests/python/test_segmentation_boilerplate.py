"""py_detect_boilerplate and BoilerplateRun: paging, page-number chains, exact
repeats and their classification, near-duplicate clusters, the argument rules,
pickling, and real paged documents (a licence text with form feeds, a manual
page laid out for print by groff)."""

import copy
import gzip
import math
import os
import pickle
import shutil
import subprocess
import threading

import pytest
from compact_state import varint

from vesk_nlp_core.hashing import MinHasher, MinHashIndex
from vesk_nlp_core.segmentation import BoilerplateRun, py_detect_boilerplate

MASK = (1 << 64) - 1


def fingerprint(text):
    """The run fingerprint of a text, written here from its definition (a
    folded-multiply hash with constants of its own)."""
    M, A, B, P, S = 0x5851F42D4C957F2D, 0xC0C748D8BA123CAF, 0x3FEFB4DAC6296564, 0x454340894BBE7F07, 0xFC3A769E9419C720
    b = text.encode()
    n = len(b)

    def word(o, k):
        return int.from_bytes(b[o:o + k], "little")

    def fold(x, y):
        p = x * y
        return (p ^ (p >> 64)) & MASK

    def rotl(x, r):
        r %= 64
        return ((x << r) | (x >> (64 - r))) & MASK

    if n == 0:
        w0, w1 = 0, 0
    elif n == 1:
        w0, w1 = b[0], b[0]
    elif n <= 3:
        w0, w1 = word(0, 2), b[n - 1]
    elif n <= 8:
        w0, w1 = word(0, 4), word(n - 4, 4)
    elif n <= 16:
        w0, w1 = word(0, 8), word(n - 8, 8)
    else:
        w0, w1 = word(n - 16, 8), word(n - 8, 8)
    s = rotl((n * M + S) & MASK ^ fold(w0 ^ A, w1 ^ B), 23)
    for o in range(0, n - 16 if n > 16 else 0, 16):
        s = rotl(((s + P) & MASK) ^ fold(word(o, 8) ^ A, word(o + 8, 8) ^ B), 23)
    return rotl(fold(s, P), s % 64)


def test_reference_fingerprint_meets_the_check_values():
    # Holds the reference above to the published values, so that the label
    # fingerprints below test the detector and not the reference.
    assert fingerprint("") == 0xE5F5F6406F615E33
    assert fingerprint("abc") == 0x6446AC7DDA42C47B
    assert fingerprint("page-numbers/bottom/arabic/12") == 0xF6CE2ACB1E053415


def _prose():
    # Long, distinct lines of a licence text that every Debian system has, with
    # the lettered list items left out: no two are near duplicates.
    out, seen = [], set()
    with open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as f:
        for line in f:
            s = line.strip()
            if len(s) >= 40 and s[0].isalpha() and s[1] != ")" and s not in seen:
                seen.add(s)
                out.append(s)
    return out


PROSE = _prose()


class Body:
    """Hands out lines of real prose, each once."""

    def __init__(self):
        self.next = 0

    def __call__(self, n):
        lines = PROSE[self.next:self.next + n]
        assert len(lines) == n, "the fixture ran out of prose"
        self.next += n
        return lines


def paged(pages):
    """A text of pages, each a list of lines; each page's last line ends with a
    form feed, so the pages are exactly the lists."""
    return "".join("\n".join(lines) + "\f" for lines in pages)


def fields(run):
    return (run.line_indices, run.canonical_text, run.occurrences, run.fingerprint, run.kind, run.language_hint)


def of_kind(runs, kind):
    return [r for r in runs if r.kind == kind]


def test_prose_fixture_holds_no_boilerplate():
    text = "\n".join(PROSE)
    assert py_detect_boilerplate(text, lines_per_page=1, min_rate=0, min_occurrences=2) == []


# ------------------------------------------------------------------ page numbers

def page_number_lines(runs):
    return [r.line_indices for r in of_kind(runs, "page_number")]


@pytest.mark.parametrize("values,chain_pages", [
    ([str(v) for v in range(1, 13)], list(range(12))),
    (["1", "2", "3", "5", "6"], [0, 1, 2, 3, 4]),            # gaps do not break a chain
    (["3", "4", "1", "2", "5", "6", "7"], [2, 3, 4, 5, 6]),  # the longer, later chain is kept
    (["1", "2", "3", "1", "2", "3"], [0, 1, 2]),             # equal lengths: the earlier chain
    (["9", "8", "7", "6"], []),                              # chains of one are too short
    (["7", "7", "7", "7"], []),                              # values must grow strictly
    (["ii", "iii", "iv", "v", "vi"], [0, 1, 2, 3, 4]),
    (["007", "8", "0009"], [0, 1, 2]),                       # leading zeros
    (["page 1", "Page 2 of 9", "PAGE +3", "page 4 of 9"], [0, 1, 2, 3]),
])
def test_page_number_chains(values, chain_pages):
    # One page per value, the value as the page's last line.
    body = Body()
    runs = py_detect_boilerplate(paged([body(5) + [v] for v in values]), skip_near_dup=True)
    assert page_number_lines(runs) == ([[p * 6 + 5 for p in chain_pages]] if chain_pages else [])


def test_twelve_footer_numbers_make_one_bottom_arabic_run():
    body = Body()
    runs = py_detect_boilerplate(paged([body(5) + [str(v)] for v in range(1, 13)]))
    (run,) = of_kind(runs, "page_number")
    assert fields(run) == ([p * 6 + 5 for p in range(12)], "(arabic page numbers)", 12, 0xF6CE2ACB1E053415,
                           "page_number", None)
    assert repr(run) == 'BoilerplateRun(kind="page_number", occurrences=12, canonical="(arabic page numbers)")'


@pytest.mark.parametrize("line,style", [
    ("12", "arabic"), ("4294967295", "arabic"), ("4294967296", None),
    ("iv", "roman"), ("IV", "roman"), ("mmmdccc", "roman"),  # keys are case-folded
    ("vi.", None), ("iiii", None), ("mmmdccclxxxviii", None),  # a full stop; not canonical; 9 bytes and more
    ("page 12", "arabic"), ("Page 7 of 20", "arabic"), ("page +3", "arabic"), ("Page\u00a012", "arabic"),
    ("page of 20", None), ("page vii", None), ("page -3", None), ("page +", None), ("page 7 of", None),
    ("page 7, of 9", None), ("p. 12", None), ("12.", None),
])
def test_page_number_forms(line, style):
    # A page of one line, runs of one line: the line is a top candidate or nothing.
    runs = of_kind(py_detect_boilerplate(line, min_occurrences=1, skip_near_dup=True), "page_number")
    if style is None:
        assert runs == []
    else:
        (run,) = runs
        assert (run.canonical_text, run.line_indices) == (f"({style} page numbers)", [0])
        assert run.fingerprint == fingerprint(f"page-numbers/top/{style}/1")


def test_two_candidates_on_one_page_take_the_least_value_above_the_last():
    # With no value before them the least wins; after a value, the least above it.
    body = Body()
    first = paged([["7", "2"] + body(4), ["3"] + body(5), ["4"] + body(5)])
    assert page_number_lines(py_detect_boilerplate(first, skip_near_dup=True)) == [[1, 6, 12]]
    later = paged([["5"] + body(5), ["7", "2"] + body(4), ["8"] + body(5)])
    assert page_number_lines(py_detect_boilerplate(later, skip_near_dup=True)) == [[0, 6, 12]]


def test_zones_place_candidates_and_the_body_drops_them():
    body = Body()
    # 'page N' in the middle of a page is no candidate.
    middle = paged([body(3) + [f"page {p + 1}"] + body(3) for p in range(5)])
    assert page_number_lines(py_detect_boilerplate(middle, skip_near_dup=True)) == []
    # On pages of two lines both lines are in both zones: the header zone wins.
    short = paged([[str(p + 1)] + body(1) for p in range(4)])
    (run,) = of_kind(py_detect_boilerplate(short, skip_near_dup=True), "page_number")
    assert (run.line_indices, run.fingerprint) == ([0, 2, 4, 6], fingerprint("page-numbers/top/arabic/4"))
    # Top arabic and bottom Roman numbers of the same pages make two runs.
    both = paged([[str(p + 1)] + body(4) + [["i", "ii", "iii", "iv"][p]] for p in range(4)])
    runs = of_kind(py_detect_boilerplate(both, skip_near_dup=True), "page_number")
    assert sorted((r.canonical_text, r.fingerprint, tuple(r.line_indices)) for r in runs) == sorted([
        ("(arabic page numbers)", fingerprint("page-numbers/top/arabic/4"), (0, 6, 12, 18)),
        ("(roman page numbers)", fingerprint("page-numbers/bottom/roman/4"), (5, 11, 17, 23)),
    ])


def test_min_occurrences_zero_gives_all_four_runs_even_empty():
    runs = of_kind(py_detect_boilerplate(PROSE[0], min_occurrences=0, skip_near_dup=True), "page_number")
    assert sorted(r.fingerprint for r in runs) == sorted(
        fingerprint(f"page-numbers/{zone}/{style}/0") for zone in ("top", "bottom") for style in ("arabic", "roman"))
    assert all(r.line_indices == [] and r.occurrences == 0 for r in runs)


def test_a_chain_too_short_claims_nothing():
    # The same number on every page makes chains of one: no page-number run, and
    # the lines stay for the exact stage, which finds a footer.
    body = Body()
    runs = py_detect_boilerplate(paged([body(4) + ["7"] for _ in range(5)]), skip_near_dup=True)
    assert [(r.kind, r.canonical_text, r.line_indices) for r in runs] == [("footer", "7", [4, 9, 14, 19, 24])]


# ------------------------------------------------------------------ exact groups

def test_running_header_and_footer():
    body = Body()
    runs = py_detect_boilerplate(paged([["ACME Corp \u2014 Annual  Report"] + body(8) + ["Confidential"]
                                        for _ in range(6)]), skip_near_dup=True)
    assert sorted((r.kind, r.canonical_text, r.line_indices, r.fingerprint) for r in runs) == [
        ("footer", "confidential", [p * 10 + 9 for p in range(6)], fingerprint("confidential")),
        ("header", "acme corp - annual report", [p * 10 for p in range(6)], fingerprint("acme corp - annual report")),
    ]


@pytest.mark.parametrize("caption,language", [
    ("Figure 3: Layout", "english"),
    ("Fig. 2", "english"),
    ("Tab. 4 \u00dcbersicht", "german"),  # German comes before French
    ("ABBILDUNG 7 Aufbau", "german"),
    ("Tableau 1 : r\u00e9sum\u00e9", "french"),
    ("Figura 1", "spanish"),
    ("Tabella 5", "italian"),
    ("Tabela 2", "portuguese"),
    ("Ap\u00eandice B", "portuguese"),
    ("Figures are below", None),  # a prefix ends with its space
])
def test_captions_in_page_bodies(caption, language):
    body = Body()
    (run,) = py_detect_boilerplate(paged([body(4) + [caption] + body(4) for _ in range(4)]), skip_near_dup=True)
    assert run.line_indices == [p * 9 + 4 for p in range(4)]
    assert (run.kind, run.language_hint) == (("caption", language) if language else ("unknown", None))


@pytest.mark.parametrize("in_header,kind", [(7, "header"), (6, "caption")])
def test_a_caption_in_the_header_zone_is_a_header(in_header, kind):
    # Ten occurrences: 70 % of them in the header zone make the group a header.
    body = Body()
    pages = [["Figure 3: Layout"] + body(8) if p < in_header else body(4) + ["Figure 3: Layout"] + body(4)
             for p in range(10)]
    (run,) = py_detect_boilerplate(paged(pages), skip_near_dup=True)
    assert (run.kind, run.language_hint) == (kind, "english" if kind == "caption" else None)


@pytest.mark.parametrize("length,kind", [(80, "header"), (81, "unknown")])
def test_running_lines_longer_than_80_characters_are_unknown(length, kind):
    line = ("Running title " * 10)[:length - 1] + "\u00e9"  # characters count, not bytes
    body = Body()
    (run,) = py_detect_boilerplate(paged([[line] + body(6) for _ in range(3)]), skip_near_dup=True)
    assert len(run.canonical_text) == length
    assert run.kind == kind


def test_page_rate_counts_every_page():
    # Four copies of a line on 2 of 4 pages pass the rate 0.5; on 2 of 5 they
    # do not, also when the fifth page has no keyed line at all.
    body = Body()
    line = "Internal use only"
    pages = [body(3) + [line, line], body(3) + [line, line], body(3), body(3)]
    (run,) = py_detect_boilerplate(paged(pages), skip_near_dup=True)
    assert run.canonical_text == "internal use only"
    with_blank_page = paged(pages + [["", ""]])
    assert py_detect_boilerplate(with_blank_page, skip_near_dup=True) == []
    assert len(py_detect_boilerplate(with_blank_page, skip_near_dup=True, min_rate=float("nan"))) == 1
    assert py_detect_boilerplate(paged(pages), skip_near_dup=True, min_rate=1.01) == []


def test_bare_enumerators_are_no_boilerplate():
    # Lines that are nothing but an enumerator recur in every list; a line with
    # text after its enumerator is a real repeat.
    body = Body()
    pages = [body(3) + ["(a)", "Section 4", "iv.", "(b) see the schedule"] + body(3) for _ in range(4)]
    runs = py_detect_boilerplate(paged(pages), skip_near_dup=True)
    assert [r.canonical_text for r in runs] == ["(b) see the schedule"]


def test_blank_lines_form_a_group_only_when_kept():
    body = Body()
    text = paged([body(2) + ["", "   "] + body(2) for _ in range(3)])
    assert py_detect_boilerplate(text, skip_near_dup=True) == []
    (run,) = py_detect_boilerplate(text, skip_near_dup=True, drop_empty=False)
    assert (run.canonical_text, run.fingerprint, run.line_indices) == ("", 0xE5F5F6406F615E33, [2, 3, 8, 9, 14, 15])


def test_with_one_occurrence_and_no_rate_every_keyed_line_is_a_run():
    lines = ["alpha beta gamma", "delta epsilon", "Alpha  beta gamma", "", "zeta"]
    runs = py_detect_boilerplate("\n".join(lines), min_occurrences=1, min_rate=0, skip_near_dup=True)
    assert [(r.canonical_text, r.line_indices) for r in runs] == sorted(
        [("alpha beta gamma", [0, 2]), ("delta epsilon", [1]), ("zeta", [4])], key=lambda r: fingerprint(r[0]))


def test_lines_per_page_without_page_breaks():
    body = Body()
    lines = []
    for _ in range(4):
        lines += ["Quarterly review"] + body(49)
    text = "\n".join(lines)
    # 50 lines a page by default: the line opens every page.
    (run,) = py_detect_boilerplate(text, skip_near_dup=True)
    assert (run.kind, run.line_indices) == ("header", [0, 50, 100, 150])
    (run,) = py_detect_boilerplate(text, skip_near_dup=True, lines_per_page=40)
    assert run.kind == "unknown"
    # 0 behaves as 1: every line is its own page, in both zones (the header wins).
    runs = py_detect_boilerplate("\n".join(["same line"] * 4 + [PROSE[0]]), lines_per_page=0, skip_near_dup=True)
    assert [(r.kind, r.line_indices) for r in runs] == [("header", [0, 1, 2, 3])]


def test_one_form_feed_pages_the_whole_text():
    # 120 lines whose line 9 ends with a form feed: pages of 10 and 110 lines.
    # The line that ends both pages is a footer; by 50-line pages it would not be.
    lines = Body()(120)
    lines[9] = lines[119] = "End of section"
    text = "\n".join(lines[:10]) + "\f" + "\n".join(lines[10:])
    (run,) = py_detect_boilerplate(text, skip_near_dup=True, min_occurrences=2)
    assert (run.kind, run.line_indices) == ("footer", [9, 119])


def test_vertical_tab_ends_a_page_and_other_separators_do_not():
    body = Body()
    pages = [body(3) + ["Continued overleaf"] for _ in range(3)]
    vt = "".join("\n".join(p) + "\v" for p in pages)
    (run,) = py_detect_boilerplate(vt, skip_near_dup=True)
    assert run.kind == "footer"
    # A line separator ends a line but not a page: one page, no zone.
    ls = "".join("\n".join(p) + "\u2028" for p in pages)
    (run,) = py_detect_boilerplate(ls, skip_near_dup=True)
    assert run.kind == "unknown"


def test_runs_are_sorted_by_fingerprint():
    body = Body()
    pages = [[str(p + 1), "Header words here"] + body(3) + ["Figure 1: Plan"] + body(2) + ["Footer words there"]
             for p in range(5)]
    runs = py_detect_boilerplate(paged(pages))
    assert sorted(r.kind for r in runs) == ["caption", "footer", "header", "page_number"]
    assert [r.fingerprint for r in runs] == sorted(r.fingerprint for r in runs)


# ------------------------------------------------------------------ near duplicates

def changing_footer_doc(pages=8):
    body = Body()
    return paged([body(10) + [f"Printed from the master copy of the staff handbook, sheet {p + 10}"]
                  for p in range(pages)])


def test_near_duplicate_footers_with_changing_numbers():
    text = changing_footer_doc()
    (run,) = py_detect_boilerplate(text)
    assert (run.kind, run.line_indices) == ("footer", [p * 11 + 10 for p in range(8)])
    # The first line of the cluster stands for it.
    assert run.canonical_text == "printed from the master copy of the staff handbook, sheet 10"
    assert run.fingerprint == fingerprint(run.canonical_text)
    assert py_detect_boilerplate(text, skip_near_dup=True) == []
    assert py_detect_boilerplate(text, near_dup_threshold=1.5) == []
    assert py_detect_boilerplate(text, num_perm=0) == []  # empty signatures estimate 0
    # Fewer permutations, other bands: the same cluster.
    assert fields(py_detect_boilerplate(text, num_perm=16)[0]) == fields(run)


def test_near_duplicate_clusters_are_those_of_the_hashing_submodule():
    # The stage signs with MinHasher(num_perm, seed 0x007665736b6e6c70) and
    # indexes with the bands and rows MinHashIndex.with_threshold picks; the
    # greedy walk over the same signatures gives the runs. Footers changed
    # more and more at their end estimate from 1 down to 0.5 against the first.
    base = "Printed from the master copy of the staff handbook"
    variants = [base[:len(base) - k] + "xyzwvutsrqponm"[:k] for k in range(14)]
    body = Body()
    text = paged([body(4) + [v] for v in variants])
    footers = [5 * p + 4 for p in range(14)]
    for num_perm, threshold in [(64, 0.75), (48, 0.6), (100, 0.9)]:
        hasher = MinHasher(num_perm=num_perm, seed=0x007665736B6E6C70)
        index = MinHashIndex.with_threshold(num_perm, threshold)
        signatures = {line: hasher.hash_char_shingles(v.lower(), 4) for line, v in zip(footers, variants)}
        for line, sig in signatures.items():
            index.insert(line, sig)
        visited, clusters = set(), []
        for line in footers:
            if line not in visited:
                cluster = {i for i, _ in index.query_above_threshold(signatures[line], threshold)} - visited
                visited |= cluster | {line}
                if len(cluster) >= 2:
                    clusters.append(sorted(cluster))
        assert len(clusters) >= 2
        runs = py_detect_boilerplate(text, num_perm=num_perm, near_dup_threshold=threshold, min_occurrences=2,
                                     min_rate=0)
        assert sorted(r.line_indices for r in runs) == sorted(clusters)
        for run in runs:
            assert run.canonical_text == variants[footers.index(run.line_indices[0])].lower()


def test_exact_repeats_rejected_for_their_rate_come_back_as_near_duplicates():
    # Six copies on 2 of 4 pages fail a rate of 0.6 as an exact group; with a
    # similar line on a third page they pass as a cluster.
    body = Body()
    line = "Draft for internal review by the editorial board"
    pages = [body(3) + [line] * 3, body(3) + [line] * 3, body(3) + [line + "s"], body(4)]
    text = paged(pages)
    assert py_detect_boilerplate(text, skip_near_dup=True, min_rate=0.6) == []
    (run,) = py_detect_boilerplate(text, min_rate=0.6)
    assert (run.line_indices, run.canonical_text) == ([3, 4, 5, 9, 10, 11, 15], line.lower())


def test_keys_shorter_than_a_shingle_share_one_signature():
    body = Body()
    pages = [body(3) + [w] + body(3) for w in ["ab", "xyz", "12", "q"]]
    (run,) = py_detect_boilerplate(paged(pages))
    assert (run.line_indices, run.canonical_text, run.kind) == ([3, 10, 17, 24], "ab", "unknown")
    assert py_detect_boilerplate(paged(pages), shingle_size=2) == []


@pytest.mark.parametrize("threshold", [math.nextafter(1.0, 2.0), 1.5, 2.0, math.inf, math.nan])
def test_a_threshold_no_estimate_reaches_finds_no_near_duplicates(threshold):
    # Keys shorter than a shingle agree everywhere (estimate 1), so a
    # threshold of 1 still clusters them; above 1 nothing can pass, which
    # leaves the exact and page-number stages alone and their errors intact.
    body = Body()
    text = paged([body(3) + [w] + body(3) for w in ["ab", "xyz", "12", "q"]])
    (run,) = py_detect_boilerplate(text, near_dup_threshold=1.0)
    assert run.line_indices == [3, 10, 17, 24]
    assert py_detect_boilerplate(text, near_dup_threshold=threshold) == []
    # A running header, page numbers and a footer that changes on every page:
    # the footer's cluster is lost, the other runs stay as they are.
    pages = paged([["Staff handbook, internal edition"] + body(8) +
                   [f"Printed from the master copy of the staff handbook, sheet {p + 10}", str(p + 1)]
                   for p in range(12)])
    assert sorted(r.kind for r in py_detect_boilerplate(pages)) == ["footer", "header", "page_number"]
    without = [fields(r) for r in py_detect_boilerplate(pages, skip_near_dup=True)]
    assert sorted(f[4] for f in without) == ["header", "page_number"]
    assert [fields(r) for r in py_detect_boilerplate(pages, near_dup_threshold=threshold, num_perm=4096)] == without
    with pytest.raises(ValueError, match="^window size must be non-zero$"):
        py_detect_boilerplate(text, near_dup_threshold=threshold, shingle_size=0)
    with pytest.raises(MemoryError):
        py_detect_boilerplate(text, near_dup_threshold=threshold, num_perm=1 << 62)


def test_shingle_size_zero_fails_only_when_a_line_is_signed():
    with pytest.raises(ValueError, match="^window size must be non-zero$"):
        py_detect_boilerplate(changing_footer_doc(3), shingle_size=0)
    with pytest.raises(ValueError, match="^window size must be non-zero$"):
        py_detect_boilerplate("\n\n\nword", shingle_size=0, drop_empty=False, min_rate=2)
    # Nothing to sign: the stage is skipped, has fewer lines than
    # min_occurrences, or only empty keys (which are never signed).
    assert py_detect_boilerplate(changing_footer_doc(3), shingle_size=0, skip_near_dup=True) == []
    assert py_detect_boilerplate("two\nlines", shingle_size=0) == []
    assert py_detect_boilerplate("\n\n\n\n", shingle_size=0, drop_empty=False, min_rate=2) == []


@pytest.mark.parametrize("num_perm", [1 << 40, 1 << 62, MASK])
def test_a_num_perm_too_large_for_memory_is_refused_at_once(num_perm):
    with pytest.raises(MemoryError):
        py_detect_boilerplate(changing_footer_doc(3), num_perm=num_perm)


def test_threads_detect_side_by_side():
    # Detections run without the interpreter lock and sign on per-thread
    # scratch space: threads working at once get what one thread gets.
    docs = [changing_footer_doc(pages) for pages in (3, 5, 8, 12)]
    want = [[fields(r) for r in py_detect_boilerplate(d)] for d in docs]
    got = [None] * 8

    def work(k):
        order = list(range(k % 4, 4)) + list(range(k % 4))
        got[k] = {i: [fields(r) for r in py_detect_boilerplate(docs[i])] for i in order * 3}

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(g == dict(enumerate(want)) for g in got)


# ------------------------------------------------------------------ arguments

def test_empty_and_blank_texts():
    assert py_detect_boilerplate("") == []
    assert py_detect_boilerplate(text="\n\n\f\n") == []


@pytest.mark.parametrize("kw,error,message", [
    (dict(skip_near_dup=1), TypeError, None),
    (dict(drop_empty=None), TypeError, None),
    (dict(lines_per_page=-1), OverflowError, "out of range integral type conversion attempted"),
    (dict(min_occurrences=1 << 32), OverflowError, "out of range integral type conversion attempted"),
    (dict(num_perm=-1), OverflowError, None),
    (dict(shingle_size=1 << 64), OverflowError, None),
    (dict(shingle_size=4.0), TypeError, None),
    (dict(min_rate="0.5"), TypeError, None),
    (dict(text=b"bytes"), TypeError, None),
])
def test_argument_conversion_errors(kw, error, message):
    kw = {"text": "some text", **kw}
    with pytest.raises(error) as err:
        py_detect_boilerplate(**kw)
    if message:
        assert str(err.value) == message
    name = next(k for k in kw if k != "text") if len(kw) > 1 else "text"
    assert err.value.__notes__ == [f"while processing '{name}'"]


@pytest.mark.parametrize("args,kw", [((), {}), (("text", 50), {}), (("text",), {"lines_per_pages": 50}),
                                     (("text",), {"text": "again"})])
def test_argument_parsing_errors(args, kw):
    with pytest.raises(TypeError):
        py_detect_boilerplate(*args, **kw)


def test_float_arguments_take_anything_float_accepts():
    class Half:
        def __float__(self):
            return 0.5

    text = changing_footer_doc(4)
    assert [fields(r) for r in py_detect_boilerplate(text, min_rate=Half(), zone_dominance=1)] == \
        [fields(r) for r in py_detect_boilerplate(text)]


# ------------------------------------------------------------------ BoilerplateRun

def test_new_run_is_empty():
    r = BoilerplateRun()
    assert fields(r) == ([], "", 0, 0, "unknown", None)
    assert r.__getstate__() == bytes([0, 0, 0, 0, 4, 0])
    assert repr(r) == 'BoilerplateRun(kind="unknown", occurrences=0, canonical="")'
    with pytest.raises(TypeError):
        BoilerplateRun(1)
    with pytest.raises(AttributeError):
        r.kind = "header"


def test_state_layout_and_repr_quoting():
    text = "T\u00eate \"x\"\n".encode()
    state = varint(2) + varint(3) + varint(300) + varint(len(text)) + text + varint(2) + varint(MASK) + varint(1) \
        + b"\x01" + varint(6) + b"german"
    r = BoilerplateRun()
    assert r.__setstate__(state + b"trailing bytes are ignored") is None
    assert fields(r) == ([3, 300], "T\u00eate \"x\"\n", 2, MASK, "caption", "german")
    assert r.__getstate__() == state
    assert repr(r) == 'BoilerplateRun(kind="caption", occurrences=2, canonical="T\u00eate \\"x\\"\\n")'


def test_pickle_round_trips_real_runs():
    body = Body()
    pages = [[f"Chapter {p}: Results of the annual survey of members", str(p + 1)] + body(3) + ["Figure 2: Plan"] + body(3) + ["Footer of the book"]
             for p in range(6)]
    runs = py_detect_boilerplate(paged(pages))
    assert sorted(r.kind for r in runs) == ["caption", "footer", "header", "page_number"]
    for run in runs:
        for proto in range(2, pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(run, protocol=proto))
            assert type(back) is BoilerplateRun
            assert fields(back) == fields(run)
        assert fields(copy.deepcopy(run)) == fields(run)


def test_setstate_errors_leave_the_run_unchanged():
    (r,) = py_detect_boilerplate(changing_footer_doc(4))
    before = fields(r)
    good = r.__getstate__()
    assert good.endswith(b"\x03\x00")  # kind footer, no language
    cases = [
        (b"", "Hit the end of buffer, expected more data"),
        (good[:-1], "Hit the end of buffer, expected more data"),
        (good[:-2] + b"\x05\x00", None),  # no kind 5
        (good[:-1] + b"\x02", "Found an Option discriminant that wasn't 0 or 1"),
        (varint(0) + varint(2) + b"\xff\xfe" + varint(0) * 3 + b"\x00", "Tried to parse invalid utf-8"),
        (varint(0) * 3 + b"\xff" * 9 + b"\x02", "Found a varint that didn't terminate"),
    ]
    for state, message in cases:
        with pytest.raises(ValueError) as err:
            r.__setstate__(state)
        if message:
            assert str(err.value).startswith(message)
        assert fields(r) == before
    for bad in (bytearray(good), None):
        with pytest.raises(TypeError) as err:
            r.__setstate__(bad)
        assert err.value.__notes__ == ["while processing 'state'"]


# ------------------------------------------------------------------ real documents

def test_licence_with_form_feeds_gets_headers_and_page_numbers_on_its_own_pages():
    # LGPL-2.1 has nine form feeds. Each of its pages gets a running header and
    # its number as the last line: pages of 40 to 60 lines, so the numbers sit at
    # the ends of pages only when the form feeds page the text.
    with open("/usr/share/common-licenses/LGPL-2.1", encoding="utf-8") as f:
        pages = f.read().split("\f")
    assert len(pages) == 10
    text = "\f".join(f"GNU Lesser General Public License, version 2.1\n{page.rstrip()}\n{n + 1}"
                     for n, page in enumerate(pages))
    lines = text.splitlines()
    runs = py_detect_boilerplate(text)
    (header,) = of_kind(runs, "header")
    assert header.canonical_text == "gnu lesser general public license, version 2.1"
    assert [lines[i] for i in header.line_indices] == ["GNU Lesser General Public License, version 2.1"] * 10
    (numbers,) = of_kind(runs, "page_number")
    assert numbers.fingerprint == fingerprint("page-numbers/bottom/arabic/10")
    assert [lines[i] for i in numbers.line_indices] == [str(n) for n in range(1, 11)]


def render_manual(name, section):
    """A manual page laid out for print by groff: pages of 66 lines with a running
    header, and a footer that carries the page number."""
    path = f"/usr/share/man/man{section}/{name}.{section}.gz"
    if shutil.which("groff") is None or not os.path.isfile(path):
        pytest.skip("groff and the manual pages are installed by scripts/bootstrap")
    with gzip.open(path, "rb") as f:
        source = f.read()
    out = subprocess.run(["groff", "-man", "-Tascii", "-rcR=0", "-P-cbou"], input=source, capture_output=True,
                         check=True, env={**os.environ, "LC_ALL": "C"})
    return out.stdout.decode("ascii", errors="replace")


def test_paged_manual_running_header_and_footer():
    text = render_manual("open", 2)
    lines = text.splitlines()
    pages = (len(lines) + 65) // 66
    assert pages >= 10
    # groff pads the top and the bottom of a page with blank lines: the zones
    # must reach past them.
    runs = py_detect_boilerplate(text, lines_per_page=66, header_zone_lines=6, footer_zone_lines=6)
    (header,) = of_kind(runs, "header")
    (footer,) = of_kind(runs, "footer")
    # The header repeats exactly on every page from the second on; whether the
    # first page carries it (and the full footer) depends on the groff version,
    # so the pages that do are read from the rendered text itself.
    def pages_with(zone, looks_right):
        return [p for p in range(pages) if any(looks_right(line) for line in zone(lines[p * 66:(p + 1) * 66]))]

    header_line = lines[66:72][[bool(line.strip()) for line in lines[66:72]].index(True)]
    header_pages = pages_with(lambda page: page[:6], lambda line: line == header_line)
    assert header_pages[-(pages - 1):] == list(range(1, pages))
    assert header.occurrences == len(header_pages)
    assert len({lines[i] for i in header.line_indices}) == 1
    assert header.canonical_text == " ".join(header_line.split()).lower()
    # The footer changes its page number from page to page: a near-duplicate run.
    footer_words = lines[66 + 66 - 6:66 + 66]
    footer_words = next(line for line in footer_words if line.strip()).split()[:-1]
    footer_pages = pages_with(lambda page: page[-6:], lambda line: line.split()[:-1] == footer_words)
    assert footer_pages[-(pages - 1):] == list(range(1, pages))
    assert footer.occurrences == len(footer_pages)
    assert [lines[i].split()[-1] for i in footer.line_indices] == [str(p + 1) for p in footer_pages]
    assert footer.fingerprint == fingerprint(footer.canonical_text)
