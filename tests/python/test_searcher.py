"""Sentence and paragraph search: the units of the segmentation functions,
BM25 scores written out here, character offsets, and the edges of the query."""
import math

import pytest

from real_texts import license_text
from vesk_nlp_core._native.searcher import py_search_paragraphs, py_search_sentences
from vesk_nlp_core._native.segmentation import (PunktParameters, PunktTokenizer, py_segment_paragraphs,
                                                py_segment_sentences)
from vesk_nlp_core._native.tokenizer import Tokenizer

SEARCHES = [(py_search_sentences, py_segment_sentences), (py_search_paragraphs, py_segment_paragraphs)]


def expected(text, query, units, top_k, lowercase):
    """BM25 (k1 1.5, b 0.75) over the units' words, best first, ties in text order."""
    words = Tokenizer(lowercase=lowercase)
    docs = [(u, words.tokenize_words(u["text"])) for u in units]
    docs = [(i, u, w) for i, (u, w) in enumerate(docs) if w]
    n = len(docs)
    q = words.tokenize_words(query)
    if not n or not q:
        return []
    avgdl = sum(len(w) for _, _, w in docs) / n
    hits = []
    for i, unit, w in docs:
        score = 0.0
        for t in q:
            tf, df = w.count(t), sum(1 for _, _, x in docs if t in x)
            if tf:
                idf = math.log((n - df + 0.5) / (df + 0.5) + 1.0)
                score += idf * ((1.5 + 1) * tf) / (1.5 * ((1 - 0.75) + 0.75 * len(w) / avgdl) + tf)
        if score > 0:
            hits.append((-score, i, unit))
    hits.sort(key=lambda h: (h[0], h[1]))
    return [{"text": u["text"], "start": u["start"], "end": u["end"], "score": -s} for s, _, u in hits[:top_k]]


@pytest.mark.parametrize("search, segment", SEARCHES)
def test_hits_follow_the_formula_on_real_text(search, segment):
    text = license_text("\nÜber Straße — naïve café.\n", limit=3)
    for query, top_k, lowercase in (("license software", 10, True), ("the License", 5, False),
                                    ("warranty copyright free", 1000, True), ("naïve Straße", 10, True)):
        got = search(text, query, top_k=top_k, lowercase=lowercase)
        assert got == expected(text, query, segment(text), top_k, lowercase), query
        for hit in got:
            assert list(hit) == ["text", "start", "end", "score"]
            assert text[hit["start"]:hit["end"]] == hit["text"]


def test_the_given_model_and_its_balance():
    text = "I saw Dr. Smith. See p. 5 now.\n\nNext part about Smith."
    embedded = PunktTokenizer(PunktParameters.default_embedded())
    precise = PunktTokenizer()
    precise.set_precision_recall(1.0)
    for model in (None, embedded, precise):
        for search, segment in SEARCHES:
            got = search(text, "smith now", tokenizer=model)
            assert got == expected(text, "smith now", segment(text, model), 10, True)
    # The empty model breaks after "Dr." and "p.": the first sentence is "I saw Dr."
    assert [h["text"] for h in py_search_sentences(text, "saw")] == ["I saw Dr."]
    assert [h["text"] for h in py_search_sentences(text, "saw", embedded)] == ["I saw Dr. Smith."]


def test_units_and_offsets():
    text = "  Hello there. The fox ran."
    assert [(h["text"], h["start"], h["end"]) for h in py_search_sentences(text, "hello fox")] in (
        [("  Hello there.", 0, 14), ("The fox ran.", 15, 27)], [("The fox ran.", 15, 27), ("  Hello there.", 0, 14)])
    assert [(h["start"], h["end"]) for h in py_search_sentences(text, "fox")] == [(15, 27)]
    accents = "Ça été très bien. Nous irons à Zürich. Encore Zürich."
    hits = py_search_sentences(accents, "zürich")
    assert [accents[h["start"]:h["end"]] for h in hits] == ["Encore Zürich.", "Nous irons à Zürich."]
    # Single line feeds keep one paragraph; a blank line starts another.
    assert [h["text"] for h in py_search_paragraphs("One fox.\nTwo dogs.\nThree.", "dogs")] == [
        "One fox.\nTwo dogs.\nThree."]
    assert [h["text"] for h in py_search_paragraphs("One fox.\n\nTwo dogs.", "dogs")] == ["Two dogs."]


def test_query_edges():
    text = "The dog barked. A cat slept. The dog barked. Birds sang."
    for search, _ in SEARCHES:
        assert search("", "dog") == [] and search(text, "") == [] and search(text, " ... !") == []
        assert search(text, "dog", top_k=0) == []
        assert search("!!! ...", "dog") == []
    # Two identical sentences score the same; both come back, in text order.
    hits = py_search_sentences(text, "dog", top_k=100)
    assert [(h["start"], h["score"]) for h in hits] == [(0, hits[0]["score"]), (29, hits[0]["score"])]
    # Sentences without a query word are never returned.
    assert {h["text"] for h in py_search_sentences(text, "birds cat", top_k=100)} == {"A cat slept.", "Birds sang."}
    # Case: lowercase folds both sides; without it punctuation is still stripped.
    assert [h["text"] for h in py_search_sentences("A dog.", "DOG")] == ["A dog."]
    assert py_search_sentences("A dog.", "DOG", lowercase=False) == []
    assert [h["text"] for h in py_search_sentences("A dog.", "dog", lowercase=False)] == ["A dog."]
    # A query word given twice counts twice.
    once, twice = py_search_sentences(text, "cat dog"), py_search_sentences(text, "cat cat dog")
    assert twice[0]["text"] == "A cat slept." and twice[0]["score"] > once[0]["score"]


@pytest.mark.parametrize("call, error, argument", [
    (lambda: py_search_sentences(None, "x"), TypeError, "text"),
    (lambda: py_search_sentences("x", b"x"), TypeError, "query"),
    (lambda: py_search_sentences("x", "x", "model"), TypeError, "tokenizer"),
    (lambda: py_search_paragraphs("x", "x", PunktParameters()), TypeError, "tokenizer"),
    (lambda: py_search_sentences("x", "x", None, -1), OverflowError, "top_k"),
    (lambda: py_search_paragraphs("x", "x", top_k=1.5), TypeError, "top_k"),
    (lambda: py_search_sentences("x", "x", lowercase=1), TypeError, "lowercase"),
])
def test_argument_errors(call, error, argument):
    with pytest.raises(error) as info:
        call()
    assert f"while processing '{argument}'" in info.value.__notes__


def test_signatures():
    assert py_search_sentences.__text_signature__ == "(text, query, tokenizer=None, top_k=10, lowercase=True)"
    assert py_search_paragraphs.__text_signature__ == "(text, query, tokenizer=None, top_k=10, lowercase=True)"
    assert py_search_sentences.__doc__.startswith("Search within a document's sentences using BM25 scoring.")
    assert py_search_paragraphs.__doc__.startswith("Search within a document's paragraphs using BM25 scoring.")
