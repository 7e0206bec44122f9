"""Submodule ctfidf: class_tfidf against a NumPy computation of the formula,
its tie order, validation and edge cases."""
import re
import string
from collections import Counter

import numpy as np
import pytest
from outcomes import raised_named
from real_texts import license_text

from vesk_nlp_core._native import ctfidf

class_tfidf = ctfidf.class_tfidf


# ---------------------------------------------------------------- a reference written from the rules

def words_of(text, lowercase, prefix, stopwords):
    """The kept words of an ASCII text: whitespace split, ASCII punctuation
    trimmed, lowercased, cut, then stopwords and one-character words left out."""
    out = []
    for chunk in text.split():
        w = chunk.strip(string.punctuation)
        if lowercase:
            w = w.lower()
        if prefix:
            w = w[:prefix]
        if w and w not in stopwords and len(w) >= 2:
            out.append(w)
    return out


def reference(texts, class_ids, n_classes, ngram_min, ngram_max, top_k, min_df=1,
              reduce_frequent_words=False, bm25_weighting=False, lowercase=True, token_prefix=0, stopwords=None):
    """class_tfidf computed with a class-by-term count matrix in NumPy."""
    stop = set(stopwords or ())
    per_class = [Counter() for _ in range(n_classes)]
    for text, c in zip(texts, class_ids):
        w = words_of(text, lowercase, token_prefix, stop)
        for n in range(ngram_min, ngram_max + 1):
            per_class[c].update(" ".join(w[i:i + n]) for i in range(len(w) - n + 1))
    vocab = sorted(set().union(*per_class))
    counts = np.array([[pc[t] for t in vocab] for pc in per_class], dtype=np.float64).reshape(n_classes, len(vocab))
    global_n = counts.sum(axis=0)
    average = counts.sum() / n_classes
    with np.errstate(divide="ignore", invalid="ignore"):
        tf = counts / counts.sum(axis=1, keepdims=True)
        if reduce_frequent_words:
            tf = np.sqrt(tf)
        if bm25_weighting:
            idf = np.log(np.maximum((average - global_n + 0.5) / (global_n + 0.5) + 1, 1))
        else:
            idf = np.log(average / global_n + 1)
        weights = tf * idf
    result = []
    for c in range(n_classes):
        keep = [(vocab[j], weights[c, j]) for j in range(len(vocab))
                if counts[c, j] > 0 and global_n[j] >= min_df and weights[c, j] > 0]
        keep.sort(key=lambda p: (-p[1], p[0].encode()))
        result.append(keep[:top_k])
    return result


def assert_matches(got, want):
    assert [[t for t, _ in c] for c in got] == [[t for t, _ in c] for c in want]
    for gc, wc in zip(got, want):
        assert [w for _, w in gc] == pytest.approx([w for _, w in wc], rel=1e-12)


# ---------------------------------------------------------------- weights

def test_worked_example():
    texts, ids = ["apple banana apple", "banana cherry"], [0, 1]
    assert class_tfidf(texts, ids, 2, 1, 1, 10) == [
        [("apple", pytest.approx(0.540620, abs=1e-6)), ("banana", pytest.approx(0.270310, abs=1e-6))],
        [("cherry", pytest.approx(0.626381, abs=1e-6)), ("banana", pytest.approx(0.405465, abs=1e-6))],
    ]
    table = [
        (dict(bm25_weighting=True), [[0.224315, 0.112157], [0.423649, 0.168236]]),
        (dict(reduce_frequent_words=True), [[0.662122, 0.468191], [0.885837, 0.573414]]),
    ]
    for options, weights in table:
        got = class_tfidf(texts, ids, 2, 1, 1, 10, **options)
        assert [[t for t, _ in c] for c in got] == [["apple", "banana"], ["cherry", "banana"]]
        assert [[w for _, w in c] for c in got] == [pytest.approx(w, abs=1e-6) for w in weights]
    assert [[t for t, _ in c] for c in class_tfidf(texts, ids, 2, 1, 1, 10, min_df=2)] == [
        ["apple", "banana"], ["banana"]]


def test_bm25_leaves_out_terms_at_or_above_average():
    texts, ids = ["common common rare", "common"], [0, 1]
    got = class_tfidf(texts, ids, 2, 1, 1, 10)
    assert [t for t, _ in got[0]] == ["rare", "common"] and [t for t, _ in got[1]] == ["common"]
    assert [w for _, w in got[0] + got[1]] == pytest.approx([0.366204, 0.340550, 0.510826], abs=1e-6)
    got = class_tfidf(texts, ids, 2, 1, 1, 10, bm25_weighting=True)
    assert got == [[("rare", pytest.approx(0.231049, abs=1e-6))], []]


@pytest.fixture(scope="module")
def licence_corpus():
    """Paragraphs of the licence texts, labelled by a hash of their first word
    into five classes (class 5 of six is left without texts)."""
    paragraphs = [p for p in re.split(r"\n\s*\n", license_text("\n\n", limit=8)) if p.strip()]
    paragraphs = [p for p in paragraphs if p.isascii()][:400]
    ids = [sum(map(ord, p.split()[0])) % 5 for p in paragraphs]
    return paragraphs, ids


@pytest.mark.parametrize("options", [
    dict(ngram_min=1, ngram_max=1, top_k=25),
    dict(ngram_min=1, ngram_max=3, top_k=40, min_df=3),
    dict(ngram_min=2, ngram_max=2, top_k=30, reduce_frequent_words=True),
    dict(ngram_min=1, ngram_max=2, top_k=30, bm25_weighting=True),
    dict(ngram_min=1, ngram_max=2, top_k=2**64 - 1, lowercase=False, stopwords=["the", "of", "The", "to"]),
    dict(ngram_min=1, ngram_max=2, top_k=50, token_prefix=4, stopwords=["lice", "soft"]),
])
def test_weights_match_numpy(licence_corpus, options):
    texts, ids = licence_corpus
    got = class_tfidf(texts, ids, 6, **options)
    want = reference(texts, ids, 6, **options)
    assert got[5] == [] and sum(map(len, got)) > 20
    assert_matches(got, want)
    assert all(type(t) is tuple and type(t[0]) is str and type(t[1]) is float for c in got for t in c)


def test_equal_weights_come_in_byte_order():
    # One class, every word once: all weights equal, so the order is the terms' byte order
    # (which is code point order: ASCII upper case first, then the two-byte letters).
    text = "zeta Ärger apple Zebra éclair Apple banana"
    got = class_tfidf([text], [0], 1, 1, 1, 10, lowercase=False)
    assert [t for t, _ in got[0]] == ["Apple", "Zebra", "apple", "banana", "zeta", "Ärger", "éclair"]
    assert len({w for _, w in got[0]}) == 1
    # Ties among the best and a cut through them: top_k keeps the first in byte order.
    got = class_tfidf(["bb a2 cc a1 cc", "xx"], [0, 1], 2, 1, 1, 2)
    assert [t for t, _ in got[0]] == ["cc", "a1"]


# ---------------------------------------------------------------- words and n-grams

@pytest.mark.parametrize("texts, options, terms", [
    # Stopwords leave gaps that n-grams span.
    (["the big cat"], dict(ngram_max=2, stopwords=["the"]), {"big", "cat", "big cat"}),
    (["big a cat"], dict(ngram_min=2, ngram_max=2), {"big cat"}),
    (["big, (the) cat!"], dict(ngram_min=2, ngram_max=3, stopwords=["the"]), {"big cat"}),
    # Stopwords are compared with the word as normalised.
    (["The cat"], dict(stopwords=["The"]), {"the", "cat"}),
    (["The cat"], dict(stopwords=["The"], lowercase=False), {"cat"}),
    (["kitten kittens"], dict(token_prefix=4, stopwords=["kitten"]), {"kitt"}),
    (["kitten kittens dog"], dict(token_prefix=4, stopwords=["kitt"]), {"dog"}),
    # Words of one code point never count, also after the cut.
    (["a b c d"], dict(ngram_max=2), set()),
    (["ab cd"], dict(token_prefix=1), set()),
    (["é ñ ab"], dict(), {"ab"}),
    (["éé ñ"], dict(), {"éé"}),
    # An n-gram range beyond the number of words, up to the largest value.
    (["one two three"], dict(ngram_min=3, ngram_max=2**64 - 1), {"one two three"}),
    (["one two"], dict(ngram_min=3, ngram_max=9), set()),
    (["", "   ", "!!"], dict(), set()),
])
def test_counted_terms(texts, options, terms):
    options = {"ngram_min": 1, "ngram_max": 1, **options}
    got = class_tfidf(texts, [0] * len(texts), 1, top_k=100, **options)
    assert {t for t, _ in got[0]} == terms


def test_texts_of_one_class_are_pooled():
    got = class_tfidf(["red red", "blue", "red green"], [1, 0, 1], 2, 1, 1, 10)
    assert [t for t, _ in got[1]] == ["red", "green"]
    assert got[1] == reference(["red red", "blue", "red green"], [1, 0, 1], 2, 1, 1, 10)[1]


# ---------------------------------------------------------------- shape of the result

@pytest.mark.parametrize("texts, ids, n_classes, top_k, want", [
    ([], [], 0, 5, []),
    ([], [], 3, 5, [[], [], []]),
    (["alpha beta"], [1], 3, 0, [[], [], []]),
    (["x y"], [0], 2, 5, [[], []]),
])
def test_empty_results(texts, ids, n_classes, top_k, want):
    assert class_tfidf(texts, ids, n_classes, 1, 1, top_k) == want


def test_classes_without_texts_cost_nothing_but_their_lists():
    got = class_tfidf(["alpha beta", "gamma"], [200_000, 7], 1_000_000, 1, 1, 5)
    assert len(got) == 1_000_000 and sum(map(len, got)) == 3
    assert [t for t, _ in got[200_000]] == ["alpha", "beta"] and [t for t, _ in got[7]] == ["gamma"]
    got[0].append(1)
    assert got[1] == []


def test_a_class_count_beyond_memory_is_refused():
    assert raised_named(class_tfidf, ["alpha"], [0], 2**63, 1, 1, 5)[0] == "MemoryError"
    # Validation comes first.
    assert raised_named(class_tfidf, ["alpha"], [2**32 - 1], 2**32 - 1, 1, 1, 5)[0] == "ValueError"


# ---------------------------------------------------------------- errors

@pytest.mark.parametrize("args, kwargs, want", [
    ((["a", "b"], [0], 1, 1, 1, 1), {}, ("ValueError", "texts and class_ids length mismatch: 2 vs 1")),
    ((["a"], [0], 1, 0, 1, 1), {}, ("ValueError", "invalid ngram range: (0, 1); require 1 <= min <= max")),
    ((["a"], [0], 1, 3, 2, 1), {}, ("ValueError", "invalid ngram range: (3, 2); require 1 <= min <= max")),
    ((["a", "b", "c"], [0, 4, 3], 3, 1, 1, 1), {}, ("ValueError", "class id 4 is out of range for n_classes 3")),
    ((["a"], [3], 3, 1, 1, 1), {}, ("ValueError", "class id 3 is out of range for n_classes 3")),
    # The checks come in a fixed order: lengths, n-gram range, class ids.
    ((["a"], [9, 9], 1, 0, 1, 1), {}, ("ValueError", "texts and class_ids length mismatch: 1 vs 2")),
    ((["a"], [9], 1, 2, 1, 1), {}, ("ValueError", "invalid ngram range: (2, 1); require 1 <= min <= max")),
])
def test_validation(args, kwargs, want):
    assert raised_named(class_tfidf, *args, **kwargs)[:2] == want


@pytest.mark.parametrize("args, kwargs, want", [
    (("a b", [0], 1, 1, 1, 1), {}, ("TypeError", "Can't extract `str` to `Vec`", ["while processing 'texts'"])),
    ((["a"], "0", 1, 1, 1, 1), {}, ("TypeError", "Can't extract `str` to `Vec`", ["while processing 'class_ids'"])),
    ((["a"], [0], 1, 1, 1, 1), dict(stopwords="the"),
     ("TypeError", "Can't extract `str` to `Vec`", ["while processing 'stopwords'"])),
    ((["a"], [2**32], 1, 1, 1, 1), {},
     ("OverflowError", "out of range integral type conversion attempted", ["while processing 'class_ids'"])),
    ((["a"], [-1], 1, 1, 1, 1), {},
     ("OverflowError", "out of range integral type conversion attempted", ["while processing 'class_ids'"])),
    ((["a"], [0], -1, 1, 1, 1), {}, ("OverflowError", None, ["while processing 'n_classes'"])),
    ((["a"], [0], 1, 1, 1, 1), dict(min_df=2**32),
     ("OverflowError", "out of range integral type conversion attempted", ["while processing 'min_df'"])),
    (([1], [0], 1, 1, 1, 1), {}, ("TypeError", None, ["while processing 'texts'"])),
    ((["a"], [0], 1, 1, 1, 1), dict(lowercase=1), ("TypeError", None, ["while processing 'lowercase'"])),
    ((["a"], [0], 1, 1, 1, 1), dict(stopwords={"a"}), ("TypeError", None, ["while processing 'stopwords'"])),
])
def test_conversion_errors(args, kwargs, want):
    kind, message, notes = raised_named(class_tfidf, *args, **kwargs)
    assert (kind, notes) == (want[0], want[2])
    if want[1] is not None:
        assert message == want[1]


def test_signature_and_membership():
    assert ctfidf.__all__ == ["class_tfidf"]
    assert class_tfidf.__text_signature__ == (
        "(texts, class_ids, n_classes, ngram_min, ngram_max, top_k, min_df=1, reduce_frequent_words=False, "
        "bm25_weighting=False, lowercase=True, token_prefix=0, stopwords=None)")
    got = class_tfidf(texts=["apple banana"], class_ids=[0], n_classes=1, ngram_min=1, ngram_max=1, top_k=1,
                      stopwords=None)
    assert got == [[("apple", pytest.approx(0.5 * np.log(3)))]]
