"""Segments as dicts: sentences, sentence-aware paragraphs and paragraphs
between blank lines, with character offsets."""

import pytest

from real_texts import license_text
from vesk_nlp_core import segmentation
from vesk_nlp_core.segmentation import (
    PunktParameters,
    PunktTokenizer,
    py_segment_paragraphs,
    py_segment_paragraphs_simple,
    py_segment_sentences,
)

FUNCTIONS = [py_segment_sentences, py_segment_paragraphs, py_segment_paragraphs_simple]
PROSE = license_text("\n\nÜber die Größe — “naïve” café. Ωμέγα! 中文。\n\n", limit=12)


def bounds(segments):
    return [(d["start"], d["end"]) for d in segments]


def test_surface():
    names = segmentation.__all__
    assert names.index("py_segment_sentences") + 1 == names.index("py_segment_paragraphs")
    assert names.index("py_segment_paragraphs") + 1 == names.index("py_segment_paragraphs_simple")
    assert names.index("PunktTokenizer") < names.index("py_segment_sentences")
    assert py_segment_sentences.__text_signature__ == "(text, tokenizer=None)"
    assert py_segment_sentences.__doc__ == (
        "Segment text into sentences using the Punkt algorithm.\n"
        "Args:\n"
        "text: Text to segment.\n"
        "tokenizer: Optional PunktTokenizer. If None, uses an empty model.\n"
        "Returns list of dicts with start, end, text, confidence."
    )
    assert py_segment_paragraphs.__text_signature__ == "(text, tokenizer=None)"
    assert py_segment_paragraphs.__doc__ == (
        "Segment text into paragraphs using sentence-aware boundaries.\n"
        "Paragraph breaks only occur at sentence boundaries followed by blank lines.\n"
        "Args:\n"
        "text: Text to segment.\n"
        "tokenizer: Optional PunktTokenizer. If None, uses an empty model.\n"
        "Returns list of dicts with start, end, text, confidence."
    )
    assert py_segment_paragraphs_simple.__text_signature__ == "(text)"
    assert py_segment_paragraphs_simple.__doc__ == (
        "Split text into paragraphs by blank lines only (no sentence awareness).\n"
        "Use `segment_paragraphs()` for sentence-aware splitting."
    )
    for f in FUNCTIONS:
        assert f.__module__ == "segmentation"


@pytest.mark.parametrize("function", FUNCTIONS)
def test_dicts_with_character_offsets_that_slice_the_text(function):
    segments = function(PROSE)
    assert len(segments) > 10
    previous_end = 0
    for d in segments:
        assert list(d) == ["start", "end", "text", "confidence"]
        assert type(d["start"]) is int and type(d["end"]) is int and type(d["confidence"]) is float
        assert d["confidence"] == 0.9
        assert previous_end <= d["start"] < d["end"] <= len(PROSE)
        assert d["text"] == PROSE[d["start"]:d["end"]]
        previous_end = d["end"]
    assert any(not d["text"].isascii() for d in segments)


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("text", ["", " ", "\n\n \t\r\n", "\u3000\u00a0"])
def test_nothing_from_empty_or_blank_text(function, text):
    assert function(text) == []


SIMPLE = [
    ("a\n\nb", [(0, 1), (3, 4)]),
    # Indentation kept, trailing whitespace trimmed, a line of spaces is blank.
    ("  a\n \n b \n", [(0, 3), (6, 8)]),
    ("a\nb", [(0, 3)]),
    ("\n\na\r\n\r\nb\n", [(2, 3), (7, 8)]),
    # A lone CR ends a line, so CR CR holds an empty line.
    ("a\r\rb", [(0, 1), (3, 4)]),
    ("é\n\nb ü\u3000\n", [(0, 1), (3, 6)]),
]


@pytest.mark.parametrize("text, expected", SIMPLE)
def test_simple_paragraphs(text, expected):
    assert bounds(py_segment_paragraphs_simple(text)) == expected


AWARE = [
    # Two LFs between two sentences separate paragraphs, whatever lies between them...
    ("One. Two.\n\nThree.", [(0, 9), (11, 17)]),
    ("One.\n \nTwo.", [(0, 4), (7, 11)]),
    ("One.\r\n\r\nTwo.", [(0, 4), (8, 12)]),
    # ...one LF, CRs alone or spaces do not.
    ("One.\nTwo.", [(0, 9)]),
    ("One.\r\rTwo.", [(0, 10)]),
    ("One.   Two.", [(0, 11)]),
    # The first paragraph keeps the leading whitespace; the last ends with its last sentence.
    ("  Één.\n\nTwo.  \n", [(0, 6), (8, 12)]),
    # No sentence ends before the blank line: one paragraph.
    ("no break here\n\nstill the same", [(0, 29)]),
]


@pytest.mark.parametrize("text, expected", AWARE)
def test_sentence_aware_paragraphs(text, expected):
    assert bounds(py_segment_paragraphs(text)) == expected


def test_sentences():
    text = "  Née ici. Puis là-bas.\n\nFin"
    assert py_segment_sentences(text) == [
        {"start": 0, "end": 10, "text": "  Née ici.", "confidence": 0.9},
        {"start": 11, "end": 23, "text": "Puis là-bas.", "confidence": 0.9},
        {"start": 25, "end": 28, "text": "Fin", "confidence": 0.9},
    ]


def test_the_given_tokenizer_with_its_stored_balance():
    text = "I saw Dr. Smith. See p. 5 now.\n\nNext part."
    # Without a tokenizer: the empty model, which knows no abbreviation; "p."
    # before a digit breaks at balance 0.5.
    assert bounds(py_segment_sentences(text)) == [(0, 9), (10, 16), (17, 23), (24, 30), (32, 42)]
    embedded = PunktTokenizer(PunktParameters.default_embedded())
    assert bounds(py_segment_sentences(text, embedded)) == [(0, 16), (17, 30), (32, 42)]
    t = PunktTokenizer()
    t.set_precision_recall(1.0)
    assert bounds(py_segment_sentences(text, tokenizer=t)) == [(0, 9), (10, 16), (17, 30), (32, 42)]
    assert bounds(py_segment_paragraphs(text, tokenizer=t)) == [(0, 30), (32, 42)]
    assert bounds(py_segment_paragraphs(text, None)) == [(0, 30), (32, 42)]


@pytest.mark.parametrize("call, argument", [
    (lambda: py_segment_sentences(5), "text"),
    (lambda: py_segment_paragraphs(b"x"), "text"),
    (lambda: py_segment_paragraphs_simple(None), "text"),
    (lambda: py_segment_sentences("x", 5), "tokenizer"),
    (lambda: py_segment_paragraphs("x", tokenizer=PunktParameters()), "tokenizer"),
])
def test_argument_types(call, argument):
    with pytest.raises(TypeError) as info:
        call()
    assert f"while processing '{argument}'" in info.value.__notes__


def test_wrong_tokenizer_message():
    with pytest.raises(TypeError) as info:
        py_segment_sentences("x", PunktParameters())
    assert str(info.value) == "'PunktParameters' object is not an instance of 'PunktTokenizer'"


def test_str_subclasses():
    class Text(str):
        pass

    segments = py_segment_paragraphs_simple(Text("é\n\nb"))
    assert segments == [{"start": 0, "end": 1, "text": "é", "confidence": 0.9},
                        {"start": 3, "end": 4, "text": "b", "confidence": 0.9}]
    assert type(segments[0]["text"]) is str


def test_many_segments():
    # More segments than one piece of the result road holds.
    text = "\n\n".join(f"Line {i} é." for i in range(10_000))
    segments = py_segment_paragraphs_simple(text)
    assert len(segments) == 10_000
    assert all(d["text"] == f"Line {i} é." for i, d in enumerate(segments))
    assert py_segment_sentences(text) == py_segment_paragraphs(text) == segments
