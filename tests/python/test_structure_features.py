"""py_score_heading_features, HeadingFeatureVector and py_citation_density:
every feature, the single-precision score and its term order, the scoring
options with their strict and lenient conversions, and their error texts."""

import math

import numpy as np
import pytest

from vesk_nlp_core.structure import HeadingFeatureVector, py_citation_density, py_score_heading_features

FIELDS = [
    "short_line", "blank_before", "blank_after", "indent_le_4", "case_allcaps", "case_titlecase", "case_initcap",
    "no_terminal_period", "colon_suffix", "inline_colon", "has_enumerator", "hierarchy_keyword", "lexical_heading",
    "table_row_shape", "column_gap_only", "definition_shape", "form_field_shape", "citation_density", "boilerplate",
    "long_prose", "score", "is_blank", "hierarchy_depth", "atx_depth",
]
# The weights in the order the score adds them: the first thirteen make the
# positive part, the other seven the negative part.
WEIGHTS = {
    "short_line": 0.1, "blank_before": 0.1, "blank_after": 0.05, "indent_le_4": 0.05, "case_allcaps": 0.2,
    "case_titlecase": 0.15, "case_initcap": 0.05, "no_terminal_period": 0.1, "colon_suffix": 0.1,
    "inline_colon": -0.3, "has_enumerator": 0.3, "hierarchy_keyword": 0.3, "lexical_heading": 0.25,
    "table_row_shape": -0.5, "column_gap_only": -0.1, "definition_shape": -0.3, "form_field_shape": -0.3,
    "citation_density": -0.3, "boilerplate": -0.5, "long_prose": -0.3,
}
NO_WEIGHTS = dict.fromkeys(WEIGHTS, 0.0)


def features(line, **scoring):
    """The vector of a one-line document (blank before and after it)."""
    (f,) = py_score_heading_features(line, **scoring)
    return f


def expected_score(f, weights):
    """The score by its definition, in float32, term by term, under weights chosen by a test."""
    def term(name):
        if name == "citation_density":
            value = f.citation_density
        elif name in ("colon_suffix", "has_enumerator"):  # these two count on short lines only
            value = getattr(f, name) and f.short_line
        else:
            value = getattr(f, name)
        return np.float32(weights[name]) * np.float32(value)

    names = list(WEIGHTS)
    p = term(names[0])
    for name in names[1:13]:
        p = p + term(name)
    n = term(names[13])
    for name in names[14:]:
        n = n + term(name)
    s = np.fmin(p, np.float32(1)) + np.fmax(n, np.float32(-1))
    assert s.dtype == np.float32
    return float(min(max(s, np.float32(-1)), np.float32(1)))


def part(*terms):
    """Weights of the features a line has, added left to right in float32."""
    total = np.float32(0)
    for t in terms:
        total = total + np.float32(t)
    return total


def cited(count, tokens):
    """The citation term: its weight times the share of citation tokens."""
    return np.float32(WEIGHTS["citation_density"]) * (np.float32(count) / np.float32(tokens))


def combined(positive, negative=()):
    """A score worked out by hand: each part's features listed in the order
    the score adds them, the positive part capped at 1, the negative at -1."""
    s = np.fmin(part(*positive), np.float32(1)) + np.fmax(part(*negative), np.float32(-1))
    return float(min(max(s, np.float32(-1)), np.float32(1)))


# (line, scoring options, expected fields). One-line documents, so the line
# has a blank line before and after it.
FEATURES = [
    # Markdown ATX headings: 1 to 6 '#', a space or TAB, then text.
    ("# Title", {}, {"atx_depth": 1, "hierarchy_depth": 0}),
    ("###### Six", {}, {"atx_depth": 6}),
    ("#\tTabbed", {}, {"atx_depth": 1}),
    ("####### x", {}, {"atx_depth": 0}),
    ("#x", {}, {"atx_depth": 0}),
    ("#", {}, {"atx_depth": 0}),
    ("#  \u200b", {}, {"atx_depth": 1}),  # U+200B is not White_Space
    ("## Title", {"hierarchy_lexicon": "markdown_atx"}, {"atx_depth": 2, "hierarchy_depth": 2, "hierarchy_keyword": 1}),
    ("Section 5", {"hierarchy_lexicon": "markdown_atx"}, {"hierarchy_depth": 0, "hierarchy_keyword": 0}),
    # Hierarchy keywords at the start of the stripped line, then a boundary.
    ("Section 5", {}, {"hierarchy_depth": 7, "hierarchy_keyword": 1, "has_enumerator": 1}),
    ("SECTION 5", {}, {"hierarchy_depth": 7}),
    ("\u00a7 5", {}, {"hierarchy_depth": 7}),
    ("\u00a75", {}, {"hierarchy_depth": 0}),
    ("Sectional", {}, {"hierarchy_depth": 0}),
    ("Subsection (a)", {}, {"hierarchy_depth": 8}),
    ("  Chapter", {}, {"hierarchy_depth": 3}),
    ("Chapter\u00a01.\u00a0Welcome", {}, {"hierarchy_depth": 3, "has_enumerator": 0}),
    ("Section 5", {"hierarchy_lexicon": "none"}, {"hierarchy_depth": 0, "hierarchy_keyword": 0}),
    ("T\u00cdTULO PRIMERO", {"hierarchy_lexicon": "spanish_legal"}, {"hierarchy_depth": 2}),
    ("ABSCHNITT 2", {"hierarchy_lexicon": "german_legal"}, {"hierarchy_depth": 4}),
    ("ARTICLE 5", {"custom_hierarchy_lexicon": [("article", 2)]}, {"hierarchy_depth": 2}),
    ("Article, 3", {"custom_hierarchy_lexicon": [("article", 2)]}, {"hierarchy_depth": 2}),
    ("Articles", {"custom_hierarchy_lexicon": [("article", 2)]}, {"hierarchy_depth": 0}),
    ("See article 5", {"custom_hierarchy_lexicon": [("article", 2)]}, {"hierarchy_depth": 0}),
    ("PART 1", {"custom_hierarchy_lexicon": [("part", 2), ("Part", 5)]}, {"hierarchy_depth": 2}),
    # Heading phrases: the normalised line as a whole.
    ("Conclusion", {}, {"lexical_heading": 1}),
    ("  FINDINGS   OF\tFACT ", {}, {"lexical_heading": 1}),
    ("Conclusion of the matter", {}, {"lexical_heading": 0}),
    ("Conclusion", {"heading_lexicon": "none"}, {"lexical_heading": 0}),
    ("Related Work", {"heading_lexicon": "english_academic"}, {"lexical_heading": 1}),
    ("Related Work and Context", {"heading_lexicon": "english_academic"}, {"lexical_heading": 0}),
    ("Methods", {"heading_lexicon": "english_academic"}, {"lexical_heading": 1}),
    ("API", {"heading_lexicon": "english_software"}, {"lexical_heading": 1}),
    ("APIs", {"heading_lexicon": "english_software"}, {"lexical_heading": 0}),
    ("R\u00c9SUM\u00c9", {"heading_lexicon": "french_legal"}, {"lexical_heading": 1}),
    ("Quick\u2014Start", {"custom_heading_lexicon": ["quick-start"]}, {"lexical_heading": 1}),
    ("Soft\u00adware", {"custom_heading_lexicon": ["software"]}, {"lexical_heading": 1}),
    # Each character lowered alone: a final capital sigma becomes the medial one.
    ("\u039f\u03a1\u039f\u03a3", {"custom_heading_lexicon": ["\u03bf\u03c1\u03bf\u03c3"]}, {"lexical_heading": 1}),
    ("\u039f\u03a1\u039f\u03a3", {"custom_heading_lexicon": ["\u03bf\u03c1\u03bf\u03c2"]}, {"lexical_heading": 0}),
    # Record flags.
    ("DEFINITIONS", {}, {"case_allcaps": 1, "case_titlecase": 0, "case_initcap": 0}),
    ("Hello World", {}, {"case_allcaps": 0, "case_titlecase": 1, "case_initcap": 0}),
    ("Hello world", {}, {"case_allcaps": 0, "case_titlecase": 0, "case_initcap": 1}),
    ("hello world", {}, {"case_allcaps": 0, "case_titlecase": 0, "case_initcap": 0}),
    ("End.", {}, {"no_terminal_period": 0}),
    ("Why?", {}, {"no_terminal_period": 0}),
    ("Wow!", {}, {"no_terminal_period": 0}),
    ("Note:", {}, {"no_terminal_period": 1, "colon_suffix": 1}),
    ("a | b", {}, {"table_row_shape": 1, "column_gap_only": 0}),
    ("a  b  c", {}, {"table_row_shape": 0, "column_gap_only": 1}),
    ("a  b  | c", {}, {"table_row_shape": 1, "column_gap_only": 0}),
    ("a  b c", {}, {"column_gap_only": 0}),
    ("x" * 60, {}, {"short_line": 1, "long_prose": 0}),
    ("x" * 61, {}, {"short_line": 0}),
    ("x" * 10, {"short_line_chars": 9}, {"short_line": 0}),
    ("x" * 201, {}, {"long_prose": 1}),
    ("x" * 201, {"long_prose_chars": 201}, {"long_prose": 0}),
    ("    Title", {}, {"indent_le_4": 1}),
    ("     Title", {}, {"indent_le_4": 0}),
    ("     Title", {"max_heading_indent": 5}, {"indent_le_4": 1}),
    ("1. Scope", {}, {"has_enumerator": 1}),
    ("Scope", {}, {"has_enumerator": 0}),
    # A label-like first colon: 1 to 40 bytes before it, text after it.
    ("Term: value", {}, {"inline_colon": 1}),
    (": value", {}, {"inline_colon": 0}),
    ("Term:", {}, {"inline_colon": 0}),
    ("a: b: c", {}, {"inline_colon": 1}),
    ("a" * 40 + ": x", {}, {"inline_colon": 1}),
    ("a" * 41 + ": x", {}, {"inline_colon": 0}),
    ("\u00e9" * 20 + ": x", {}, {"inline_colon": 1}),  # 40 bytes
    ("\u00e9" * 21 + ": x", {}, {"inline_colon": 0}),  # 42 bytes
    ("a" * 41 + ": x", {"inline_colon_max_left_chars": 41}, {"inline_colon": 1}),
    ("x" * 50 + " a: b", {}, {"inline_colon": 0}),  # only the first colon counts, and it is too far right
    # A quoted term, then a definition verb in the lowered head of the line.
    ("\u201cAgreement\u201d means this contract.", {}, {"definition_shape": 1}),
    ("Agreement means this contract.", {}, {"definition_shape": 0}),
    ("\u00abContrat\u00bb SIGNIFIE ceci.", {}, {"definition_shape": 1}),
    ("\u2018Day\u2019 refers to a day.", {}, {"definition_shape": 1}),
    ('"Term" means x', {"definition_head_chars": 8}, {"definition_shape": 0}),
    ('"Term" means x', {"definition_head_chars": 13}, {"definition_shape": 1}),
    ('"Term" means x', {"definition_verbs": [" MEANS "]}, {"definition_shape": 0}),
    ('"Term" means x', {"definition_verbs": []}, {"definition_shape": 0}),
    # The head is lowered as one string: a final capital sigma becomes the final sigma.
    ('"\u039f\u03a1\u039f\u03a3 X"', {"definition_verbs": ["\u03c2 "]}, {"definition_shape": 1}),
    ('"\u039f\u03a1\u039f\u03a3X"', {"definition_verbs": ["\u03c2"]}, {"definition_shape": 0}),
    # Form fields: a bracketed placeholder with a letter inside, or a label with a blank fill.
    ("[Name]", {}, {"form_field_shape": 1}),
    ("{Date}", {}, {"form_field_shape": 1}),
    ("<ab>", {}, {"form_field_shape": 1}),
    ("(\u00e9t\u00e9)", {}, {"form_field_shape": 1}),
    ("[12]", {}, {"form_field_shape": 0}),
    ("[a]", {}, {"form_field_shape": 0}),  # fewer than 4 characters
    ("[Name)", {}, {"form_field_shape": 0}),
    ("Signature: ____", {}, {"form_field_shape": 1}),
    ("Date: .. ..", {}, {"form_field_shape": 1}),
    ("Date: ", {}, {"form_field_shape": 0}),
    ("Name: John", {}, {"form_field_shape": 0}),
    ("\u00abName\u00bb", {"form_field_brackets": [("\u00abx", "\u00bby")]}, {"form_field_shape": 1}),
    ("[Name]", {"form_field_brackets": [("<", ">")]}, {"form_field_shape": 0}),
    ("[Name]", {"form_field_brackets": []}, {"form_field_shape": 0}),
]


@pytest.mark.parametrize("line, scoring, want", FEATURES)
def test_feature(line, scoring, want):
    f = features(line, **scoring)
    assert {k: getattr(f, k) for k in want} == want


def test_citation_density():
    cases = [
        ("See 42 U.S.C. \u00a7 1983", 2, 5),
        ("\u00a7 12", 1, 2),
        ("Art. 5 v. pp. U.S.C.x", 3, 5),  # 'U.S.C.x' does not end with a period
        ("a. 1234567. abcdefg. abcdefgh. a.b.c-.", 2, 5),  # 2 to 8 bytes, a letter, only letters, digits and '.'
        ("\u00e9t. \u00a7\u00a7", 1, 2),  # 'ét.' is not ASCII
        ("  \u3000\t", 0, 0),
        ("", 0, 0),
    ]
    for text, cited, tokens in cases:
        want = float(np.float32(cited) / np.float32(tokens)) if tokens else 0.0
        assert py_citation_density(text) == want, text
        if text.strip():
            assert features(text).citation_density == want, text


def test_only_blank_lines():
    for f in py_score_heading_features(" \n\n\t\u00a0\r\n\u2028"):
        assert {k: getattr(f, k) for k in FIELDS} == {k: int(k == "is_blank") for k in FIELDS}


def test_attributes_are_ints_and_floats():
    f = features("# Title")
    for name in FIELDS:
        value = getattr(f, name)
        assert type(value) is (float if name in ("score", "citation_density") else int), name
    with pytest.raises(AttributeError):
        f.score = 1.0
    with pytest.raises(TypeError):
        HeadingFeatureVector()
    assert HeadingFeatureVector.__module__ == "vesk_nlp_core._native.structure"
    assert HeadingFeatureVector.__doc__.startswith("Per-line heading-feature vector.")


def test_score_of_a_capitalised_heading():
    f = features("DEFINITIONS")
    assert f.score == float(
        np.float32(np.float32(np.float32(np.float32(np.float32(0.1) + np.float32(0.1)) + np.float32(0.05))
                              + np.float32(0.05)) + np.float32(0.2)) + np.float32(0.1))
    assert repr(f) == ("HeadingFeatureVector(score=+0.600, short_line=1, allcaps=1, has_enumerator=0, "
                       "hierarchy_keyword=0, table_row=0, boilerplate=0)")
    phrase = features("CONCLUSION")
    assert phrase.lexical_heading == 1
    # The same features as DEFINITIONS, and the heading phrase on top.
    assert phrase.score == combined((0.1, 0.1, 0.05, 0.05, 0.2, 0.1, 0.25)) > f.score


# (line, score under the default weights). Every line is a one-line document,
# so blank_before (0.1) and blank_after (0.05) always count; the terms of each
# part are written in the order the score adds them.
SCORES = [
    # short line, blank before and after, indent, all capitals, no final period
    ("DEFINITIONS", combined((0.1, 0.1, 0.05, 0.05, 0.2, 0.1))),
    # "5." starts with no capital, so neither title case nor one capital; the
    # enumerator and the keyword bring the positive part up to its cap of 1
    ("Section 5. Scope", combined((0.1, 0.1, 0.05, 0.05, 0.1, 0.3, 0.3))),
    # no letter upper, so no case term; a table row
    ("a | b | c", combined((0.1, 0.1, 0.05, 0.05, 0.1), (-0.5,))),
    # one capital; ends with a period; a definition, and "x." is one citation token of three
    ("\u201cTerm\u201d means x.", combined((0.1, 0.1, 0.05, 0.05, 0.05), (-0.3, cited(1, 3)))),
    # one capital, no final period, a label-like colon (a negative weight in
    # the positive part), and a form field
    ("Name: ____", combined((0.1, 0.1, 0.05, 0.05, 0.05, 0.1, -0.3), (-0.3,))),
    # not short, ends with a period, long prose
    ("x" * 250 + ".", combined((0.1, 0.05, 0.05), (-0.3,))),
    # several capitals, not each the start of a word: no case term; 2 citation tokens of 5
    ("See 42 U.S.C. \u00a7 1983", combined((0.1, 0.1, 0.05, 0.05, 0.1), (cited(2, 5),))),
    # one capital, no final period, a colon at the end and an enumerator on a short line
    ("1. Note:", combined((0.1, 0.1, 0.05, 0.05, 0.05, 0.1, 0.1, 0.3))),
    # an indent of 3, all lower case, wide gaps between the words only
    ("   indented text  that  runs  on", combined((0.1, 0.1, 0.05, 0.05, 0.1), (-0.1,))),
]


@pytest.mark.parametrize("line, score", SCORES)
def test_score_under_the_default_weights(line, score):
    f = features(line)
    assert f.score == score
    assert -1.0 <= f.score <= 1.0


def test_score_adds_its_terms_in_order():
    # In float32, (1e8 + 1) - 1e8 is 0, while 1e8 - 1e8 + 1 would be 1.
    weights = dict(NO_WEIGHTS, short_line=1e8, blank_before=1.0, blank_after=-1e8)
    f = features("x", weights=weights)
    assert f.short_line == f.blank_before == f.blank_after == 1
    assert f.score == expected_score(f, weights) == 0.0


def test_colon_and_enumerator_terms_need_a_short_line():
    weights = dict(NO_WEIGHTS, colon_suffix=0.5, has_enumerator=0.25)
    long_line = features("1. Note:", weights=weights, short_line_chars=3)
    assert (long_line.colon_suffix, long_line.has_enumerator, long_line.short_line) == (1, 1, 0)
    assert long_line.score == 0.0
    assert features("1. Note:", weights=weights).score == 0.75


def test_parts_are_capped_and_the_sum_clamped():
    table = features("a | b", weights=dict(NO_WEIGHTS, table_row_shape=-5.0, short_line=0.25))
    assert table.score == 0.25 - 1.0  # the negative part stops at -1
    strong = features("A", weights=dict(NO_WEIGHTS, short_line=7.0))
    assert strong.score == 1.0
    # A NaN part counts as not there: min(NaN, 1) is 1, max(NaN, -1) is -1.
    nan_positive = features("A", weights=dict(NO_WEIGHTS, short_line=math.nan))
    assert nan_positive.score == 1.0
    nan_negative = features("A", weights=dict(NO_WEIGHTS, short_line=0.5, long_prose=math.nan))
    assert nan_negative.score == -0.5


def test_heading_emit_cost():
    for line, weights in [("DEFINITIONS", WEIGHTS), ("a | b", dict(WEIGHTS, table_row_shape=-2.0)),
                          ("A", dict(NO_WEIGHTS, short_line=3.0)), ("x" * 300, dict(NO_WEIGHTS, long_prose=-3.0))]:
        f = features(line, weights=weights)
        cost = np.float32(1) - np.float32(f.score)
        assert f.heading_emit_cost() == float(min(max(cost, np.float32(0)), np.float32(2)))
    assert features("A", weights=dict(NO_WEIGHTS, short_line=3.0)).heading_emit_cost() == 0.0
    assert features("A", weights=dict(NO_WEIGHTS, long_prose=-3.0, short_line=0.0)).heading_emit_cost() == 1.0
    assert features("x" * 300, weights=dict(NO_WEIGHTS, long_prose=-3.0)).heading_emit_cost() == 2.0


def test_repr_signs_and_rounding():
    assert repr(features("x" * 300 + ".", weights=dict(NO_WEIGHTS, long_prose=-0.3))).startswith(
        "HeadingFeatureVector(score=-0.300, short_line=0,")
    assert repr(features("A", weights=NO_WEIGHTS)).startswith("HeadingFeatureVector(score=+0.000,")
    assert repr(features("| x", weights=dict(NO_WEIGHTS, table_row_shape=-0.0004))).startswith(
        "HeadingFeatureVector(score=-0.000,")


# ---------------------------------------------------------------- options


def same_features(a, b):
    return [[getattr(f, k) for k in FIELDS] for f in a] == [[getattr(f, k) for k in FIELDS] for f in b]


DOCUMENT = "Section 5\n\nCONCLUSION\n\n1. Scope: all.\n\u201cTerm\u201d means x.\n[Name]\nSee U.S.C. \u00a7 1.\n"


@pytest.mark.parametrize("scoring", [
    {"heading_lexicon": None}, {"heading_lexicon": 5}, {"heading_lexicon": b"none"},
    {"hierarchy_lexicon": None}, {"hierarchy_lexicon": ["none"]},
    {"custom_heading_lexicon": None}, {"custom_heading_lexicon": "conclusion"}, {"custom_heading_lexicon": [1]},
    {"custom_hierarchy_lexicon": [("Section", 300)]}, {"custom_hierarchy_lexicon": [("Section", -1)]},
    {"custom_hierarchy_lexicon": [("Section", 2, 3)]}, {"custom_hierarchy_lexicon": [["Section", 2]]},
    {"custom_hierarchy_lexicon": "Section"},
    {"threshold": -5.0}, {"threshold": math.nan}, {"scoring": {"short_line_chars": 1}}, {"unknown_option": []},
])
def test_options_that_change_nothing(scoring):
    # Lexicon values that do not convert count as not given; threshold is
    # stored and used by nothing; unknown keys are never read.
    assert same_features(py_score_heading_features(DOCUMENT, **scoring), py_score_heading_features(DOCUMENT))


def test_options_change_features():
    default = py_score_heading_features(DOCUMENT)
    assert [f.short_line for f in default] != [f.short_line for f in py_score_heading_features(DOCUMENT, short_line_chars=5)]
    custom = py_score_heading_features(DOCUMENT, custom_hierarchy_lexicon=[("Section", 2), ("x", 255)],
                                       hierarchy_lexicon="bogus")
    assert custom[0].hierarchy_depth == 2
    named = py_score_heading_features(DOCUMENT, custom_heading_lexicon=["section 5"], heading_lexicon="bogus")
    assert (named[0].lexical_heading, named[2].lexical_heading) == (1, 0)


HEADING_NAMES = ("english_legal_us, english_academic, english_software, french_legal, german_legal, "
                 "spanish_legal, italian_legal, portuguese_legal, none")
HIERARCHY_NAMES = ("english_legal_us, french_legal, german_legal, spanish_legal, italian_legal, "
                   "portuguese_legal, markdown_atx, none")

# (scoring options, exception, message); the first failing key in reading order wins.
ERRORS = [
    ({"heading_lexicon": "bogus"}, ValueError, f'unknown heading_lexicon "bogus"; valid: {HEADING_NAMES}'),
    ({"heading_lexicon": "English_legal_us"}, ValueError,
     f'unknown heading_lexicon "English_legal_us"; valid: {HEADING_NAMES}'),
    ({"heading_lexicon": 'a"b\\\n'}, ValueError, f'unknown heading_lexicon "a\\"b\\\\\\n"; valid: {HEADING_NAMES}'),
    ({"heading_lexicon": "markdown_atx"}, ValueError,
     f'unknown heading_lexicon "markdown_atx"; valid: {HEADING_NAMES}'),
    ({"hierarchy_lexicon": "english_academic"}, ValueError,
     f'unknown hierarchy_lexicon "english_academic"; valid: {HIERARCHY_NAMES}'),
    ({"custom_heading_lexicon": []}, ValueError, "CustomHeadingLexicon requires at least one entry"),
    ({"custom_hierarchy_lexicon": []}, ValueError, "CustomHierarchyLexicon requires at least one entry"),
    ({"custom_hierarchy_lexicon": [("a", 1), ("b", 0)]}, ValueError, "CustomHierarchyLexicon depth must be >= 1"),
    ({"form_field_brackets": [("<", ">"), ("", ">")]}, ValueError,
     "form_field_brackets entries must be (open_char, close_char) \u2014 empty string given"),
    ({"form_field_brackets": [("<", "")]}, ValueError,
     "form_field_brackets entries must be (open_char, close_char) \u2014 empty close"),
    ({"form_field_brackets": [("<", ">", "x")]}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ({"form_field_brackets": "<>"}, TypeError, "Can't extract `str` to `Vec`"),
    ({"weights": [("short_line", 1.0)]}, TypeError, "'list' object is not an instance of 'dict'"),
    ({"weights": {"short_line": "x"}}, TypeError, "must be real number, not str"),
    ({"short_line_chars": "60"}, TypeError, "'str' object cannot be interpreted as an integer"),
    ({"short_line_chars": -1}, OverflowError, "out of range integral type conversion attempted"),
    ({"long_prose_chars": 2**32}, OverflowError, "out of range integral type conversion attempted"),
    ({"max_heading_indent": 65536}, OverflowError, "out of range integral type conversion attempted"),
    ({"inline_colon_max_left_chars": -1}, OverflowError, "can't convert negative int to unsigned"),
    ({"definition_head_chars": 1.5}, TypeError, "'float' object cannot be interpreted as an integer"),
    ({"definition_verbs": " means "}, TypeError, "Can't extract `str` to `Vec`"),
    ({"definition_verbs": [b" means "]}, TypeError, "'bytes' object is not an instance of 'str'"),
    ({"threshold": "0.3"}, TypeError, "must be real number, not str"),
    # Reading order: lexicons, threshold, the limits, the lists, then weights.
    ({"heading_lexicon": "bogus", "hierarchy_lexicon": "bogus"}, ValueError,
     f'unknown heading_lexicon "bogus"; valid: {HEADING_NAMES}'),
    ({"hierarchy_lexicon": "bogus", "threshold": "x"}, ValueError,
     f'unknown hierarchy_lexicon "bogus"; valid: {HIERARCHY_NAMES}'),
    ({"weights": [], "threshold": "x"}, TypeError, "must be real number, not str"),
    ({"weights": [], "form_field_brackets": [("", "")]}, ValueError,
     "form_field_brackets entries must be (open_char, close_char) \u2014 empty string given"),
    ({"weights": {"long_prose": "x", "short_line": []}}, TypeError, "must be real number, not list"),
]


@pytest.mark.parametrize("scoring, exc, message", ERRORS)
def test_option_errors(scoring, exc, message):
    with pytest.raises(exc) as info:
        py_score_heading_features("Title", **scoring)
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)  # the options are read after the arguments


def test_argument_errors_name_the_argument():
    with pytest.raises(TypeError) as info:
        py_score_heading_features(b"Title")
    assert info.value.__notes__ == ["while processing 'text'"]
    with pytest.raises(TypeError) as info:
        py_score_heading_features("Title", enum_lexicon=1)
    assert info.value.__notes__ == ["while processing 'enum_lexicon'"]
    with pytest.raises(TypeError) as info:
        py_citation_density(None)
    assert str(info.value) == "'None' is not an instance of 'str'"
    assert info.value.__notes__ == ["while processing 'text'"]
