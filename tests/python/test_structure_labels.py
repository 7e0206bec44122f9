"""py_decode_line_labels, py_label_lines and HeadingCandidate: the decoder's
options and errors, its post-decode rules on small documents, the enumerator
lexicon arguments, heading candidates and their depths, and whole real
documents (the US Constitution from miscfiles, the installation guide in six
languages from installation-guide-amd64)."""

import gzip
import math
import os
import re

import numpy as np
import pytest

from vesk_nlp_core.segmentation import py_detect_boilerplate
from vesk_nlp_core.structure import (
    HeadingCandidate, py_decode_line_labels, py_label_lines, py_score_heading_features,
)

LABELS = ["blank", "heading", "body", "list_item", "table_row", "metadata", "boilerplate"]
NO_RULES = {"post_decode": {"enable": False}}


def transitions(value=0.0, **cells):
    """A 7x7 matrix of `value`, with cells given as prev_cur=cost ('body_heading=5')."""
    rows = [[value] * 7 for _ in range(7)]
    for cell, cost in cells.items():
        prev, cur = cell.split("__")
        rows[LABELS.index(prev)][LABELS.index(cur)] = cost
    return rows


def test_empty_and_headingless_texts():
    assert py_label_lines("") == {"labels": [], "features": [], "candidates": []}
    assert list(py_label_lines("")) == ["labels", "features", "candidates"]
    assert py_decode_line_labels("") == []
    text = "All of this is plain prose, which ends in a full stop.\nAnd so does this line, which goes on.\n"
    r = py_label_lines(text)
    assert r["labels"] == ["body", "body"]
    assert len(r["features"]) == 2 and r["candidates"] == []


def test_default_labels_of_a_small_document():
    # Blank lines between them: every transition to and from blank is free, so
    # each line takes its cheapest label.
    prose = "The clerk wrote down a long line of prose that ends in a full stop."
    text = f"DEFINITIONS\n\n- an item, then more.\n\nName: Value\n\na | b | c\n\n{prose}\n"
    r = py_label_lines(text)
    assert r["labels"] == ["heading", "blank", "list_item", "blank", "metadata", "blank", "table_row", "blank", "body"]
    assert r["labels"] == py_decode_line_labels(text)
    assert [c.line_index for c in r["candidates"]] == [0]
    assert len(r["features"]) == len(r["labels"])


def test_cheapest_emission_per_line_without_transitions():
    # With every transition free each line takes its cheapest label; ties go
    # to the lower label ('Title words' costs 0.6 as heading and as body).
    text = "Title words\nTerm: value\n- item\nplain words here.\n|a|b|\n"
    labels = py_decode_line_labels(text, decoder={"transitions": transitions(), **NO_RULES})
    assert labels == ["heading", "metadata", "list_item", "body", "table_row"]


def test_blank_lines():
    text = "First line of prose.\n\nSecond line of prose.\n"
    assert py_decode_line_labels(text) == ["body", "blank", "body"]
    # Not forced, a blank line costs 1 for the five text labels and 0 for blank:
    # still blank, unless the transitions make blank dear.
    assert py_decode_line_labels(text, decoder={"force_blank_label": False}) == ["body", "blank", "body"]
    dear_blank = transitions(**{f"{label}__blank": 5.0 for label in LABELS})
    r = py_label_lines(text, decoder={"force_blank_label": False, "transitions": dear_blank, **NO_RULES})
    # Heading, body, list_item, table_row and metadata tie on the blank line: heading, the lowest.
    assert r["labels"] == ["body", "heading", "body"]
    (candidate,) = r["candidates"]
    assert (candidate.line_index, candidate.numeric_depth, candidate.enumerator_kind) == (1, 0, None)
    assert r["features"][1].is_blank == 1


def test_nan_transition_never_wins():
    text = "Plain Words\nMore Words\n"
    free = transitions()
    assert py_decode_line_labels(text, decoder={"transitions": free, **NO_RULES}) == ["heading", "heading"]
    blocked = transitions(heading__heading=math.nan)
    assert py_decode_line_labels(text, decoder={"transitions": blocked, **NO_RULES}) == ["heading", "body"]


HEADING_AND_CONTINUATION = (
    "Article 1\nSecond line of the title\nThird line of the title\nFourth line of the title\n"
    "Fifth line of the title\n\nBody text goes here and ends with a period.\n"
)


@pytest.mark.parametrize("limit, continued", [(3, True), (1, True), (255, True), (0, False)])
def test_heading_continuation(limit, continued):
    decoder = {"post_decode": {"max_continuation_lines": limit}}
    labels = py_decode_line_labels(HEADING_AND_CONTINUATION, decoder=decoder)
    assert py_decode_line_labels(HEADING_AND_CONTINUATION, decoder=NO_RULES)[:5] == ["heading"] + ["body"] * 4
    assert labels[:5] == ["heading"] + (["heading"] if continued else ["body"]) * 4
    assert labels[5:] == ["blank", "body"]


def run_document(lines):
    return "Some prose before it ends.\n\n" + "\n".join(lines) + "\n\nSome prose after it ends.\n"


# Heading costs three times as much here, so that the decoder labels the block body first.
DEAR_HEADINGS = {"emissions": {"heading_emit_scale": 3.0}}


@pytest.mark.parametrize("block, rules, promoted", [
    (["FIRST PART", "SECOND PART"], {}, True),
    (["First Part", "Second Part"], {}, False),                          # no all-caps line
    (["First Part", "Second Part"], {"require_caps_in_run": False}, True),
    (["First Part", "SECOND PART"], {}, True),
    (["ONE", "TWO", "THREE"], {}, True),
    (["ONE", "TWO", "THREE", "FOUR"], {}, False),                        # longer than max_run_lines 3
    (["ONE", "TWO", "THREE", "FOUR"], {"max_run_lines": 4}, True),
    (["ONE", "TWO."], {}, False),                                       # a line with a final period
    (["ONE", "TWO"], {"enable": False}, False),
])
def test_capitalised_runs(block, rules, promoted):
    text = run_document(block)
    labels = py_decode_line_labels(text, decoder={**DEAR_HEADINGS, "post_decode": rules})
    assert py_decode_line_labels(text, decoder={**DEAR_HEADINGS, **NO_RULES})[2:-2] == ["body"] * len(block)
    assert labels[2:-2] == ["heading" if promoted else "body"] * len(block)
    assert labels[:2] == labels[-2:][::-1] == ["body", "blank"]


def test_table_of_contents_pairs():
    text = "1.\nintroduction and overview\n2.\nthe second part\n"
    # list_item -> body made free, so that the decoder labels each title line
    # body; the numbered lines come out list_item and body.
    decoder = {"transitions": [[0, 0, 0, 0, 0, 0, 0], [0, 1, 0, 0, 5, 1, 5], [0, 1, 0, 1, 1, 1, 5],
                               [0, 1, 0, 0, 1, 5, 5], [0, 5, 1, 1, 0, 5, 5], [0, 1, 1, 5, 5, 0, 1],
                               [0, 5, 0, 5, 5, 1, 0]]}
    without = py_decode_line_labels(text, decoder={**decoder, "post_decode": {"toc_pair_recognition": False}})
    assert without == ["list_item", "body", "body", "body"]
    assert py_decode_line_labels(text, decoder=decoder) == ["list_item"] * 4


# (decoder options, exception, message)
DECODER_ERRORS = [
    ({"transitions": [[0] * 7] * 3}, ValueError, "transitions must be 7x7 (got 3x?)"),
    ({"transitions": [[0] * 7] * 6 + [[0] * 6]}, ValueError, "transitions must be 7x7 (got 7x?)"),
    ({"transitions": [[0] * 7] * 8}, ValueError, "transitions must be 7x7 (got 8x?)"),
    ({"transitions": []}, ValueError, "transitions must be 7x7 (got 0x?)"),
    ({"transitions": [[0] * 7] * 6 + ["0000000"]}, TypeError, "Can't extract `str` to `Vec`"),
    ({"transitions": [[0] * 6 + ["x"]] * 7}, TypeError, "must be real number, not str"),
    ({"emissions": [1.0]}, TypeError, "'list' object is not an instance of 'dict'"),
    ({"emissions": {"body_baseline": None}}, TypeError, "must be real number, not NoneType"),
    ({"post_decode": None}, TypeError, "'None' is not an instance of 'dict'"),
    ({"post_decode": {"enable": 1}}, TypeError, "'int' object is not an instance of 'bool'"),
    ({"post_decode": {"max_run_lines": 300}}, OverflowError, "out of range integral type conversion attempted"),
    ({"post_decode": {"max_continuation_lines": -1}}, OverflowError,
     "out of range integral type conversion attempted"),
    ({"force_blank_label": 1}, TypeError, "'int' object is not an instance of 'bool'"),
    ({"force_boilerplate_label": "yes"}, TypeError, "'str' object is not an instance of 'bool'"),
    # Reading order: force_blank_label, force_boilerplate_label, emissions, transitions, post_decode.
    ({"post_decode": [], "transitions": [], "force_blank_label": 0}, TypeError,
     "'int' object is not an instance of 'bool'"),
    ({"post_decode": [], "transitions": []}, ValueError, "transitions must be 7x7 (got 0x?)"),
    ({"transitions": [], "emissions": []}, TypeError, "'list' object is not an instance of 'dict'"),
    ({"post_decode": {"toc_pair_recognition": 0, "max_continuation_lines": 256}}, OverflowError,
     "out of range integral type conversion attempted"),
]


@pytest.mark.parametrize("decoder, exc, message", DECODER_ERRORS)
@pytest.mark.parametrize("fn", [py_decode_line_labels, py_label_lines])
def test_decoder_errors(fn, decoder, exc, message):
    with pytest.raises(exc) as info:
        fn("Title\n", decoder=decoder)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


def test_numpy_bools_and_unknown_keys_are_accepted():
    np = pytest.importorskip("numpy")
    text = "First line of prose.\n\nSecond line of prose.\n"
    assert py_decode_line_labels(text, decoder={"force_blank_label": np.bool_(False), "unknown": [],
                                                "post_decode": {"unknown": 1}}) == ["body", "blank", "body"]


# ---------------------------------------------------------------- arguments

ENUM_NAMES = "english_legal_us, french_legal, german_legal, spanish_legal, italian_legal, portuguese_legal, markdown_atx"


@pytest.mark.parametrize("fn", [py_score_heading_features, py_decode_line_labels, py_label_lines])
def test_enumerator_lexicon_arguments(fn):
    with pytest.raises(ValueError) as info:
        fn("x", enum_lexicon="none")
    assert str(info.value) == f'unknown enum_lexicon "none"; valid: {ENUM_NAMES}'
    with pytest.raises(ValueError) as info:
        fn("x", custom_enum_lexicon=[("Art", "Section")])
    assert str(info.value) == 'unknown enum kind "Section"'
    with pytest.raises(ValueError) as info:
        fn("x", custom_enum_lexicon=[("Art", "section_word"), ("b", 'bul"let')])
    assert str(info.value) == 'unknown enum kind "bul\\"let"'
    with pytest.raises(ValueError) as info:
        fn("x", custom_enum_lexicon=[])
    assert str(info.value) == "CustomLexicon requires at least one entry"
    # A custom list makes the name irrelevant, even an unknown one.
    fn("x", enum_lexicon="bogus", custom_enum_lexicon=[("Art", "section_word")])


def test_enumerator_lexicon_choice():
    text = "Art 5 Scope\nKapitel 2 Inhalt\n## Title\n"
    default = py_score_heading_features(text)
    assert [f.has_enumerator for f in default] == [0, 0, 0]
    assert [f.has_enumerator for f in py_score_heading_features(text, enum_lexicon="german_legal")] == [0, 1, 0]
    assert [f.has_enumerator for f in py_score_heading_features(text, enum_lexicon="markdown_atx")] == [0, 0, 1]
    custom = py_label_lines("Art 5 Scope\n", enum_lexicon="bogus", custom_enum_lexicon=[("Art", "section_word")])
    assert custom["features"][0].has_enumerator == 1
    assert custom["candidates"][0].enumerator_kind == "section_word"


@pytest.mark.parametrize("call, name", [
    (lambda: py_label_lines(b"x"), "text"),
    (lambda: py_label_lines("x", enum_lexicon=b"english_legal_us"), "enum_lexicon"),
    (lambda: py_label_lines("x", custom_enum_lexicon="Art"), "custom_enum_lexicon"),
    (lambda: py_label_lines("x", custom_enum_lexicon=[("Art", 9)]), "custom_enum_lexicon"),
    (lambda: py_label_lines("x", scoring=[]), "scoring"),
    (lambda: py_decode_line_labels("x", decoder="x"), "decoder"),
])
def test_argument_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as info:
        call()
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_errors_come_in_reading_order():
    # Arguments, then the scoring options, then the decoder options, then the enumerator lexicon.
    with pytest.raises(TypeError) as info:
        py_label_lines("x", enum_lexicon="bogus", scoring={"heading_lexicon": "bogus"}, decoder=[])
    assert info.value.__notes__ == ["while processing 'decoder'"]
    with pytest.raises(ValueError, match="^unknown heading_lexicon"):
        py_label_lines("x", enum_lexicon="bogus", scoring={"heading_lexicon": "bogus"}, decoder={"transitions": []})
    with pytest.raises(ValueError, match="^transitions must be"):
        py_label_lines("x", enum_lexicon="bogus", decoder={"transitions": []})
    with pytest.raises(ValueError, match="^unknown enum_lexicon"):
        py_label_lines("x", enum_lexicon="bogus")


def test_scoring_options_reach_the_labels():
    text = "Some words\n"
    assert py_decode_line_labels(text, scoring={"weights": {"short_line": -1.0}}) == ["body"]
    assert py_decode_line_labels(text) == ["heading"]


# ---------------------------------------------------------------- candidates


def test_candidates_and_depths():
    text = ("# Overview\n\nArticle IV\n\nIV. RESULTS\n\n(b) Terms of use\n\n1.2.3 Scope of work\n\n"
            "Chapter 7 Intro\n\nconclusion\n\nSome prose that follows, with a period.\n")
    r = py_label_lines(text, enum_lexicon="english_legal_us")
    got = [(c.line_index, c.hierarchy_level, c.numeric_depth, c.atx_depth, c.enumerator_kind, c.picked_depth())
           for c in r["candidates"]]
    assert got == [
        (0, 0, 0, 1, None, 1),                     # ATX depth first
        (2, 7, 0, 0, "subpart_word", 7),           # then the hierarchy keyword's depth
        (4, 0, 1, 0, "roman_upper", 7),            # then numeric depth + 6
        (6, 0, 6, 0, "paren_alpha", 12),
        (8, 0, 3, 0, "decimal", 9),
        (10, 3, 0, 0, "chapter_word", 3),
        (12, 0, 0, 0, None, 0),
    ]
    for c in r["candidates"]:
        assert r["labels"][c.line_index] == "heading"
        assert c.score == r["features"][c.line_index].score
    assert [i for i, label in enumerate(r["labels"]) if label == "heading"] == [c.line_index for c in r["candidates"]]


def test_candidate_object():
    (c,) = py_label_lines("\n1.2 SCOPE\n")["candidates"]
    assert repr(c) == 'HeadingCandidate(line=1, score=+0.900, hier=0, numeric=2, atx=0, kind=Some("decimal"))'
    (plain,) = py_label_lines("OVERVIEW")["candidates"]
    assert repr(plain) == "HeadingCandidate(line=0, score=+0.600, hier=0, numeric=0, atx=0, kind=None)"
    assert [type(getattr(c, k)) for k in ("line_index", "hierarchy_level", "numeric_depth", "atx_depth")] == [int] * 4
    assert type(c.score) is float and type(c.picked_depth()) is int
    assert HeadingCandidate.__doc__ is None
    assert HeadingCandidate.__module__ == "vesk_nlp_core._native.structure"
    with pytest.raises(TypeError):
        HeadingCandidate()
    with pytest.raises(AttributeError):
        c.line_index = 3


# ---------------------------------------------------------------- boilerplate

PROSE = [
    "The crew checked every valve before noon, as the rules require.",
    "Rain held off until the survey team had packed its instruments.",
    "Two of the wells were dry; the third gave clear water at forty feet.",
    "A supply truck reached the camp late, its axle bent on the ford.",
    "Maps of the northern ridge were redrawn after the storm had passed.",
    "The cook left for town on Friday and came back with fresh bread.",
]


def paged_handbook():
    """Six pages ended by form feeds: a running header, a chapter heading,
    one line of prose and a page number at the foot of each."""
    pages = ["\n".join(["ACME FIELD HANDBOOK", "", f"Chapter {p} Notes", "", prose, "", str(p)])
             for p, prose in enumerate(PROSE, 1)]
    return "\f".join(pages) + "\n"


def test_boilerplate_lines_in_the_pipeline():
    text = paged_handbook()
    lines = text.splitlines()
    r = py_label_lines(text)
    # The pipeline flags exactly the lines of the runs a default detection finds.
    listed = {i for run in py_detect_boilerplate(text) for i in run.line_indices}
    assert [f.boilerplate for f in r["features"]] == [int(i in listed) for i in range(len(lines))]
    header = [i for i, line in enumerate(lines) if line == "ACME FIELD HANDBOOK"]
    numbers = [i for i, line in enumerate(lines) if line.isdigit()]
    assert len(header) == len(numbers) == 6 and listed == set(header + numbers)
    # A flagged line can only be boilerplate: the all-caps header is no heading.
    assert all(r["labels"][i] == "boilerplate" for i in header + numbers)
    assert [c.line_index for c in r["candidates"]] == [i for i, line in enumerate(lines) if line.startswith("Chapter")]
    # Its score carries the boilerplate weight: the same without that weight, less 0.5.
    free = py_score_heading_features(text, weights={"boilerplate": 0.0})
    for i in header:
        assert free[i].boilerplate == 1 and free[i].score > 0
        assert r["features"][i].score == float(np.float32(free[i].score) - np.float32(0.5))
    # Unforced, the decoder weighs the header against the other labels.
    unforced = py_decode_line_labels(text, decoder={"force_boilerplate_label": False})
    assert {unforced[i] for i in header} == {"boilerplate"}
    # With heading emissions free, heading ties boilerplate on every flagged
    # line and wins ties as the lower label; but a page number then a header
    # cost 0 together as boilerplate, 1 as heading (heading after heading).
    free_heading = {"emissions": {"heading_emit_scale": 0.0}, "force_boilerplate_label": False}
    labels = py_decode_line_labels(text, decoder=free_heading)
    assert [labels[i] for i in header] == ["heading"] + ["boilerplate"] * 5
    assert [labels[i] for i in numbers] == ["boilerplate"] * 5 + ["heading"]


def test_boilerplate_leaves_out_bare_enumerators_of_the_chosen_lexicon():
    # A running line that is nothing but an enumerator is no boilerplate; the
    # boilerplate stage reads the enumerator lexicon the call chose.
    pages = ["\n".join(["ANNEX 4", "", f"Chapter {p} Notes", "", prose, "", str(p)]) for p, prose in enumerate(PROSE, 1)]
    text = "\f".join(pages) + "\n"
    annex = [i for i, line in enumerate(text.splitlines()) if line == "ANNEX 4"]
    default = py_label_lines(text)["features"]
    assert [default[i].boilerplate for i in annex] == [1] * 6
    custom = py_label_lines(text, enum_lexicon="bogus", custom_enum_lexicon=[("Annex", "section_word")])["features"]
    assert [(custom[i].boilerplate, custom[i].has_enumerator) for i in annex] == [(0, 1)] * 6


# ---------------------------------------------------------------- real documents

CONSTITUTION = "/usr/share/state/us-constitution.gz"
GUIDE = "/usr/share/doc/installation-guide-amd64/{0}/install.{0}.txt.gz"


def read_gz(path):
    if not os.path.exists(path):
        pytest.skip(f"{path} is not installed (scripts/bootstrap installs it)")
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return f.read()


def test_constitution():
    text = read_gz(CONSTITUTION)
    lines = text.splitlines()
    r = py_label_lines(text)
    assert len(r["labels"]) == len(r["features"]) == len(lines)
    candidates = {c.line_index: c for c in r["candidates"]}
    articles = [i for i, line in enumerate(lines) if re.fullmatch(r"Article [IVX]+", line)]
    sections = [i for i, line in enumerate(lines) if re.fullmatch(r"Section \d+", line)]
    amendments = [i for i, line in enumerate(lines) if re.fullmatch(r"Amendment [IVX]+", line)]
    assert (len(articles), len(amendments)) == (7, 27) and sections
    # 'Article' and 'Section' are hierarchy keywords of depth 7 and enumerator keywords.
    for i in articles + sections:
        c = candidates[i]
        kind = "subpart_word" if i in articles else "section_word"
        assert (c.hierarchy_level, c.numeric_depth, c.enumerator_kind, c.picked_depth()) == (7, 0, kind, 7), lines[i]
        assert c.score == 1.0
    # 'Amendment' is neither: short lines between blank lines, without a depth.
    for i in amendments:
        c = candidates[i]
        assert (c.hierarchy_level, c.enumerator_kind, c.picked_depth()) == (0, None, 0), lines[i]
    # Long lines of prose are body, and so is the sentence that opens with 'Sections'.
    for i, line in enumerate(lines):
        if len(line) > 60 and line.endswith((".", ",")):
            assert r["labels"][i] == "body", line
    (sections_sentence,) = [i for i, line in enumerate(lines) if line.startswith("Sections 1 and 2")]
    assert r["labels"][sections_sentence] == "body"
    assert r["features"][sections_sentence].hierarchy_keyword == 0


# (language, chapter keyword, lexicon, hierarchy depth of the keyword, enumerator kind)
GUIDE_CHAPTERS = [
    ("en", "Chapter", "english_legal_us", 3, None),         # 'Chapter\xa01.\xa0': no space after the keyword
    ("fr", "Chapitre", "french_legal", 3, None),
    ("de", "Kapitel", "german_legal", 5, "chapter_word"),
    ("es", "Cap\u00edtulo", "spanish_legal", 3, "chapter_word"),
    ("pt", "Cap\u00edtulo", "portuguese_legal", 3, "chapter_word"),
]


@pytest.mark.parametrize("language, keyword, lexicon, depth, kind", GUIDE_CHAPTERS)
def test_installation_guide_chapters(language, keyword, lexicon, depth, kind):
    text = read_gz(GUIDE.format(language))
    lines = text.splitlines()
    r = py_label_lines(text, enum_lexicon=lexicon, scoring={"hierarchy_lexicon": lexicon})
    assert len(r["labels"]) == len(lines)
    chapters = [i for i, line in enumerate(lines) if re.match(keyword + r"[ \xa0]\d+\.[ \xa0]\w", line)]
    assert len(chapters) == 8
    candidates = {c.line_index: c for c in r["candidates"]}
    for i in chapters:
        c = candidates[i]
        assert (c.hierarchy_level, c.enumerator_kind, c.numeric_depth, c.picked_depth()) == (depth, kind, 0, depth)
    # With another language's lexicon the keyword means nothing.
    other = py_label_lines(text, scoring={"hierarchy_lexicon": "italian_legal"})
    assert all(other["features"][i].hierarchy_depth == 0 for i in chapters)


def test_installation_guide_italian_chapters():
    text = read_gz(GUIDE.format("it"))
    lines = text.splitlines()
    chapters = [i for i, line in enumerate(lines) if re.match(r"Capitolo\xa0\d+\.\xa0\w", line)]
    assert len(chapters) == 8
    # The Italian hierarchy lexicon knows 'Capo', not 'Capitolo'.
    builtin = py_label_lines(text, scoring={"hierarchy_lexicon": "italian_legal"})
    assert all(builtin["features"][i].hierarchy_depth == 0 for i in chapters)
    r = py_label_lines(text, scoring={"custom_hierarchy_lexicon": [("Capitolo", 1), ("Appendice", 1)]})
    candidates = {c.line_index: c for c in r["candidates"]}
    for i in chapters:
        assert (candidates[i].hierarchy_level, candidates[i].picked_depth()) == (1, 1), lines[i]


def test_threads_share_the_lexicons():
    # The calls run without the interpreter lock and share the built-in
    # automata: from several threads at once they give what they give alone.
    from concurrent.futures import ThreadPoolExecutor

    text = read_gz(GUIDE.format("de"))
    options = [("german_legal", "german_legal"), ("english_legal_us", "english_academic"),
               ("markdown_atx", "french_legal")] * 4

    def run(choice):
        enum_lexicon, heading_lexicon = choice
        r = py_label_lines(text, enum_lexicon=enum_lexicon,
                           scoring={"heading_lexicon": heading_lexicon, "hierarchy_lexicon": "german_legal"})
        return r["labels"], [repr(c) for c in r["candidates"]]

    alone = [run(choice) for choice in options]
    with ThreadPoolExecutor(max_workers=6) as pool:
        assert list(pool.map(run, options)) == alone
