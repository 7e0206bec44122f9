"""The word tokenizer: class Tokenizer and the functions of submodule `tokenizer`."""

import copy
import pickle
import re
import sys
import threading
import unicodedata

import pytest
from outcomes import borrow_conflict

from real_texts import license_text
from vesk_nlp_core._native.matching import RegexMatcher
from vesk_nlp_core._native.spans import PyTokenSpan
from vesk_nlp_core._native.tokenizer import (
    Tokenizer, tokenize, tokenize_batch, tokenize_words, tokenize_words_batch,
)


def triples(spans):
    return [(s.text, s.start, s.end) for s in spans]


# ------------------------------------------------------------------ normalisation

NORMALIZE = [
    # (constructor keywords, text, tokens)
    ({}, "(hello)", ["hello"]),
    ({"keep_punctuation": True}, "(hello)", ["(hello)"]),
    ({}, "-- ... «» ¿?", []),
    ({"keep_punctuation": True}, "-- ... «»", ["--", "...", "«»"]),
    # Only the ends are stripped.
    ({}, "e-mail (U.S.A.) don't", ["e-mail", "U.S.A", "don't"]),
    # Every printable ASCII character that is no letter or digit is punctuation...
    ({}, "$5 +1 <a> ^b^ `c` |d| ~e~ =f=", ["5", "1", "a", "b", "c", "d", "e", "f"]),
    # ...but beyond ASCII only the P categories are: symbols and emoji stay.
    ({}, "€5 5€ ±1 🙂hi ©", ["€5", "5€", "±1", "🙂hi", "©"]),
    ({}, "¿qué? «hello», „Wort“ 『本』", ["qué", "hello", "Wort", "本"]),
    # Full lowercase, not case folding; Final_Sigma decided inside the stripped chunk.
    ({"lowercase": True}, "STRASSE Straße ẞ", ["strasse", "straße", "ß"]),
    ({"lowercase": True}, "ΣΑΣ Σ ΑΣ. ΑΣ'Α", ["σας", "σ", "ας", "ασ'α"]),
    ({"lowercase": True, "keep_punctuation": True}, "ΑΣ. (ΑΣ)", ["ας.", "(ας)"]),
    ({"lowercase": True}, "İstanbul", ["i\u0307stanbul"]),
    # The prefix counts code points after lowercasing: İ became two.
    ({"lowercase": True, "prefix": 1}, "İstanbul", ["i"]),
    ({"lowercase": True, "prefix": 2}, "İstanbul", ["i\u0307"]),
    ({"prefix": 2}, "été ((abc)) e\u0301te", ["ét", "ab", "e\u0301"]),
    ({"prefix": 3}, "🙂🙂🙂🙂 ab", ["🙂🙂🙂", "ab"]),
    # Stopwords and the index match the final token byte for byte.
    ({"lowercase": True, "prefix": 4, "stopwords": ["the", "a"]}, "The Automobile Industry", ["auto", "indu"]),
    ({"lowercase": True, "stopwords": ["The"]}, "The the", ["the", "the"]),
    ({"lowercase": True, "prefix": 4, "stopwords": ["automobile"]}, "Automobile", ["auto"]),
    ({"lowercase": True, "prefix": 4, "stopwords": ["auto"]}, "Automobile automatic auto autumn", ["autu"]),
    ({"stopwords": ["the,"]}, "the, the", ["the", "the"]),
    ({"keep_punctuation": True, "stopwords": ["(a)"]}, "(a) a", ["a"]),
    ({"index": []}, "a b", ["a", "b"]),
    ({"index": ["b", "c"]}, "a b c, C", ["b", "c"]),
    ({"lowercase": True, "prefix": 4, "index": ["auto"]}, "Automobile cars", ["auto"]),
    ({"stopwords": ["x"], "index": ["x", "y"]}, "x y z", ["y"]),
]


@pytest.mark.parametrize("kwargs,text,expected", NORMALIZE)
def test_normalisation(kwargs, text, expected):
    t = Tokenizer(**kwargs)
    assert t.tokenize_words(text) == expected
    assert [s.text for s in t.tokenize(text)] == expected
    # The default expression separates these texts the same way.
    assert t.tokenize_regex_words(text) == expected


def test_final_sigma_sees_the_chunk_not_the_text():
    # U+200B separates chunks but is case-ignorable: in "Α\u200bΣ" the sigma
    # ends a word of the text, yet its chunk is the sigma alone.
    assert Tokenizer(lowercase=True).tokenize_words("Α\u200bΣ") == ["α", "σ"]
    # The default expression keeps U+200B inside the chunk.
    assert Tokenizer(lowercase=True).tokenize_regex_words("Α\u200bΣ") == ["α\u200bς"]


# ------------------------------------------------------------------ separators

SEPARATORS = [
    # character, separates chunks in tokenize, separates with the default expression
    ("\t", True, True), ("\n", True, True), ("\x0c", True, True), ("\r", True, True), (" ", True, True),
    ("\x0b", False, True), ("\x85", False, True),
    ("\x1c", False, False), ("\x1f", False, False),
    ("\xa0", True, True), ("\u1680", True, True), ("\u2000", True, True), ("\u200a", True, True),
    ("\u2028", True, True), ("\u2029", True, True), ("\u202f", True, True), ("\u205f", True, True),
    ("\u3000", True, True),
    ("\u180e", True, False), ("\u200b", True, False), ("\ufeff", True, False),
    ("\u200c", False, False), ("\u200d", False, False), ("\u2060", False, False),
]


@pytest.mark.parametrize("sep,in_scan,in_pattern", SEPARATORS, ids=[f"U+{ord(s[0]):04X}" for s in SEPARATORS])
def test_separators(sep, in_scan, in_pattern):
    text = "a" + sep + "b"
    t = Tokenizer()
    assert t.tokenize_words(text) == (["a", "b"] if in_scan else [text])
    assert t.tokenize_regex_words(text) == (["a", "b"] if in_pattern else [text])
    assert triples(t.tokenize(text)) == ([("a", 0, 1), ("b", 2, 3)] if in_scan else [(text, 0, 3)])


def _is_z(c):
    return unicodedata.category(c) in ("Zs", "Zl", "Zp")


def _all_characters_text():
    """Every character but the surrogates, each between two letters."""
    chars = [chr(cp) for cp in range(sys.maxunicode + 1) if not 0xD800 <= cp <= 0xDFFF]
    return "x" + "x".join(chars) + "x", chars


def _chunks(text, separators):
    cls = "".join(re.escape(c) for c in sorted(separators))
    return [(m.group(), m.start(), m.end()) for m in re.finditer(f"[^{cls}]+", text)]


def test_separator_sets_over_every_character():
    text, chars = _all_characters_text()
    scan = {c for c in chars if _is_z(c) or c in "\t\n\x0c\r \u180e\u200b\ufeff"}
    # White_Space is the Z categories plus TAB to CR and U+0085.
    pattern = {c for c in chars if _is_z(c) or c in "\t\n\x0b\x0c\r\x85"}
    t = Tokenizer(keep_punctuation=True)
    assert triples(t.tokenize(text)) == _chunks(text, scan)
    expected = _chunks(text, pattern)
    assert triples(t.tokenize_regex(text)) == expected
    # The default expression run by the regular-expression engine agrees.
    assert triples(t.tokenize_regex(text, r"[^\s\p{Z}]+")) == expected


# ------------------------------------------------------------------ offsets

MIXED = ("Ελληνικά «λέξεις», 日本語の文章。 emoji 🙂👍🏽 café\u0301 naïve — ok\u2003tab\tend\n"
         "Ünïcödé (ΣΟΦΙΑ) İstanbul\u00a0x—y «»  ")


def test_character_offsets_give_the_raw_chunk_on_mixed_script_text():
    text = MIXED + license_text("\n— ünïcödé — ελληνικά —\n")
    scan = {c for c in set(text) if _is_z(c) or c in "\t\n\x0c\r\u180e\u200b\ufeff"}
    chunks = _chunks(text, scan)
    assert len(chunks) > 3 * 4096  # several pieces of results
    raw = Tokenizer(keep_punctuation=True)
    assert triples(raw.tokenize(text)) == chunks
    assert raw.tokenize_words(text) == [c[0] for c in chunks]
    # Normalised tokens keep their chunk's offsets; the text lies inside it.
    by_start = {start: (chunk, end) for chunk, start, end in chunks}
    spans = Tokenizer().tokenize(text)
    assert len(spans) < len(chunks)  # some chunks are punctuation only
    for s in spans:
        chunk, end = by_start[s.start]
        assert s.end == end and text[s.start:s.end] == chunk
        assert s.text and s.text in chunk
    lowered = Tokenizer(lowercase=True).tokenize(text)
    assert [(s.start, s.end) for s in lowered] == [(s.start, s.end) for s in spans]
    assert [s.text for s in lowered] == [s.text.lower() for s in spans]


@pytest.mark.parametrize("pattern", [r"\w+", r"\w*", r"[^\s,.]+", r"(\pL)(\pL)?"])
def test_regex_tokens_are_the_non_empty_matches(pattern):
    text = MIXED * 3
    matches = [(m.text, m.start, m.end) for m in RegexMatcher(pattern).find_all(text) if m.text]
    t = Tokenizer(keep_punctuation=True)
    assert triples(t.tokenize_regex(text, pattern)) == matches
    assert t.tokenize_regex_words(text, pattern) == [m[0] for m in matches]


def test_worked_examples():
    assert triples(tokenize("déjà vu")) == [("déjà", 0, 4), ("vu", 5, 7)]
    assert triples(tokenize("«hello», world")) == [("hello", 0, 8), ("world", 9, 14)]
    assert triples(Tokenizer().tokenize_regex("a-b c", r"\w+")) == [("a", 0, 1), ("b", 2, 3), ("c", 4, 5)]
    assert triples(Tokenizer().tokenize_regex("a-b c", r"\w*")) == [("a", 0, 1), ("b", 2, 3), ("c", 4, 5)]
    assert triples(Tokenizer(lowercase=True).tokenize_regex("(Hello) x", r"\S+")) == [("hello", 0, 7), ("x", 8, 9)]
    for empty in ("", "  \t\n\u3000", "-- «»"):
        assert tokenize(empty) == [] and tokenize_words(empty) == []


def test_results_are_token_spans():
    spans = Tokenizer(lowercase=True).tokenize("Ab (cd) ef")
    assert spans == [PyTokenSpan("ab", 0, 2), PyTokenSpan("cd", 3, 7), PyTokenSpan("ef", 8, 10)]
    assert [hash(s) for s in spans] == [hash(PyTokenSpan(*s.__getnewargs__())) for s in spans]
    assert repr(spans[1]) == 'TokenSpan(text="cd", start=3, end=7)'
    assert all(type(s) is PyTokenSpan and s.text == s.text for s in spans)


# ------------------------------------------------------------------ batches and functions

def test_batches_equal_one_call_per_text():
    # Many short texts share a piece of results; a long one runs over several.
    texts = ["", "a b", "Ünï (cöd)", MIXED, "x" * 10 + " y", MIXED * 700, "", "one"] + ["ΑΣ b, Ç"] * 3000
    t = Tokenizer(lowercase=True, prefix=3, stopwords=["a"])
    assert t.tokenize_batch(texts) == [t.tokenize(x) for x in texts]
    assert t.tokenize_words_batch(tuple(texts)) == [t.tokenize_words(x) for x in texts]
    for pattern in (None, r"\w+"):
        assert t.tokenize_regex_batch(texts, pattern) == [t.tokenize_regex(x, pattern) for x in texts]
        assert t.tokenize_regex_words_batch(texts, pattern) == [t.tokenize_regex_words(x, pattern) for x in texts]
    assert tokenize_batch(texts, True, 3) == [Tokenizer(lowercase=True, prefix=3).tokenize(x) for x in texts]
    assert tokenize_words_batch(texts, lowercase=True) == [tokenize_words(x, lowercase=True) for x in texts]
    assert tokenize_batch([]) == [] and t.tokenize_regex_words_batch([]) == []
    assert [triples(x) for x in tokenize_batch(["", "a b"])] == [[], [("a", 0, 1), ("b", 2, 3)]]


def test_batches_of_many_groups_equal_one_call_per_text():
    # Texts are tokenized in groups of about 32 KiB on the worker pool, a
    # window of groups at a time; a text over a group's size is a group of its
    # own, read a piece at a time. Lines of every kind, enough for several windows.
    lines = ["Grüße, naïve (ÀB) x", "", "日本語の 文章", "ÿes Ā-b", "one"] * 60000
    lines[40000:40000] = [MIXED * 800, "tail"]
    for lowercase in (False, True):
        assert tokenize_words_batch(lines, lowercase=lowercase) == [
            tokenize_words(x, lowercase=lowercase) for x in lines]
    assert Tokenizer().tokenize_batch(lines[39995:40010]) == [Tokenizer().tokenize(x) for x in lines[39995:40010]]


@pytest.mark.parametrize("text,lowercase,want", [
    # Tokens of characters below U+0100 are made from Latin-1; others by the UTF-8 decoder.
    ("Grüße naïve ÿes \x80x", False, ["Grüße", "naïve", "ÿes", "\x80x"]),
    ("ÀB ĀB ÞÿĀ", True, ["àb", "āb", "þÿā"]),
    ("«Ça» va.", False, ["Ça", "va"]),
])
def test_words_beyond_ascii(text, lowercase, want):
    got = tokenize_words(text, lowercase=lowercase)
    assert got == want and all(type(w) is str for w in got)
    assert tokenize_words_batch([text, text], lowercase=lowercase) == [want, want]


def test_module_functions_strip_and_never_drop_stopwords():
    assert tokenize_words("The a (AND) of", lowercase=True) == ["the", "a", "and", "of"]
    assert tokenize_words("(Automobile)", prefix=4) == ["Auto"]
    assert triples(tokenize(text="(Ab)", lowercase=True, prefix=1)) == [("a", 0, 4)]


def test_str_subclass_texts():
    class S(str):
        pass

    spans = Tokenizer().tokenize(S("héllo wörld"))
    assert triples(spans) == [("héllo", 0, 5), ("wörld", 6, 11)]
    # A text that is a single token, given as a subclass, still gives a plain str.
    for words in (tokenize_words_batch([S("a b"), S("wörd"), "word"]), [tokenize_words(S("wörd"))]):
        assert all(type(w) is str for ws in words for w in ws)
    assert tokenize_words_batch([S("a b"), S("wörd"), "word"]) == [["a", "b"], ["wörd"], ["word"]]
    assert type(Tokenizer().tokenize(S("wörd"))[0].text) is str


# ------------------------------------------------------------------ pickling

def test_pickle_round_trip_of_a_configured_tokenizer():
    t = Tokenizer(True, False, 3, ["the", "a"], ("aut", "ind", "the"))
    text = "The Automobile Industry (A) autumn"
    for clone in (pickle.loads(pickle.dumps(t)), copy.copy(t), copy.deepcopy(t)):
        assert type(clone) is Tokenizer and clone is not t
        lowercase, keep, prefix, stopwords, index = clone.__getnewargs__()
        assert (lowercase, keep, prefix, sorted(stopwords), sorted(index)) == (
            True, False, 3, ["a", "the"], ["aut", "ind", "the"])
        assert clone.tokenize(text) == t.tokenize(text)
        assert triples(clone.tokenize(text)) == [("aut", 4, 14), ("ind", 15, 23), ("aut", 28, 34)]


def test_getnewargs():
    assert Tokenizer(stopwords=[]).__getnewargs__() == (False, False, 0, None, None)
    assert Tokenizer(index=["x", "x"]).__getnewargs__() == (False, False, 0, None, ["x"])
    big = 2**64 - 1
    assert Tokenizer(keep_punctuation=True, prefix=big).__getnewargs__() == (False, True, big, None, None)
    assert pickle.loads(pickle.dumps(Tokenizer(prefix=big))).tokenize_words("abc") == ["abc"]


# ------------------------------------------------------------------ bad input

STR_AS_LIST = "Can't extract `str` to `Vec`"

BAD_ARGUMENTS = [
    # (call, exception, message or None, parameter named in the note)
    (lambda: Tokenizer(stopwords="the"), TypeError, STR_AS_LIST, "stopwords"),
    (lambda: Tokenizer(index="x"), TypeError, STR_AS_LIST, "index"),
    (lambda: Tokenizer().tokenize_batch("ab"), TypeError, STR_AS_LIST, "texts"),
    (lambda: Tokenizer().tokenize_regex_words_batch("ab"), TypeError, STR_AS_LIST, "texts"),
    (lambda: tokenize_words_batch("ab"), TypeError, STR_AS_LIST, "texts"),
    (lambda: Tokenizer(stopwords=["a", 1]), TypeError, "'int' object is not an instance of 'str'", "stopwords"),
    (lambda: tokenize_batch(["a", None]), TypeError, "'None' is not an instance of 'str'", "texts"),
    (lambda: Tokenizer().tokenize(b"a"), TypeError, "'bytes' object is not an instance of 'str'", "text"),
    (lambda: Tokenizer().tokenize_regex("a", 5), TypeError, "'int' object is not an instance of 'str'", "pattern"),
    (lambda: Tokenizer(lowercase=1), TypeError, "'int' object is not an instance of 'bool'", "lowercase"),
    (lambda: tokenize("a", keep_punctuation=True), TypeError,
     "tokenize() got an unexpected keyword argument 'keep_punctuation'", None),
    (lambda: tokenize("a", prefix=-1), OverflowError, None, "prefix"),
    (lambda: Tokenizer(prefix=2**64), OverflowError, None, "prefix"),
    (lambda: Tokenizer().tokenize("a\ud800"), UnicodeEncodeError, None, "text"),
    (lambda: Tokenizer().tokenize_words_batch(["ok", "\udfff"]), UnicodeEncodeError, None, "texts"),
    (lambda: Tokenizer(stopwords=["\ud800"]), UnicodeEncodeError, None, "stopwords"),
    (lambda: Tokenizer().tokenize_regex("a", "\ud800"), UnicodeEncodeError, None, "pattern"),
]


@pytest.mark.parametrize("call,etype,message,param", BAD_ARGUMENTS)
def test_bad_arguments(call, etype, message, param):
    with pytest.raises(etype) as e:
        call()
    if message is not None:
        assert str(e.value) == message
    assert getattr(e.value, "__notes__", []) == ([f"while processing '{param}'"] if param else [])


@pytest.mark.parametrize("pattern", ["(", "(?<=a)b", "a{2,1}", "\\1"])
def test_bad_pattern_raises_the_engine_text_alone(pattern):
    with pytest.raises(ValueError) as matcher_error:
        RegexMatcher(pattern)
    engine_text = str(matcher_error.value).removeprefix("invalid regex: ")
    t = Tokenizer()
    calls = [
        lambda: t.tokenize_regex("a b", pattern),
        lambda: t.tokenize_regex_words("a b", pattern),
        lambda: t.tokenize_regex_batch([], pattern),  # compiled before any text
        lambda: t.tokenize_regex_words_batch(["a b"], pattern=pattern),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == engine_text
    assert engine_text.startswith("regex parse error:")
    assert t.tokenize_regex_words("a b") == ["a", "b"]  # the object is free again


# ------------------------------------------------------------------ borrows

BIG = "Word, other (words) and more " * 200_000


def test_regex_methods_take_the_object_exclusively():
    t = Tokenizer(lowercase=True)
    assert borrow_conflict(lambda: t.tokenize_regex_words(BIG, r"\w+"), lambda: t.tokenize_words("a b")) == \
        "Already mutably borrowed"
    assert borrow_conflict(lambda: t.tokenize_words(BIG), lambda: t.tokenize_regex_words("a b")) == "Already borrowed"


def test_whitespace_methods_share_the_object():
    t = Tokenizer(lowercase=True)
    expected = t.tokenize_words(BIG)
    results = []

    def read():
        results.append(t.tokenize_words(BIG) == expected and t.__getnewargs__()[0])

    threads = [threading.Thread(target=read) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert results == [True] * 4


# ------------------------------------------------------------------ surface

METHODS = [
    ("__getnewargs__", "($self)", None),
    ("tokenize", "($self, text)", "Tokenize text using whitespace scanning."),
    ("tokenize_words", "($self, text)", "Tokenize and return only the token strings (no spans)."),
    ("tokenize_batch", "($self, texts)", "Tokenize multiple texts in one call."),
    ("tokenize_words_batch", "($self, texts)", "Tokenize multiple texts and return token strings only."),
    ("tokenize_regex", "($self, text, pattern=None)", "Tokenize using regex pattern matching."),
    ("tokenize_regex_words", "($self, text, pattern=None)", "Tokenize using regex and return only the token strings."),
    ("tokenize_regex_batch", "($self, texts, pattern=None)", "Tokenize multiple texts with an optional regex pattern."),
    ("tokenize_regex_words_batch", "($self, texts, pattern=None)",
     "Tokenize multiple texts with an optional regex pattern and return words only."),
]


def test_class_surface():
    assert Tokenizer.__doc__.startswith(
        "Configurable word tokenizer with Unicode whitespace, punctuation stripping,\n"
        "prefix truncation, stopword filtering, and span tracking.")
    own = [k for k in vars(Tokenizer) if not k.startswith("__") or k == "__getnewargs__"]
    assert own == [m[0] for m in METHODS]
    for name, signature, summary in METHODS:
        method = getattr(Tokenizer, name)
        assert method.__text_signature__ == signature
        if summary:
            assert method.__doc__.split("\n")[0] == summary
    assert "default non-whitespace pattern" in Tokenizer.tokenize_regex.__doc__
    t = Tokenizer()
    with pytest.raises(AttributeError):
        t.lowercase = True
    assert t != Tokenizer() and t == t  # identity semantics


@pytest.mark.parametrize("fn,summary", [
    (tokenize, "Convenience function: tokenize text with default settings."),
    (tokenize_batch, "Convenience function: tokenize many texts with default settings."),
    (tokenize_words, "Convenience function: tokenize and return just the word strings."),
    (tokenize_words_batch, "Convenience function: tokenize many texts and return only words."),
])
def test_function_docstrings(fn, summary):
    assert fn.__doc__ == summary
