"""PunktTokenizer: sentence splitting with hand-built models, character spans,
paragraphs, the batch on the worker pool, the precision/recall balance,
pickling, and use from many threads."""

import copy
import json
import pickle
import threading

import pytest
from outcomes import borrow_conflict

from punkt_models import model
from real_texts import license_text
from vesk_nlp_core import segmentation
from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer, py_segment_sentences


def params(**fields):
    return PunktParameters.from_json(json.dumps(model(**fields)))


def tokenizer(**fields):
    return PunktTokenizer(params(**fields))


PROVIDED_DR = {"dr": {"Provided": {"source": "direct", "added_at": 0}}}
LEARNED_ETC = {"etc": {"Learned": {"score": 5.0, "with_period": 10, "without_period": 0, "confidence": 0.9}}}
EMPTY_JSON = PunktParameters().to_json()

# Real prose with non-ASCII lines between the documents, so that character
# and byte offsets differ.
PROSE = license_text("\n\nÜber die Größe — “naïve” café. Ωμέγα! 中文。\n\n", limit=12)


def balance_of(t):
    """The stored balance as the state writes it."""
    return t.__getstate__().split(b"|", 1)[0].decode()


# ------------------------------------------------------------------ class surface


def test_class_surface():
    assert segmentation.__all__[:2] == ["PunktParameters", "PunktTokenizer"]
    assert PunktTokenizer.__module__ == "vesk_nlp_core._native.segmentation"
    assert PunktTokenizer.__text_signature__ == "(params=None)"
    assert PunktTokenizer.__doc__ == (
        "Punkt sentence tokenizer.\n\n"
        "Splits text into sentences using the Punkt algorithm.\n"
        "Supports tunable precision/recall balance and custom model parameters.\n\n"
        "Args:\n"
        "    params: Optional PunktParameters (default: empty model).\n\n"
        "Example:\n"
        "    tokenizer = PunktTokenizer()\n"
        '    sentences = tokenizer.tokenize("Hello world. How are you?")'
    )
    members = {
        "tokenize": ("($self, text, precision_recall=None)",
                     "Tokenize text into sentences.\n\nArgs:\n    text: Text to tokenize.\n"
                     "    precision_recall: Optional PR balance override (0.0\u20131.0)."),
        "tokenize_spans": ("($self, text, precision_recall=None)",
                           "Get sentence boundaries as (start, end) character spans.\n\n"
                           "Spans are character offsets suitable for Python string slicing.\n"
                           "Use text[start:end] to extract each sentence."),
        "count_sentences": ("($self, text)", "Count sentences without returning the strings."),
        "tokenize_paragraphs": ("($self, text, precision_recall=None)",
                                "Tokenize into paragraphs (list of lists of sentences)."),
        "tokenize_paragraphs_flat": ("($self, text, precision_recall=None)",
                                     "Tokenize into paragraphs as flat strings."),
        "tokenize_batch": ("($self, texts, precision_recall=None)",
                           "Tokenize multiple texts in a single call.\n\n"
                           "Batches of 4 or more texts are tokenized in parallel."),
        "set_precision_recall": ("($self, balance)",
                                 "Set precision/recall balance (0.0 = max recall, 1.0 = max precision)."),
        "__getstate__": ("($self)", None),  # the signature line only
        "__setstate__": ("($self, state)", None),
    }
    for name, (signature, doc) in members.items():
        method = getattr(PunktTokenizer, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ == doc, name
    assert not hasattr(PunktTokenizer, "__getnewargs__")
    t = PunktTokenizer()
    with pytest.raises(AttributeError):
        t.balance = 1
    with pytest.raises(TypeError):
        type("Sub", (PunktTokenizer,), {})


# ------------------------------------------------------------------ splitting


# (model fields, text, precision_recall, sentences). The expected breaks
# follow from the decision's terms at level 5 (balance 0.5, threshold -0.1)
# unless a balance is given.
SPLITS = [
    ({}, "Hello world. How are you?", None, ["Hello world.", "How are you?"]),
    # A lower-case next word: K -0.15 and O -0.275 give -0.425, no break...
    ({}, "It was late. then we left.", None, ["It was late. then we left."]),
    # ...except at level 0 (threshold -0.3): -0.05 - 0.2 = -0.25.
    ({}, "It was late. then we left.", 0.0, ["It was late.", "then we left."]),
    # The same pair across a line end (Q 0.35) or two spaces (Q 0.45) breaks.
    ({}, "It was late.\nthen we left.", None, ["It was late.", "then we left."]),
    ({}, "It was late.  then we left.", None, ["It was late.", "then we left."]),
    # A digit next: every term 0, a break below the top balance only.
    ({}, "see p. 5 now", None, ["see p.", "5 now"]),
    ({}, "see p. 5 now", 1.0, ["see p. 5 now"]),
    # A provided abbreviation: -0.8 + 0.3 (+ 0.06 at a paragraph start).
    ({"abbrev_types": PROVIDED_DR}, "Dr. Smith is here.", None, ["Dr. Smith is here."]),
    ({"abbrev_types": PROVIDED_DR}, "I saw Dr. Smith there.", None, ["I saw Dr. Smith there."]),
    ({}, "I saw Dr. Smith there.", None, ["I saw Dr.", "Smith there."]),
    # A learned abbreviation of confidence 0.9: -0.315 + 0.3 breaks at 0.5, not at 1.0.
    ({"abbrev_types": LEARNED_ETC}, "Pears etc. Then more.", None, ["Pears etc.", "Then more."]),
    ({"abbrev_types": LEARNED_ETC}, "Pears etc. Then more.", 1.0, ["Pears etc. Then more."]),
    # A collocation: -0.7 + 0.3.
    ({"collocations": [["jan", "first"]]}, "Due in Jan. First drafts.", None, ["Due in Jan. First drafts."]),
    ({}, "Due in Jan. First drafts.", None, ["Due in Jan.", "First drafts."]),
    # A sentence starter: -0.425 + 0.35.
    ({"sent_starters": ["however"]}, "It ended. however it went on.", None, ["It ended.", "however it went on."]),
    # Semicolons break only at a line end; ellipses never.
    ({}, "first;\nsecond", None, ["first;", "second"]),
    ({}, "first; second", None, ["first; second"]),
    ({}, "Wait... What now? Yes!", None, ["Wait... What now?", "Yes!"]),
    # Whitespace inside a sentence becomes one space.
    ({}, "A\nB.", None, ["A B."]),
    ({}, "One.\nTwo", None, ["One.", "Two"]),
    ({}, "  spaced \t\r\n  out\u3000words.  ", None, ["spaced out words."]),
    ({}, "", None, []),
    ({}, " \n\t\r\n\u00a0 ", None, []),
]


@pytest.mark.parametrize("fields, text, pr, sentences", SPLITS)
def test_sentences_follow_from_the_model(fields, text, pr, sentences):
    t = tokenizer(**fields)
    assert t.tokenize(text, pr) == sentences
    assert t.tokenize(text, precision_recall=pr) == sentences
    assert len(t.tokenize_spans(text, pr)) == len(sentences)
    if pr is None:
        assert t.count_sentences(text) == len(sentences)
    assert balance_of(t) == "0.5", "an override is for one call only"


def test_the_tokenizer_shares_its_parameter_set():
    p = params(abbrev_types=PROVIDED_DR)
    t = PunktTokenizer(p)
    p.__setstate__(EMPTY_JSON.encode())  # the object now holds another set; the tokenizer keeps its own
    assert t.tokenize("I saw Dr. Smith there.") == ["I saw Dr. Smith there."]
    assert PunktTokenizer(None).tokenize("I saw Dr. Smith there.") == ["I saw Dr.", "Smith there."]
    embedded = PunktTokenizer(params=PunktParameters.default_embedded())
    assert embedded.tokenize("I saw Dr. Smith there.") == ["I saw Dr. Smith there."]


SPANS = [
    ("Hello world. How are you?", [(0, 12), (13, 25)]),
    ("  Hello.  World", [(0, 8), (10, 15)]),  # leading spaces in the first, the rest to the end in the last
    ("Hello. ", [(0, 6)]),
    ("Hello world  ", [(0, 13)]),
    ("Née. Oui.", [(0, 4), (5, 9)]),
    # "va?”" ends with a quotation mark, not with "?"; a digit or symbol next is no evidence either way.
    ("“Ça va?” Oui. 😀 Bien.", [(0, 13), (14, 21)]),
    ("", []),
    ("   ", []),
]


@pytest.mark.parametrize("text, spans", SPANS)
def test_spans_are_character_offsets(text, spans):
    assert PunktTokenizer().tokenize_spans(text) == spans


def test_spans_slice_the_sentences_out_of_real_text():
    t = PunktTokenizer(PunktParameters.default_embedded())
    for pr in (None, 0.0, 1.0):
        sentences = t.tokenize(PROSE, pr)
        spans = t.tokenize_spans(PROSE, pr)
        assert len(spans) == len(sentences) > 100
        assert spans[0][0] == 0 and spans[-1][1] <= len(PROSE)
        for (start, end), (next_start, _) in zip(spans, spans[1:]):
            assert start < end < next_start and PROSE[end:next_start].isspace()
        for (start, end), sentence in zip(spans, sentences):
            assert " ".join(PROSE[start:end].split()) == sentence
    assert t.count_sentences(PROSE) == len(t.tokenize(PROSE))


PARAGRAPHS = [
    ("First para.\n\nSecond para. Still second.", [["First para."], ["Second para.", "Still second."]]),
    # A blank line after a token that does not break separates nothing.
    ("No break here\n\nstill the same", [["No break here still the same"]]),
    # Lines of white space are blank; CR LF ends a line.
    ("One.\n \t \nTwo. Three.\r\n\r\nFour", [["One."], ["Two.", "Three."], ["Four"]]),
    ("One.\nTwo.", [["One.", "Two."]]),
    ("", []),
    ("\n\n", []),
]


@pytest.mark.parametrize("text, paragraphs", PARAGRAPHS)
def test_paragraphs(text, paragraphs):
    t = PunktTokenizer()
    assert t.tokenize_paragraphs(text) == paragraphs
    assert t.tokenize_paragraphs_flat(text) == [" ".join(p) for p in paragraphs]


def test_paragraphs_hold_the_sentences_in_order():
    t = PunktTokenizer(PunktParameters.default_embedded())
    paragraphs = t.tokenize_paragraphs(PROSE, 0.3)
    assert [s for p in paragraphs for s in p] == t.tokenize(PROSE, 0.3)
    assert t.tokenize_paragraphs_flat(PROSE, 0.3) == [" ".join(p) for p in paragraphs]
    assert len(paragraphs) > 20


# ------------------------------------------------------------------ batch


@pytest.mark.parametrize("count", [0, 1, 3, 4, 10, 250])
def test_batch_equals_one_text_at_a_time(count):
    t = PunktTokenizer(PunktParameters.default_embedded())
    pieces = PROSE.split("\n\n")
    texts = ["\n\n".join(pieces[i:i + 1 + i % 7]) for i in range(count)]
    if count > 5:
        texts[3] = ""
        texts[4] = "   "
    for pr in (None, 0.0, 1.0):
        assert t.tokenize_batch(texts, pr) == [t.tokenize(x, pr) for x in texts]
    assert t.tokenize_batch(tuple(texts)) == [t.tokenize(x) for x in texts]


def test_batch_arguments():
    t = PunktTokenizer()
    with pytest.raises(TypeError) as info:
        t.tokenize_batch("one text")
    assert str(info.value) == "Can't extract `str` to `Vec`"
    assert "while processing 'texts'" in info.value.__notes__
    with pytest.raises(TypeError) as info:
        t.tokenize_batch(["a", "b", "c", "d", 5])
    assert str(info.value) == "'int' object is not an instance of 'str'"
    assert "while processing 'texts'" in info.value.__notes__


# ------------------------------------------------------------------ balance


@pytest.mark.parametrize("value, stored", [
    (2.0, "1"), (-1, "0"), (1, "1"), (0, "0"), (0.25, "0.25"), (1 / 3, "0.3333333333333333"),
    (-0.0, "-0"), (float("nan"), "NaN"), (float("inf"), "1"), (float("-inf"), "0"), (1e-7, "0.0000001"),
])
def test_set_precision_recall_clamps(value, stored):
    t = PunktTokenizer()
    assert t.set_precision_recall(value) is None
    assert balance_of(t) == stored


def test_balance_changes_the_splits_and_an_override_changes_nothing():
    t = PunktTokenizer()
    text = "see p. 5 now"
    assert t.tokenize(text) == ["see p.", "5 now"]
    assert t.tokenize(text, 5) == t.tokenize(text, 1.0) == ["see p. 5 now"]
    assert t.tokenize(text, -3) == ["see p.", "5 now"]
    assert balance_of(t) == "0.5"
    t.set_precision_recall(2.0)
    assert t.tokenize(text) == ["see p. 5 now"] and t.count_sentences(text) == 1
    assert t.tokenize_spans(text) == [(0, 12)]
    assert t.tokenize_paragraphs(text) == [["see p. 5 now"]]
    assert py_segment_sentences(text, tokenizer=t)[0]["end"] == 12
    # A NaN balance is level 0, and a term computed from the balance is NaN:
    # "p." then gets no NaN term and breaks; a line end's position term is NaN.
    t.set_precision_recall(float("nan"))
    assert t.tokenize(text) == ["see p.", "5 now"]
    assert t.tokenize("It was late.\nThen") == ["It was late. Then"]


@pytest.mark.parametrize("value", ["0.5", None, [0.5]])
def test_balances_must_be_floats(value):
    t = PunktTokenizer()
    with pytest.raises(TypeError) as info:
        t.set_precision_recall(value)
    assert "while processing 'balance'" in info.value.__notes__
    if value is not None:
        with pytest.raises(TypeError) as info:
            t.tokenize("a", value)
        assert "while processing 'precision_recall'" in info.value.__notes__


# ------------------------------------------------------------------ pickling


def test_pickle_and_copy_keep_model_and_balance():
    t = tokenizer(abbrev_types=PROVIDED_DR, sent_starters=["however"])
    t.set_precision_recall(0.25)
    text = "I saw Dr. Smith there. It ended. however it went on. see p. 5 now"
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert type(clone) is PunktTokenizer and clone is not t
        assert clone.__getstate__() == t.__getstate__()
        assert clone.tokenize(text) == t.tokenize(text)
    assert t.__getstate__().startswith(b"0.25|{")
    assert PunktTokenizer().__getstate__() == b"0.5|" + EMPTY_JSON.encode()


@pytest.mark.parametrize("number, stored", [
    ("0.25", "0.25"), ("+0.5", "0.5"), ("7", "1"), ("-3", "0"), (".5", "0.5"), ("5.", "1"), ("1E-1", "0.1"),
    ("1e400", "1"), ("-1e400", "0"), ("1e-400", "0"), ("-1e-400", "-0"), ("inf", "1"), ("-INFINITY", "0"),
    ("nan", "NaN"), ("NaN", "NaN"), ("-0", "-0"),
])
def test_setstate_reads_the_balance_and_clamps_it(number, stored):
    t = PunktTokenizer()
    t.__setstate__(number.encode() + b"|" + json.dumps(model(sent_starters=["x"])).encode())
    assert balance_of(t) == stored
    assert json.loads(t.__getstate__().split(b"|", 1)[1])["sent_starters"] == ["x"]


class StateBytes(bytes):
    pass


@pytest.mark.parametrize("state, error, message", [
    (b"abc|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b"|" + EMPTY_JSON.encode(), ValueError, "cannot parse float from empty string"),
    (b"0.5", ValueError, "Invalid state format"),
    (b"abc", ValueError, "Invalid state format"),
    (b"nan(1)|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b"0x1|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b" 0.5|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b"+-1|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b"1_0|" + EMPTY_JSON.encode(), ValueError, "invalid float literal"),
    (b"\xff", ValueError, "invalid utf-8 sequence of 1 bytes from index 0"),
    (b"0.5|{\xe2\x82", ValueError, "incomplete utf-8 byte sequence from index 5"),
    (b"0.5|\xc3\x28", ValueError, "invalid utf-8 sequence of 1 bytes from index 4"),
    (b"0.5|{}", ValueError, "missing field `abbrev_types` at line 1 column 2"),
    (b"0.5|", ValueError, "EOF while parsing a value at line 1 column 0"),
    ("0.5|{}", TypeError, "'str' object is not an instance of 'bytes'"),
    (None, TypeError, "'None' is not an instance of 'bytes'"),
])
def test_setstate_refusals_leave_the_tokenizer_unchanged(state, error, message):
    t = tokenizer(abbrev_types=PROVIDED_DR)
    t.set_precision_recall(0.75)
    before = t.__getstate__()
    with pytest.raises(error) as info:
        t.__setstate__(state)
    assert str(info.value) == message
    if error is TypeError:
        assert "while processing 'state'" in info.value.__notes__
    assert t.__getstate__() == before


def test_setstate_takes_bytes_subclasses_and_splits_at_the_first_bar():
    t = PunktTokenizer()
    t.__setstate__(StateBytes(b"1|" + json.dumps(model(sent_starters=["a|b"])).encode()))
    assert balance_of(t) == "1"
    assert "a|b" in t.__getstate__().decode()


# ------------------------------------------------------------------ arguments


def test_constructor_and_text_arguments():
    with pytest.raises(TypeError) as info:
        PunktTokenizer(5)
    assert str(info.value) == "'int' object is not an instance of 'PunktParameters'"
    assert "while processing 'params'" in info.value.__notes__
    with pytest.raises(TypeError):
        PunktTokenizer(PunktTokenizer())
    with pytest.raises(TypeError):
        PunktTokenizer(None, None)
    t = PunktTokenizer()
    for method in (t.tokenize, t.tokenize_spans, t.count_sentences, t.tokenize_paragraphs,
                   t.tokenize_paragraphs_flat):
        with pytest.raises(TypeError) as info:
            method(b"bytes")
        assert "while processing 'text'" in info.value.__notes__

    class Text(str):
        pass

    assert t.tokenize_spans(Text("Née. Oui.")) == [(0, 4), (5, 9)]


# ------------------------------------------------------------------ threads


def test_threads_sharing_one_tokenizer_get_the_results_of_one_thread():
    t = PunktTokenizer(PunktParameters.default_embedded())
    texts = PROSE.split("\n\n")[:60]
    expected = ([t.tokenize(x) for x in texts], [t.tokenize_spans(x) for x in texts], t.tokenize_batch(texts))
    results = [None] * 8

    def work(k):
        out = ([], [], None)
        for _ in range(3):
            out = ([t.tokenize(x) for x in texts], [t.tokenize_spans(x) for x in texts], t.tokenize_batch(texts))
        results[k] = out

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert all(r == expected for r in results)


def test_setting_the_balance_while_another_thread_tokenizes_fails_at_once():
    t = PunktTokenizer()
    text = PROSE * 4
    seen = borrow_conflict(lambda: t.tokenize(text), lambda: t.set_precision_recall(1.0),
                           beside=lambda: t.count_sentences("A b. C d.") == 2, pause=0.005, seconds=20)
    assert seen == "Already borrowed"
    t.set_precision_recall(1.0)  # free again once the reader is done
    assert balance_of(t) == "1"


# ------------------------------------------------------------------ bad input


def test_long_lines_and_odd_text():
    t = PunktTokenizer()
    word = "x" * 3_000_000
    assert t.tokenize(word) == [word] and t.tokenize_spans(word) == [(0, len(word))]
    words = "word " * 600_000
    assert t.tokenize_spans(words) == [(0, len(words))] and t.count_sentences(words) == 1
    dots = "." * 1_000_000  # one ellipsis: never a break
    assert t.tokenize(dots) == [dots]
    stops = ". " * 200_000  # "." before a word that is neither upper nor lower case: every one breaks
    assert t.count_sentences(stops) == 200_000
    assert t.tokenize_spans("\r\r\r") == [] and t.tokenize("a.\r\rB") == ["a.", "B"]
    assert t.tokenize("\x00\x01. \x7f") == ["\x00\x01.", "\x7f"]
    assert py_segment_sentences(word)[0]["end"] == len(word)
