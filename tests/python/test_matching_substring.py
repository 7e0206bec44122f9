"""Substring search: counts, overlapping hits, the case-insensitive search, batches."""

import re

import pytest
from real_texts import license_text

from vesk_nlp_core.matching import (
    substring_count,
    substring_count_batch,
    substring_find_all,
    substring_find_all_batch,
    substring_find_all_case_insensitive,
    substring_find_first,
)
from vesk_nlp_core.spans import PyMatchSpan


def spans(hits):
    return [(h.text, h.start, h.end) for h in hits]


TEXT = license_text("\nNaïve café – Ærø ÄRGER ärger İstanbul Straße ΣΊΣΥΦΟΣ 東京\n")


@pytest.mark.parametrize(
    "haystack,needle,count,hits",
    [
        ("aaaa", "aa", 2, [("aa", 0, 2), ("aa", 1, 3), ("aa", 2, 4)]),
        ("naïve naïve", "ïve", 2, [("ïve", 2, 5), ("ïve", 8, 11)]),
        ("Hello HELLO", "hello", 0, []),
        ("abc", "", 0, []),
        ("", "a", 0, []),
        ("", "", 0, []),
        ("ab", "abc", 0, []),
        ("😀a😀a", "😀a", 2, [("😀a", 0, 2), ("😀a", 2, 4)]),
    ],
)
def test_case_sensitive_functions(haystack, needle, count, hits):
    assert substring_count(haystack, needle) == count
    assert spans(substring_find_all(haystack, needle)) == hits
    first = substring_find_first(haystack, needle)
    assert (first and (first.text, first.start, first.end)) == (hits[0] if hits else None)
    assert substring_count_batch([haystack], needle) == [count]
    assert [spans(x) for x in substring_find_all_batch([haystack], needle)] == [hits]
    for text, start, end in hits:
        assert haystack[start:end] == text


@pytest.mark.parametrize(
    "haystack,needle,hits",
    [
        ("Hello HELLO", "hello", [("Hello", 0, 5), ("HELLO", 6, 11)]),
        ("ÄRGER ärger", "ÄrGeR", [("ÄRGER", 0, 5), ("ärger", 6, 11)]),
        # U+0130 lowercases to two characters: a hit may not start or end inside them.
        ("İstanbul", "stanbul", [("stanbul", 1, 8)]),
        ("İ", "i", []),
        ("xİy", "İ", [("İ", 1, 2)]),
        # Ohm sign and Kelvin sign lowercase to ω and k.
        ("\u2126AB", "ab", [("AB", 1, 3)]),
        ("\u2126AB", "ω", [("\u2126", 0, 1)]),
        ("\u212a", "k", [("\u212a", 0, 1)]),
        # Each character taken alone: capital sigma always becomes the medial form.
        ("ΣΟΦΟΣ", "σοφοσ", [("ΣΟΦΟΣ", 0, 5)]),
        ("AAA", "aa", [("AA", 0, 2), ("AA", 1, 3)]),
        ("abc", "", []),
        ("", "a", []),
    ],
)
def test_case_insensitive_search(haystack, needle, hits):
    assert spans(substring_find_all_case_insensitive(haystack, needle)) == hits


def lower_with_map(s):
    low, owner = [], []
    for i, c in enumerate(s):
        for d in c.lower():
            low.append(d)
            owner.append(i)
    owner.append(len(s))
    return "".join(low), owner


def test_agrees_with_python_on_real_text():
    assert not TEXT.isascii()
    for needle in ["the", "License", "Software Foundation", "ïve", "e", "東京", "of the ", "zzzq"]:
        assert substring_count(TEXT, needle) == TEXT.count(needle)
        found = substring_find_all(TEXT, needle)
        assert [h.start for h in found] == [m.start() for m in re.finditer(f"(?={re.escape(needle)})", TEXT)]
        assert all(TEXT[h.start : h.end] == needle for h in found)
    # Case-insensitive hits against a lowercase copy built character by character.
    low, owner = lower_with_map(TEXT)
    for needle in ["LICENSE", "Ärger", "SOFTWARE foundation", "σίσυφοσ", "İstanbul"]:
        n = "".join(c.lower() for c in needle)
        want = []
        for m in re.finditer(f"(?={re.escape(n)})", low):
            s, e = m.start(), m.start() + len(n)
            if (s > 0 and owner[s - 1] == owner[s]) or (owner[e - 1] == owner[e]):
                continue
            want.append((TEXT[owner[s] : owner[e]], owner[s], owner[e]))
        assert want, needle
        assert spans(substring_find_all_case_insensitive(TEXT, needle)) == want


def test_batches_keep_input_order_and_their_own_offsets():
    assert substring_count_batch(["abab", "", "b"], "b") == [2, 0, 1]
    assert substring_count_batch(["abab", "b"], "") == [0, 0]
    assert substring_find_all_batch([], "a") == []
    assert substring_find_all_batch(["a", "b"], "") == [[], []]
    got = substring_find_all_batch(("éa", "a", "ééa"), "a")
    assert [spans(x) for x in got] == [[("a", 1, 2)], [("a", 0, 1)], [("a", 2, 3)]]


def test_results_are_match_spans():
    hit = substring_find_first("xxabc", "abc")
    assert isinstance(hit, PyMatchSpan)
    assert hit == PyMatchSpan("abc", 2, 5)
    assert substring_find_first("naïve", "e") == PyMatchSpan("e", 4, 5)


@pytest.mark.parametrize(
    "call,arg",
    [
        (lambda: substring_count(b"abc", "a"), "haystack"),
        (lambda: substring_find_all("abc", None), "needle"),
        (lambda: substring_find_first(1, "a"), "haystack"),
        (lambda: substring_count_batch("abc", "a"), "haystacks"),
        (lambda: substring_find_all_batch(["a", 1], "a"), "haystacks"),
        (lambda: substring_find_all_case_insensitive("a", ["a"]), "needle"),
    ],
)
def test_wrong_argument_types(call, arg):
    with pytest.raises(TypeError) as info:
        call()
    assert f"while processing '{arg}'" in getattr(info.value, "__notes__", [])


def test_str_is_not_a_list_of_haystacks():
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        substring_count_batch("abc", "a")
