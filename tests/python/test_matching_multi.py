"""MultiPatternMatcher: match kinds, case folding, word boundaries, replacement,
pickling, errors, and agreement with Python's own regex on real text."""

import pickle
import re
import threading

import pytest
from real_texts import license_text

from vesk_nlp_core.matching import MultiPatternMatcher
from vesk_nlp_core.spans import PyPatternMatchSpan


def found(matcher, haystack):
    return [(m.text, m.start, m.end, m.pattern_index) for m in matcher.find_all(haystack)]


TEXT = license_text("\nStraße İstanbul ÆRØ café 東京タワー ภาษาไทย\n", limit=8)


@pytest.mark.parametrize(
    "patterns,flags,haystack,want",
    [
        (["he", "hello"], {}, "hello", [("he", 0, 2, 0)]),
        (["he", "hello"], {"longest_match": True}, "hello", [("hello", 0, 5, 1)]),
        # A later pattern that is a prefix of an earlier one.
        (["hello", "he"], {}, "hello he", [("hello", 0, 5, 0), ("he", 6, 8, 1)]),
        # Duplicates keep their own index; the earliest listed is reported.
        (["ab", "ab"], {}, "abab", [("ab", 0, 2, 0), ("ab", 2, 4, 0)]),
        (["cat"], {"word_boundary": True}, "concat", []),
        (["cat"], {"word_boundary": True}, "cat", [("cat", 0, 3, 0)]),
        (["cat"], {"word_boundary": True}, "the cat.", [("cat", 4, 7, 0)]),
        (["cat"], {"word_boundary": True}, "word_cat", [("cat", 5, 8, 0)]),
        (["foo", "foobar"], {"word_boundary": True}, "foobarbaz foo", [("foo", 10, 13, 0)]),
        (["straße"], {"case_insensitive": True}, "STRASSE", [("STRASSE", 0, 7, 0)]),
        (["straße"], {"case_insensitive": True}, "Die Straße", [("Straße", 4, 10, 0)]),
        # "s" never matches inside the folded form of ß.
        (["s"], {"case_insensitive": True}, "ßs", [("s", 1, 2, 0)]),
        # U+0130 folds to two characters: the overlapping path, offsets of the caller.
        (["stanbul", "x"], {"case_insensitive": True}, "İSTANBUL x", [("STANBUL", 1, 8, 0), ("x", 9, 10, 1)]),
        (["i"], {"case_insensitive": True}, "İ", []),
        # U+023A folds to U+2C65 (two bytes to three) and stays on the direct path.
        (["ⱥb"], {"case_insensitive": True}, "xȺB", [("ȺB", 1, 3, 0)]),
        # Kelvin sign: a non-ASCII pattern whose folding is ASCII, and the reverse.
        (["\u212a"], {"case_insensitive": True}, "k K", [("k", 0, 1, 0), ("K", 2, 3, 0)]),
        (["k"], {"case_insensitive": True}, "\u212a", [("\u212a", 0, 1, 0)]),
        # Empty patterns: never inside a character, never with word boundaries.
        ([""], {}, "aé", [("", 0, 0, 0), ("", 1, 1, 0), ("", 2, 2, 0)]),
        (["", "a"], {"longest_match": True}, "ab", [("a", 0, 1, 1), ("", 1, 1, 0), ("", 2, 2, 0)]),
        ([""], {"word_boundary": True}, "a b", []),
        (["a"], {}, "", []),
    ],
)
def test_find_all(patterns, flags, haystack, want):
    m = MultiPatternMatcher(patterns, **flags)
    assert found(m, haystack) == want
    assert m.count(haystack) == len(want)
    assert m.is_match(haystack) == bool(want)
    for text, start, end, _ in want:
        assert haystack[start:end] == text


@pytest.mark.parametrize(
    "patterns,haystack,want",
    [
        # Ideographs, kana and Thai letters are not word characters: a pattern
        # inside a run of them stands on its own.
        (["京"], "東京タワー", [("京", 1, 2, 0)]),
        (["タワー"], "東京タワー", [("タワー", 2, 5, 0)]),
        (["ไทย"], "ภาษาไทย", [("ไทย", 4, 7, 0)]),
        # Hangul syllables and Latin letters are word characters.
        (["국"], "한국어", []),
        (["한국어"], "한국어 text", [("한국어", 0, 3, 0)]),
        (["café"], "cafés café", [("café", 6, 10, 0)]),
        # A combining mark continues the word.
        (["cafe"], "cafe\u0301", []),
    ],
)
def test_word_boundaries_by_script(patterns, haystack, want):
    for ci in (False, True):
        assert found(MultiPatternMatcher(patterns, case_insensitive=ci, word_boundary=True), haystack) == want


def test_replace_all():
    m = MultiPatternMatcher(["a", "b"])
    assert m.replace_all("abc", ["x", "y"]) == "xyc"
    assert m.replace_all("", ["x", "y"]) == ""
    with pytest.raises(ValueError, match=r"^replacements length \(1\) must match patterns length \(2\)$"):
        m.replace_all("abc", ["x"])
    folded = MultiPatternMatcher(["straße", "i"], case_insensitive=True)
    assert folded.replace_all("STRASSE und Straße, İ i", ["[s]", "[i]"]) == "[s] und [s], İ [i]"
    words = MultiPatternMatcher(["cat"], word_boundary=True)
    assert words.replace_all("cat concat cat", ["dog"]) == "dog concat dog"
    empty = MultiPatternMatcher([""])
    assert empty.replace_all("é", ["-"]) == "-é-"


def test_counts_pickling_and_results():
    m = MultiPatternMatcher(["Ab", "Ab", "ß"], case_insensitive=True, longest_match=True)
    assert m.pattern_count() == 3
    assert m.__getnewargs__() == (["Ab", "Ab", "ß"], True, True, False)
    clone = pickle.loads(pickle.dumps(m))
    assert clone.__getnewargs__() == m.__getnewargs__()
    assert clone.find_all("xAB ss") == m.find_all("xAB ss")
    (hit,) = MultiPatternMatcher(["é"]).find_all("aé")
    assert isinstance(hit, PyPatternMatchSpan) and hit == PyPatternMatchSpan("é", 1, 2, 0)


def test_batch_is_find_all_per_haystack():
    m = MultiPatternMatcher(["東京", "a", "straße"], case_insensitive=True)
    haystacks = ["東京 a", "", "STRASSE a", "A東京"]
    assert m.find_all_batch(haystacks) == [m.find_all(h) for h in haystacks]
    assert m.find_all_batch([]) == []


@pytest.mark.parametrize(
    "call,exc,message,note",
    [
        (lambda: MultiPatternMatcher([]), ValueError, "pattern list must not be empty", None),
        (lambda: MultiPatternMatcher("abc"), TypeError, "Can't extract `str` to `Vec`", "patterns"),
        (lambda: MultiPatternMatcher(["a", 1]), TypeError, None, "patterns"),
        (lambda: MultiPatternMatcher(["a"], case_insensitive=1), TypeError, None, "case_insensitive"),
        (lambda: MultiPatternMatcher(["a"], longest_match=None), TypeError, None, "longest_match"),
        (lambda: MultiPatternMatcher(["a"], word_boundary="yes"), TypeError, None, "word_boundary"),
        (lambda: MultiPatternMatcher(["a"]).find_all(b"a"), TypeError, None, "haystack"),
        (lambda: MultiPatternMatcher(["a"]).replace_all("a", "x"), TypeError, None, "replacements"),
        (lambda: MultiPatternMatcher(["a"]).find_all_batch("abc"), TypeError, None, "haystacks"),
    ],
)
def test_bad_input(call, exc, message, note):
    with pytest.raises(exc) as info:
        call()
    if message:
        assert str(info.value) == message
    if note:
        assert f"while processing '{note}'" in getattr(info.value, "__notes__", [])


def test_agrees_with_regex_alternation_on_real_text():
    # A regex alternation of the escaped patterns finds leftmost-first matches;
    # ordered longest first it finds leftmost-longest ones.
    words = sorted(set(re.findall(r"\w+", TEXT)), key=lambda w: (hash(w) % 997, w))[:300]
    patterns = words + ["Straße", "東京", "ไทย", "the", "th", "t"]
    for longest in (False, True):
        order = sorted(range(len(patterns)), key=lambda i: -len(patterns[i])) if longest else range(len(patterns))
        regex = re.compile("|".join(re.escape(patterns[i]) for i in order))
        index = {}
        for i, p in enumerate(patterns):
            index.setdefault(p, i)
        want = [(m.group(), m.start(), m.end(), index[m.group()]) for m in regex.finditer(TEXT)]
        m = MultiPatternMatcher(patterns, longest_match=longest)
        assert found(m, TEXT) == want
        assert m.count(TEXT) == len(want)


def test_every_method_agrees_with_find_all_on_real_text():
    patterns = ["license", "the", "Software", "straße", "istanbul", "東京", "ไทย", "s", "ß"]
    for flags in range(8):
        kw = dict(case_insensitive=bool(flags & 1), longest_match=bool(flags & 2), word_boundary=bool(flags & 4))
        m = MultiPatternMatcher(patterns, **kw)
        hits = m.find_all(TEXT)
        assert hits, kw
        assert m.count(TEXT) == len(hits)
        assert m.is_match(TEXT)
        repl = [f"<{i}>" for i in range(len(patterns))]
        expect, last = [], 0
        for h in hits:
            expect.append(TEXT[last : h.start] + repl[h.pattern_index])
            last = h.end
        assert m.replace_all(TEXT, repl) == "".join(expect) + TEXT[last:]


def test_threads_share_the_lazily_built_automaton():
    m = MultiPatternMatcher([f"w{i}" for i in range(3000)], word_boundary=True)
    text = " ".join(f"w{i * 7 % 4000}" for i in range(20000))
    want = [(f"w{i * 7 % 4000}") for i in range(20000) if i * 7 % 4000 < 3000]
    results, errors = [], []

    def work():
        try:
            results.append([h.text for h in m.find_all(text)])
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert results == [want] * 8
