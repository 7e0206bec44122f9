"""quality: character classes, lines and paragraphs, token statistics, entropies."""

import math
import pickle
from collections import Counter

import pytest

from outcomes import raised, while_set_held
from word_sets import KINDS, word_set
from real_texts import license_text
from vesk_nlp_core import quality
from vesk_nlp_core.matching import FstMap, FstSet
from vesk_nlp_core.quality import (PyCharClassCounts, PyQualityRaw, PyWordStats, analyze_text, analyze_words,
                                   count_chars, entropy)
from vesk_nlp_core.token_properties import classify_token
from vesk_nlp_core.tokenizer import tokenize_words

CHAR_FIELDS = ["total_chars", "whitespace", "alpha", "digit", "alphanumeric", "upper", "lower", "punct", "symbol",
               "non_ascii", "newline", "line_count", "paragraph_count", "char_entropy"]
WORD_FIELDS = ["num_words", "unique_words", "total_word_chars", "max_freq", "token_entropy", "alphabetic_tokens",
               "in_lexicon", "format_tokens"]
CLASS_FIELDS = ["whitespace", "alpha", "digit", "upper", "lower", "punct", "symbol"]


def fields(obj, names):
    return {n: getattr(obj, n) for n in names}


def shannon(counts):
    """-sum(p * log2(p)) with the terms added in the given order."""
    total = sum(counts)
    h = 0.0
    for n in counts:
        if n:
            p = n / total
            h -= p * math.log2(p)
    return h


def char_entropy(text):
    c = Counter(text)
    return shannon([c[ch] for ch in sorted(c)])  # by increasing code point


def test_surface():
    assert quality.__all__ == ["PyCharClassCounts", "PyWordStats", "PyQualityRaw", "count_chars", "analyze_words",
                               "analyze_text", "entropy"]
    for cls in (PyCharClassCounts, PyWordStats, PyQualityRaw):
        assert cls.__module__ == "vesk_nlp_core._native.quality"
        with pytest.raises(TypeError):
            cls()
    c = count_chars("x")
    with pytest.raises(AttributeError):
        c.alpha = 3
    with pytest.raises(TypeError):
        pickle.dumps(c)


# ------------------------------------------------------------ count_chars

# Each character and the classes it counts in (at most one class, with
# upper or lower beside alpha).
CHAR_CLASSES = [
    ("A", {"alpha", "upper"}), ("z", {"alpha", "lower"}), ("7", {"digit"}),
    (" ", {"whitespace"}), ("\t", {"whitespace"}), ("\f", {"whitespace"}), ("\r", {"whitespace"}),
    ("\n", {"whitespace"}), ("\x0b", set()), ("\x00", set()), ("\x7f", set()),
    ("$", {"symbol"}), ("+", {"symbol"}), ("`", {"symbol"}), ("~", {"symbol"}), ("^", {"symbol"}),
    (",", {"punct"}), ("_", {"punct"}), ("#", {"punct"}), ("@", {"punct"}), ("{", {"punct"}),
    ("é", {"alpha", "lower"}), ("Ω", {"alpha", "upper"}), ("ǅ", {"alpha"}), ("中", {"alpha"}),
    ("ʰ", {"alpha", "lower"}), ("٣", {"digit"}), ("Ⅻ", {"digit"}), ("½", {"digit"}),
    ("\u00a0", {"whitespace"}), ("\u2028", {"whitespace"}), ("\u2029", {"whitespace"}), ("\u3000", {"whitespace"}),
    ("\u180e", {"whitespace"}), ("\u200b", {"whitespace"}), ("\ufeff", {"whitespace"}),
    ("\u0085", set()), ("\u00ad", set()), ("\u0301", set()), ("\U000e0001", set()),
    ("€", {"symbol"}), ("→", {"symbol"}), ("😀", {"symbol"}), ("«", {"punct"}), ("—", {"punct"}), ("¿", {"punct"}),
]


@pytest.mark.parametrize("ch, classes", CHAR_CLASSES)
def test_each_character_counts_in_its_class(ch, classes):
    c = fields(count_chars(ch), CHAR_FIELDS)
    assert {k for k in CLASS_FIELDS if c[k]} == classes
    assert all(c[k] == 1 for k in classes)
    assert c["total_chars"] == 1 and c["non_ascii"] == (ord(ch) >= 0x80)
    assert c["alphanumeric"] == c["alpha"] + c["digit"]
    assert c["char_entropy"] == 0.0 and math.copysign(1.0, c["char_entropy"]) == 1.0


def test_classes_add_up_over_a_mixed_text():
    text = "".join(ch * (i + 1) for i, (ch, _) in enumerate(CHAR_CLASSES))
    c = fields(count_chars(text), CHAR_FIELDS)
    for k in CLASS_FIELDS:
        assert c[k] == sum(i + 1 for i, (_, cls) in enumerate(CHAR_CLASSES) if k in cls), k
    assert c["total_chars"] == len(text)
    assert c["non_ascii"] == sum(ord(ch) >= 0x80 for ch in text)
    assert c["char_entropy"] == char_entropy(text)


def test_small_texts():
    assert fields(count_chars(""), CHAR_FIELDS) == dict.fromkeys(CHAR_FIELDS, 0)
    c = fields(count_chars("a$b"), CHAR_FIELDS)
    assert c == {**dict.fromkeys(CHAR_FIELDS, 0), "total_chars": 3, "alpha": 2, "alphanumeric": 2, "lower": 2,
                 "symbol": 1, "line_count": 1, "paragraph_count": 1, "char_entropy": math.log2(3)}
    c = fields(count_chars("a$bé"), CHAR_FIELDS)
    assert (c["alpha"], c["lower"], c["symbol"], c["non_ascii"], c["char_entropy"]) == (3, 3, 1, 1, 2.0)


@pytest.mark.parametrize(
    "text, newline, lines, paragraphs",
    [
        ("a", 0, 1, 1),
        ("a\nb", 1, 2, 1),
        ("a\n\nb", 2, 3, 2),
        ("a\r\n\r\nb", 4, 3, 2),
        ("a\n\r\nb", 3, 3, 2),   # CRs may stand between the breaks of a run
        ("a\n\n\nb", 3, 4, 2),   # a third break in a run adds no paragraph
        ("a\n \nb", 2, 3, 1),    # any other character ends the run
        ("a\n\x0b\nb", 2, 3, 1),
        ("a\r\rb", 2, 1, 1),     # a CR is no line break
        ("a\u2028b", 1, 2, 1),
        ("\u2029\u2029", 2, 3, 2),
        ("\n\u2028\r\u2029", 4, 4, 2),
        ("\n\n x \n\n", 4, 5, 3),
        ("\u0085\x0b\x0c", 0, 1, 1),
    ],
)
def test_lines_and_paragraphs(text, newline, lines, paragraphs):
    c = count_chars(text)
    assert (c.newline, c.line_count, c.paragraph_count) == (newline, lines, paragraphs)


def test_real_texts_match_a_reference_computation():
    for text in [license_text("\n\n", limit=10), license_text("\n\u00e9\u4e2d\u2028\U0001f600\n", limit=10)]:
        c = count_chars(text)
        assert c.total_chars == len(text)
        assert c.char_entropy == char_entropy(text)  # terms added by increasing code point
        assert c.line_count == 1 + sum(text.count(b) for b in "\n\u2028\u2029")
        assert c.whitespace == sum(ch.isspace() and ch not in "\x0b\x1c\x1d\x1e\x1f\x85" or ch in "\u180e\u200b\ufeff"
                                   for ch in text)


# ------------------------------------------------------------ analyze_words

def test_analyze_words_small_lists():
    assert fields(analyze_words([]), WORD_FIELDS) == dict.fromkeys(WORD_FIELDS, 0)
    w = fields(analyze_words(["a", "a", "b"]), WORD_FIELDS)
    assert w == {"num_words": 3, "unique_words": 2, "total_word_chars": 3, "max_freq": 2,
                 "token_entropy": shannon([2, 1]), "alphabetic_tokens": 3, "in_lexicon": 0, "format_tokens": 0}
    w = analyze_words(("Wörter", "wörter", "日本", "", "--"))  # any sequence; tokens as given
    assert (w.unique_words, w.total_word_chars, w.alphabetic_tokens, w.format_tokens) == (5, 16, 3, 2)


def test_analyze_words_counts_token_properties_on_real_tokens():
    tokens = license_text(" ").split()[:60000] + ["U.S.", "x²", "well-known", "€5", "#tag", ""]
    w = fields(analyze_words(tokens), WORD_FIELDS)
    flags = [classify_token(t) for t in tokens]
    counts = Counter(tokens)
    assert w["num_words"] == len(tokens) and w["unique_words"] == len(counts)
    assert w["max_freq"] == max(counts.values())
    assert w["total_word_chars"] == sum(map(len, tokens))
    assert w["token_entropy"] == shannon(list(counts.values()))  # by first occurrence
    assert w["alphabetic_tokens"] == sum(f["is_letter_word"] for f in flags)
    other = ("is_letter_word", "is_numeric_word", "is_alphanumeric_word", "is_hyphenated", "is_abbreviation")
    assert w["format_tokens"] == sum(not any(f[k] for k in other) for f in flags)


def test_analyze_words_argument_errors():
    assert raised(analyze_words, "abc") == (TypeError, "Can't extract `str` to `Vec`", ["while processing 'words'"])
    kind, _, notes = raised(analyze_words, ["a", 1])
    assert kind is TypeError and notes == ["while processing 'words'"]


# ------------------------------------------------------------ analyze_text

def test_analyze_text_is_chars_and_words_of_the_default_tokens():
    text = license_text("\n\n", limit=5) + "\n«Quoted», (bracketed) and trailing... 123 abc123"
    r = analyze_text(text)
    assert type(r) is PyQualityRaw
    assert fields(r.chars, CHAR_FIELDS) == fields(count_chars(text), CHAR_FIELDS)
    assert fields(r.words, WORD_FIELDS) == fields(analyze_words(tokenize_words(text)), WORD_FIELDS)
    # Each access makes a new copy.
    assert r.words is not r.words and r.chars is not r.chars
    assert type(r.words) is PyWordStats and type(r.chars) is PyCharClassCounts


@pytest.mark.parametrize("kind", KINDS)
def test_lexicon_lookups(kind):
    lex = word_set(kind, ["paris", "Rome", "straße", "σοφός"])
    r = analyze_text("Paris paris2 PARIS Rome ROME rome Straße STRASSE ΣΟΦΌΣ word", lexicon=lex)
    # Paris and PARIS by their lowercase, Rome as written, Straße lowercased,
    # ΣΟΦΌΣ lowercased as a whole (with its final sigma); not ROME, rome or
    # STRASSE, and paris2 is no letter word.
    assert r.words.in_lexicon == 5
    assert r.words.alphabetic_tokens == 9
    assert analyze_text("Paris", None).words.in_lexicon == 0
    assert analyze_text("Paris").words.in_lexicon == 0
    assert analyze_text("", lex).words.in_lexicon == 0


def test_analyze_text_argument_errors():
    text = "lexicon must be None, a vesk_nlp_core.matching.FstSet, or a vesk_nlp_core.lexicon.Lexicon"
    for bad in [{"paris"}, ["paris"], "paris", FstMap([("paris", 1)])]:
        assert raised(analyze_text, "Paris", bad) == (TypeError, text, [])
    kind, _, notes = raised(analyze_text, 5, "not a lexicon")  # the text is converted first
    assert kind is TypeError and notes == ["while processing 'text'"]


def test_a_lexicon_held_by_a_writer_fails_at_once():
    s = FstSet(["word"])
    assert while_set_held(s, analyze_text, "word", s) == ("InternalFaultException", "Already mutably borrowed", [])
    assert analyze_text("word", s).words.in_lexicon == 1


# ------------------------------------------------------------ entropy

@pytest.mark.parametrize(
    "counts, bits",
    [
        ([], 0.0), ([0, 0], 0.0), ([5], 0.0), ([0, 7, 0], 0.0), ([1, 1], 1.0), ([1, 1, 1, 1], 2.0),
        ([3, 3, 3, 3, 3, 3, 3, 3], 3.0), ([2, 1, 1], 1.5), ([2**63, 2**63], 1.0),
        ([2**64 - 1, 2**64 - 1], 1.0),  # a total past 64 bits
        (range(1, 101), shannon(range(1, 101))),
    ],
)
def test_entropy_of_known_distributions(counts, bits):
    h = entropy(counts)
    assert h == bits and math.copysign(1.0, h) == 1.0


def test_entropy_argument_errors():
    assert raised(entropy, "12") == (TypeError, "Can't extract `str` to `Vec`", ["while processing 'counts'"])
    for bad, kind in [([-1], OverflowError), ([2**64], OverflowError), ([1.5], TypeError), ({1, 2}, TypeError)]:
        got, _, notes = raised(entropy, bad)
        assert got is kind and notes == ["while processing 'counts'"]
