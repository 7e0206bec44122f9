"""py_parse_enumerator and Enumerator: every enumerator form, the keyword
lexicons of each language, Roman numerals, Markdown ATX markers, custom
lexicons and their errors, character offsets, pickling."""

import copy
import pickle

import pytest
from compact_state import varint
from real_texts import license_text

from vesk_nlp_core.segmentation import Enumerator, py_parse_enumerator

KIND_NAMES = [
    "roman_upper", "roman_lower", "alpha_upper", "alpha_lower", "decimal", "paren_alpha", "paren_decimal",
    "paren_roman", "section", "section_word", "chapter_word", "subpart_word", "bullet",
]
LEXICONS = ["english_legal_us", "french_legal", "german_legal", "spanish_legal", "italian_legal",
            "portuguese_legal", "markdown_atx"]


def parsed(line, **kw):
    e = py_parse_enumerator(line, **kw)
    if e is None:
        return None
    assert e.raw_start == 0
    return (e.kind, e.value, e.depth, e.raw_end, e.prefix_end)


# (line, lexicon, (kind, value, depth, raw_end, prefix_end) or None); offsets in characters.
FORMS = [
    ("1. Introduction", None, ("decimal", 1, 1, 2, 3)),
    ("1.2.3 Scope", None, ("decimal", 0x01020300, 3, 5, 6)),
    ("1.2.3.4 Scope", None, ("decimal", 0x01020304, 4, 7, 8)),
    ("1.2. Scope", None, ("decimal", 0x01020000, 2, 3, 3)),
    ("2024. Budget", None, ("decimal", 2024, 1, 5, 6)),
    ("4294967295. x", None, ("decimal", 4294967295, 1, 11, 12)),
    ("7.", None, ("decimal", 7, 1, 2, 2)),
    ("7.   ", None, ("decimal", 7, 1, 2, 5)),  # only spaces follow: the line length
    ("4294967296. x", None, None),
    ("256.1 x", None, None),
    ("1.2.3.4.5 x", None, None),
    ("1 Introduction", None, None),
    ("1) Scope", None, None),
    ("(a) text", None, ("paren_alpha", 1, 1, 3, 4)),
    ("(i)", None, ("paren_alpha", 9, 1, 3, 3)),
    ("(Z) x", None, ("paren_alpha", 26, 1, 3, 4)),
    ("(ii)", None, ("paren_roman", 2, 1, 4, 4)),
    ("(IV)", None, ("paren_roman", 4, 1, 4, 4)),
    ("(12)", None, ("paren_decimal", 12, 1, 4, 4)),
    ("(007) x", None, ("paren_decimal", 7, 1, 5, 6)),
    ("(1.2)", None, None),
    ("( a)", None, None),
    ("(a )", None, None),
    ("()", None, None),
    ("(ab)", None, None),
    ("(a", None, None),
    ("(12a)", None, None),
    ("IV. Results", None, ("roman_upper", 4, 1, 3, 4)),
    ("iv. results", None, ("roman_lower", 4, 1, 3, 4)),
    ("Iv. x", None, None),
    ("I. Scope", None, ("roman_upper", 1, 1, 2, 3)),
    ("V. x", None, ("roman_upper", 5, 1, 2, 3)),
    ("v. x", None, ("roman_lower", 5, 1, 2, 3)),
    ("X. Scope", None, ("alpha_upper", 24, 1, 2, 3)),
    ("B. Scope", None, ("alpha_upper", 2, 1, 2, 3)),
    ("e.g. this", None, ("alpha_lower", 5, 1, 2, 2)),
    ("MIX. x", None, ("roman_upper", 1009, 1, 4, 5)),
    ("CIVIL. x", None, None),
    ("I", None, None),
    ("Ix", None, None),
    ("- item", None, ("bullet", 0, 1, 1, 2)),
    ("* item", None, ("bullet", 0, 1, 1, 2)),
    ("+ item", None, ("bullet", 0, 1, 1, 2)),
    ("\u2022 item", None, ("bullet", 0, 1, 1, 2)),
    ("-\titem", None, ("bullet", 0, 1, 1, 2)),
    ("- \t  item", None, ("bullet", 0, 1, 1, 5)),
    ("- ", None, None),
    ("-\t ", None, None),
    ("-item", None, None),
    ("\u2022item", None, None),
    ("Section 3 Scope", "english_legal_us", ("section_word", 3, 1, 9, 10)),
    ("SECTION 3", "english_legal_us", ("section_word", 3, 1, 9, 9)),
    ("section 3", None, ("section_word", 3, 1, 9, 9)),
    ("Section   1.2 x", None, ("section_word", 0x01020000, 2, 13, 14)),
    ("Sections 3", "english_legal_us", None),
    ("Section3", "english_legal_us", None),
    ("See Section 3", "english_legal_us", None),
    ("Article IV.", "english_legal_us", ("subpart_word", 4, 1, 10, 10)),
    ("Chapter One", "english_legal_us", None),
    ("Chapter xiv", None, ("chapter_word", 14, 1, 11, 11)),
    ("Chapter Xiv", None, None),
    ("Part C", "english_legal_us", ("chapter_word", 100, 1, 6, 6)),
    ("Part A", "english_legal_us", ("chapter_word", 1, 1, 6, 6)),
    ("Part B-1", None, ("chapter_word", 2, 1, 6, 6)),
    ("SEC. 5", None, ("section_word", 5, 1, 6, 6)),
    ("Sec 5", None, None),
    ("Subsection 2", None, None),
    ("\u00a7 5", None, ("section", 5, 1, 3, 3)),
    ("\u00a7 5 x", None, ("section", 5, 1, 3, 4)),
    ("\u00a7   12.3 x", None, ("section", 0x0C030000, 2, 8, 9)),
    ("\u00a7 iv", None, ("section", 4, 1, 4, 4)),
    ("\u00a75", None, None),
    ("\u00a7 ", None, None),
    ("\u00a7 One", None, None),
    ("## Title", "markdown_atx", ("section_word", 2 << 24, 2, 2, 3)),
    ("## Title", None, None),
    ("## Title", "french_legal", None),
    (" 1. x", None, None),  # callers strip first
    ("", None, None),
    ("\u2163. x", None, None),  # ROMAN NUMERAL FOUR is not an ASCII letter
    ("\uff11. x", None, None),  # nor is a full-width digit a digit
]


@pytest.mark.parametrize("line,lexicon,want", FORMS)
def test_enumerator_forms(line, lexicon, want):
    assert parsed(line, lexicon=lexicon) == want


# Keywords of each built-in lexicon, with the kind each one gives.
KEYWORDS = {
    "english_legal_us": [
        ("Section", "section_word"), ("Sec.", "section_word"), ("Chapter", "chapter_word"),
        ("Subchapter", "subpart_word"), ("Subpart", "subpart_word"), ("Subtitle", "chapter_word"),
        ("Title", "chapter_word"), ("Part", "chapter_word"), ("Appendix", "chapter_word"),
        ("Schedule", "chapter_word"), ("Article", "subpart_word"), ("Paragraph", "subpart_word"),
    ],
    "french_legal": [
        ("Article", "subpart_word"), ("Chapitre", "chapter_word"), ("Titre", "chapter_word"),
        ("Section", "section_word"), ("Annexe", "chapter_word"), ("Paragraphe", "subpart_word"),
        ("Livre", "chapter_word"), ("Préambule", "chapter_word"), ("préambule", "chapter_word"),
        ("PRÉAMBULE", "chapter_word"),
    ],
    "german_legal": [
        ("Artikel", "subpart_word"), ("Kapitel", "chapter_word"), ("Titel", "chapter_word"),
        ("Abschnitt", "section_word"), ("Anhang", "chapter_word"), ("Paragraph", "subpart_word"),
        ("Buch", "chapter_word"), ("Teil", "chapter_word"),
    ],
    "spanish_legal": [
        ("Artículo", "subpart_word"), ("artículo", "subpart_word"), ("ARTÍCULO", "subpart_word"),
        ("Capítulo", "chapter_word"), ("capítulo", "chapter_word"), ("CAPÍTULO", "chapter_word"),
        ("Título", "chapter_word"), ("título", "chapter_word"), ("TÍTULO", "chapter_word"),
        ("Sección", "section_word"), ("sección", "section_word"), ("SECCIÓN", "section_word"),
        ("Anexo", "chapter_word"), ("Libro", "chapter_word"), ("Parte", "chapter_word"),
    ],
    "italian_legal": [
        ("Articolo", "subpart_word"), ("Capo", "chapter_word"), ("Capitolo", "chapter_word"),
        ("Titolo", "chapter_word"), ("Sezione", "section_word"), ("Allegato", "chapter_word"),
        ("Libro", "chapter_word"), ("Parte", "chapter_word"),
    ],
    "portuguese_legal": [
        ("Artigo", "subpart_word"), ("Capítulo", "chapter_word"), ("capítulo", "chapter_word"),
        ("CAPÍTULO", "chapter_word"), ("Título", "chapter_word"), ("título", "chapter_word"),
        ("TÍTULO", "chapter_word"), ("Secção", "section_word"), ("secção", "section_word"),
        ("SECÇÃO", "section_word"), ("Seção", "section_word"), ("seção", "section_word"),
        ("SEÇÃO", "section_word"), ("Anexo", "chapter_word"), ("Livro", "chapter_word"),
        ("Parte", "chapter_word"),
    ],
}


def test_keyword_spellings_in_this_file_are_precomposed():
    # The accented keywords above are typed as single code points, as the
    # built-in tables hold them.
    for keywords in KEYWORDS.values():
        for keyword, _ in keywords:
            for ch in keyword:
                assert ch.isascii() or ch in "éÉíÍóÓçÇãÃ", keyword
    assert "Préambule".encode() == b"Pr\xc3\xa9ambule"
    assert "SECÇÃO".encode() == b"SEC\xc3\x87\xc3\x83O"


@pytest.mark.parametrize("lexicon", sorted(KEYWORDS))
def test_every_keyword_of_each_language(lexicon):
    others = [name for name in KEYWORDS if name != lexicon]
    for keyword, kind in KEYWORDS[lexicon]:
        n = len(keyword)
        assert parsed(f"{keyword} 12 Scope", lexicon=lexicon) == (kind, 12, 1, n + 3, n + 4), keyword
        # ASCII letters fold; the accented letters are listed in each case.
        assert parsed(f"{keyword.swapcase()} ii", lexicon=lexicon) == (kind, 2, 1, n + 3, n + 3), keyword
        assert parsed(f"{keyword}  1.2.3", lexicon=lexicon) == (kind, 0x01020300, 3, n + 7, n + 7), keyword
        assert parsed(f"{keyword}12", lexicon=lexicon) is None, keyword
        # A keyword of another lexicon only, or no lexicon at all, is no enumerator.
        for other in others:
            if keyword.lower() not in {k.lower() for k, _ in KEYWORDS[other]}:
                assert parsed(f"{keyword} 12", lexicon=other) is None, (keyword, other)
        assert parsed(f"{keyword} 12", lexicon="markdown_atx") is None, keyword


@pytest.mark.parametrize("line,lexicon,want", [
    # The longest keyword wins over one that is listed first.
    ("Capitolo 3", "italian_legal", ("chapter_word", 3, 1, 10, 10)),
    ("CAPITOLO IV", "italian_legal", ("chapter_word", 4, 1, 11, 11)),
    ("Capo 3", "italian_legal", ("chapter_word", 3, 1, 6, 6)),
    ("Paragraph 2", "english_legal_us", ("subpart_word", 2, 1, 11, 11)),
    ("Paragraph 2", "german_legal", ("subpart_word", 2, 1, 11, 11)),
    ("Section 2", "french_legal", ("section_word", 2, 1, 9, 9)),
    ("Section 2", "german_legal", None),
    # Only ASCII letters fold: each spelling of an accented letter must be listed.
    ("ARTÍCULO 3", "spanish_legal", ("subpart_word", 3, 1, 10, 10)),
    ("ArtÍculo 3", "spanish_legal", ("subpart_word", 3, 1, 10, 10)),
    ("Arti\u0301culo 3", "spanish_legal", None),
    ("Préambule 2", "french_legal", ("chapter_word", 2, 1, 11, 11)),
    ("PREAMBULE 2", "french_legal", None),
    ("Seção 4", "portuguese_legal", ("section_word", 4, 1, 7, 7)),
])
def test_keyword_choice(line, lexicon, want):
    assert parsed(line, lexicon=lexicon) == want


@pytest.mark.parametrize("numeral,value", [
    ("I", 1), ("IV", 4), ("IX", 9), ("XL", 40), ("XLIX", 49), ("XC", 90), ("CD", 400), ("MCMXC", 1990),
    ("MMXXIV", 2024), ("MMMCMXCIX", 3999),
])
def test_valid_roman_numerals(numeral, value):
    for form in (numeral, numeral.lower()):
        case = "upper" if form.isupper() else "lower"
        if len(form) > 1:
            assert parsed(f"{form}. x") == ("roman_" + case, value, 1, len(form) + 1, len(form) + 2)
        paren_kind = "paren_alpha" if len(form) == 1 else "paren_roman"
        want_paren = value if len(form) > 1 else ord(form.lower()) - 96
        assert parsed(f"({form}) x") == (paren_kind, want_paren, 1, len(form) + 2, len(form) + 3)
        assert parsed(f"Chapter {form} x") == ("chapter_word", value, 1, len(form) + 8, len(form) + 9)


@pytest.mark.parametrize("numeral", ["IIII", "IC", "VX", "MID", "IL", "MMMM", "VV", "XXXX", "LC", "DM", "CIVIL",
                                     "MCMXCIXI"])
def test_invalid_roman_numerals(numeral):
    for form in (numeral, numeral.lower()):
        assert parsed(f"{form}. x") is None
        assert parsed(f"({form}) x") is None
        assert parsed(f"Chapter {form} x") is None


@pytest.mark.parametrize("hashes", range(1, 7))
def test_atx_depths(hashes):
    marker = "#" * hashes
    assert parsed(f"{marker} Title", lexicon="markdown_atx") == (
        "section_word", hashes << 24, hashes, hashes, hashes + 1)
    assert parsed(f"{marker}   Title", lexicon="markdown_atx") == (
        "section_word", hashes << 24, hashes, hashes, hashes + 3)
    e = py_parse_enumerator(f"{marker} Title", lexicon="markdown_atx")
    assert e.segments() == [hashes << 24]


@pytest.mark.parametrize("line,want", [
    ("####### x", None),
    ("##Title", None),
    ("## ", None),
    ("##", None),
    ("#\tTitle", None),  # the marker needs a space
    # The other forms still apply in the Markdown mode; keywords do not.
    ("1. x", ("decimal", 1, 1, 2, 3)),
    ("- item", ("bullet", 0, 1, 1, 2)),
    ("\u00a7 5", ("section", 5, 1, 3, 3)),
    ("Section 3", None),
])
def test_markdown_atx_mode(line, want):
    assert parsed(line, lexicon="markdown_atx") == want


def test_custom_lexicon():
    rule = [("Rule", "section_word")]
    assert parsed("rule 4 x", custom_lexicon=rule) == ("section_word", 4, 1, 6, 7)
    # The custom list replaces the named lexicon, which is then not even checked.
    assert parsed("Section 3", custom_lexicon=rule) is None
    assert parsed("Rule 4", lexicon="no such lexicon", custom_lexicon=rule) == ("section_word", 4, 1, 6, 6)
    # Equal patterns: the first listed wins.
    both = [("Rule", "section_word"), ("rule", "bullet")]
    assert parsed("RULE 1", custom_lexicon=both) == ("section_word", 1, 1, 6, 6)
    # Any kind may be attached, and a tuple of pairs serves as well as a list.
    assert parsed("Step 2", custom_lexicon=(("Step", "paren_roman"),)) == ("paren_roman", 2, 1, 6, 6)
    assert parsed("Étape 2", custom_lexicon=[("Étape", "chapter_word")]) == ("chapter_word", 2, 1, 7, 7)
    # The other forms still apply.
    assert parsed("1. x", custom_lexicon=rule) == ("decimal", 1, 1, 2, 3)


class Name(str):
    pass


def name_forms(name):
    """The same name as the literal (an interned str), as a str built at run
    time (another object with the same text) and as a str subclass."""
    built = "".join(list(name))
    assert built == name and built is not name
    return {"literal": name, "built": built, "subclass": Name(name)}


def test_every_form_of_a_lexicon_name_chooses_the_same_lexicon():
    keywords = {k for pairs in KEYWORDS.values() for k, _ in pairs}
    lines = [f"{k} 12 Scope" for k in sorted(keywords)] + [
        "## Title", "1.2.3 x", "(iv) x", "\u00a7 5 x", "IV. x", "- x", "Sec. 4", "plain text", ""]
    default = [parsed(line) for line in lines]
    for name in LEXICONS:
        forms = {form: [parsed(line, lexicon=value) for line in lines] for form, value in name_forms(name).items()}
        assert forms["built"] == forms["literal"] and forms["subclass"] == forms["literal"], name
        if name == "english_legal_us":
            assert forms["literal"] == default
        else:
            assert forms["literal"] != default, name


def test_lexicon_and_kind_errors():
    names = ", ".join(LEXICONS)
    # Built at run time or a name of another list (an interned kind name) alike.
    for name in ("".join(["English", "_legal_us"]), "section_word", "italian_legal "):
        with pytest.raises(ValueError) as e:
            py_parse_enumerator("x", lexicon=name)
        assert str(e.value) == f'unknown lexicon "{name}"; valid options: {names}'
        assert not getattr(e.value, "__notes__", None)
    with pytest.raises(ValueError) as e:
        py_parse_enumerator("x", lexicon="English_legal_us")
    assert str(e.value) == f'unknown lexicon "English_legal_us"; valid options: {names}'
    with pytest.raises(ValueError) as e:
        py_parse_enumerator("x", lexicon='a"b\\\n')
    assert str(e.value) == f'unknown lexicon "a\\"b\\\\\\n"; valid options: {names}'
    with pytest.raises(ValueError) as e:
        py_parse_enumerator("x", lexicon="none")
    assert str(e.value).startswith('unknown lexicon "none"')

    kinds = ", ".join(KIND_NAMES)
    with pytest.raises(ValueError) as e:
        py_parse_enumerator("Rule 4", custom_lexicon=[("Rule", "section_word"), ("Art", "Section_word")])
    assert str(e.value) == f'unknown enum kind "Section_word"; valid kinds: {kinds}'
    with pytest.raises(ValueError) as e:
        py_parse_enumerator("x", custom_lexicon=[])
    assert str(e.value) == "CustomLexicon requires at least one entry"
    # The kind names are checked before the list is found empty or built.
    with pytest.raises(ValueError, match="unknown enum kind"):
        py_parse_enumerator("x", custom_lexicon=[("A", "")])


@pytest.mark.parametrize("kwargs,exc,message,note", [
    ({"line": b"1."}, TypeError, "'bytes' object is not an instance of 'str'", "line"),
    ({"line": "1.", "lexicon": 3}, TypeError, "'int' object is not an instance of 'str'", "lexicon"),
    ({"line": "1.", "lexicon": b"italian_legal"}, TypeError, "'bytes' object is not an instance of 'str'", "lexicon"),
    ({"line": "1.", "custom_lexicon": "Rule"}, TypeError, "Can't extract `str` to `Vec`", "custom_lexicon"),
    ({"line": "1.", "custom_lexicon": {("Rule", "bullet")}}, TypeError, "Sequence", "custom_lexicon"),
    ({"line": "1.", "custom_lexicon": [("Rule", "bullet", 1)]}, ValueError,
     "expected tuple of length 2, but got tuple of length 3", "custom_lexicon"),
    ({"line": "1.", "custom_lexicon": [["Rule", "bullet"]]}, TypeError, "tuple", "custom_lexicon"),
    ({"line": "1.", "custom_lexicon": [("Rule", 9)]}, TypeError, "'int' object is not an instance of 'str'",
     "custom_lexicon"),
])
def test_argument_errors(kwargs, exc, message, note):
    with pytest.raises(exc, match=message.replace("(", r"\(")) as e:
        py_parse_enumerator(**kwargs)
    assert e.value.__notes__ == [f"while processing '{note}'"]


def test_lexicon_is_keyword_only():
    with pytest.raises(TypeError, match="takes 1 positional arguments but 2 were given"):
        py_parse_enumerator("1.", "english_legal_us")


@pytest.mark.parametrize("line,lexicon,raw_end,prefix_end", [
    ("\u00a7 5 Anwendungsbereich", None, 3, 4),
    ("\u2022 élément", None, 1, 2),
    ("Artículo 10 bis", "spanish_legal", 11, 12),
    ("SECÇÃO II — Âmbito", "portuguese_legal", 9, 10),
    ("1. café au lait", None, 2, 3),
    ("(ü)", None, None, None),
])
def test_character_offsets(line, lexicon, raw_end, prefix_end):
    e = py_parse_enumerator(line, lexicon=lexicon)
    if raw_end is None:
        assert e is None
        return
    assert (e.raw_start, e.raw_end, e.prefix_end) == (0, raw_end, prefix_end)
    assert line[e.raw_end:e.prefix_end].strip(" ") == ""


def test_real_text_lines():
    # Every line of the licence texts, stripped: an enumerator's offsets lie
    # inside the line, only blanks stand between its end and the text, and
    # the text after the blanks does not start with one.
    lines = [ln.lstrip() for ln in license_text("\n§ 3 Geltungsbereich für Straßen\n").splitlines()]
    kinds = {}
    for line in lines:
        e = py_parse_enumerator(line)
        if e is None:
            continue
        kinds[e.kind] = kinds.get(e.kind, 0) + 1
        assert 0 < e.raw_end <= e.prefix_end <= len(line), line
        assert line[e.raw_end:e.prefix_end].strip(" \t") == "", line
        assert e.prefix_end == len(line) or line[e.prefix_end] not in " \t" or e.prefix_end == e.raw_end, line
    # The licences number their sections and list their conditions.
    for kind in ("decimal", "paren_alpha", "section", "section_word", "bullet"):
        assert kinds.get(kind, 0) > 0, kinds


def test_enumerator_object():
    e = Enumerator()
    assert (e.kind, e.value, e.depth, e.raw_start, e.raw_end, e.prefix_end) == ("decimal", 0, 0, 0, 0, 0)
    assert repr(e) == 'Enumerator(kind="decimal", value=0, depth=0, prefix_end=0)'
    assert e.segments() == [0]
    assert repr(py_parse_enumerator("1. Scope")) == 'Enumerator(kind="decimal", value=1, depth=1, prefix_end=3)'
    assert repr(py_parse_enumerator("\u00a7 5 x")) == 'Enumerator(kind="section", value=5, depth=1, prefix_end=4)'
    with pytest.raises(AttributeError):
        e.value = 3
    with pytest.raises(AttributeError):
        e.extra = 1
    assert Enumerator.__doc__.startswith("One detected enumerator at the start of a line.")
    assert "where the heading text begins" in Enumerator.prefix_end.__doc__.lower()
    for name in LEXICONS + ["custom_lexicon", "strip"]:
        assert name in py_parse_enumerator.__doc__.lower()


@pytest.mark.parametrize("line,lexicon,segments", [
    ("1.2.3 x", None, [1, 2, 3]),
    ("10.20.30.40 x", None, [10, 20, 30, 40]),
    ("3.0 x", None, [3, 0]),
    ("7. x", None, [7]),
    ("(12) x", None, [12]),
    ("Section 1.2 x", None, [0x01020000]),  # a keyword form keeps its packed value
    ("- x", None, [0]),
])
def test_segments(line, lexicon, segments):
    assert py_parse_enumerator(line, lexicon=lexicon).segments() == segments


def test_state_layout():
    e = py_parse_enumerator("\u00a7 1.2.3 Geltung")
    # kind, value, depth (one byte), byte offsets, then character offsets.
    want = varint(8) + varint(0x01020300) + bytes([3]) + varint(0) + varint(8) + varint(9) \
        + varint(0) + varint(7) + varint(8)
    assert e.__getstate__() == want


@pytest.mark.parametrize("line,lexicon", [
    ("1.2.3 Scope", None), ("\u2022 item", None), ("Capitolo XIV titolo", "italian_legal"),
    ("###### deep", "markdown_atx"), ("(iv) x", None), ("\u00a7 4294967295", None),
])
def test_pickle_round_trips(line, lexicon):
    e = py_parse_enumerator(line, lexicon=lexicon)
    fields = lambda x: (x.kind, x.value, x.depth, x.raw_start, x.raw_end, x.prefix_end, x.segments(), repr(x))
    for proto in range(2, pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(e, protocol=proto))
        assert type(back) is Enumerator
        assert fields(back) == fields(e)
    assert fields(copy.deepcopy(e)) == fields(e)
    fresh = Enumerator()
    assert fresh.__setstate__(e.__getstate__() + b"trailing bytes are ignored") is None
    assert fields(fresh) == fields(e)


def test_setstate_errors_leave_the_object_unchanged():
    e = py_parse_enumerator("1.2 x")
    good = e.__getstate__()
    before = (e.kind, e.value, e.depth, e.raw_end, e.prefix_end)
    cases = [
        (b"", "Hit the end of buffer, expected more data"),
        (good[:-1], "Hit the end of buffer, expected more data"),
        (varint(4) + b"\xff\xff\xff\xff\x7f", "Found a varint that didn't terminate"),  # a u32 of 5 bytes, top bits set
        (varint(13) + good[1:], None),  # no kind 13
        (varint(255) + good[1:], None),  # "none" is never a state
    ]
    for state, message in cases:
        with pytest.raises(ValueError) as err:
            e.__setstate__(state)
        if message:
            assert str(err.value).startswith(message)
        assert (e.kind, e.value, e.depth, e.raw_end, e.prefix_end) == before
    for bad in (bytearray(good), "text", None):
        with pytest.raises(TypeError) as err:
            e.__setstate__(bad)
        assert err.value.__notes__ == ["while processing 'state'"]


def test_restored_depth_above_four_gives_four_segments():
    # The depth byte of a state is taken as it is; segments() still reads only
    # the four bytes a value has.
    state = varint(4) + varint(0x01020304) + bytes([9]) + varint(0) * 6
    e = Enumerator()
    e.__setstate__(state)
    assert e.depth == 9
    assert e.segments() == [1, 2, 3, 4]
    state = varint(6) + varint(0x0A0B0000) + bytes([255]) + varint(0) * 6
    e.__setstate__(state)
    assert (e.kind, e.segments()) == ("paren_decimal", [10, 11, 0, 0])
