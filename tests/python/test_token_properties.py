import re

import pytest
import rule_tables

from vesk_nlp_core import token_properties as tp

FUNCTIONS = [
    "classify_token", "classify_tokens", "is_letter_word", "is_uppercase_word", "is_lowercase_word",
    "is_title_case_word", "is_numeric_word", "is_alphanumeric_word", "is_abbreviation", "has_emoji",
]
FLAGS = [
    "is_letter_word", "is_uppercase_word", "is_lowercase_word", "is_mixed_case_word", "is_title_case_word",
    "is_numeric_word", "is_alphanumeric_word", "starts_with_digit", "has_punctuation", "has_dash",
    "is_hyphenated", "is_abbreviation", "has_emoji", "is_symbolic_word", "ends_with_terminal",
]


def test_members_in_registration_order_with_signatures():
    assert tp.__all__ == FUNCTIONS
    for name in FUNCTIONS:
        arg = "tokens" if name == "classify_tokens" else "token"
        assert getattr(tp, name).__text_signature__ == f"({arg})"


def true_flags(token):
    d = tp.classify_token(token)
    assert list(d) == FLAGS
    assert all(type(v) is bool for v in d.values())
    return {k for k, v in d.items() if v}


def table(section):
    return rule_tables.rows("character_rules.txt", section)


# token -> the flags that are true
FLAG_CASES = [(token, set() if flags == ["-"] else set(flags)) for token, *flags in table("token_flags")]


@pytest.mark.parametrize("token,flags", FLAG_CASES)
def test_flags(token, flags):
    assert true_flags(token) == flags


EMOJI_RANGES = [(0x2600, 0x26FF), (0x2700, 0x27BF), (0x2B50, 0x2B50), (0xFE00, 0xFE0F), (0x1F1E0, 0x1F1FF),
                (0x1F300, 0x1F64F), (0x1F680, 0x1F6FF), (0x1F900, 0x1F9FF), (0x1FA00, 0x1FA6F), (0x1FA70, 0x1FAFF)]


def test_emoji_ranges_and_their_edges():
    for lo, hi in EMOJI_RANGES:
        for c in {lo, (lo + hi) // 2, hi}:
            assert tp.has_emoji(chr(c)), hex(c)
            assert tp.has_emoji("ab" + chr(c) + "cd"), hex(c)
    for lo, hi in EMOJI_RANGES:
        for c in (lo - 1, hi + 1):
            if not any(a <= c <= b for a, b in EMOJI_RANGES):
                assert not tp.has_emoji(chr(c)), hex(c)
                assert "has_emoji" not in true_flags(chr(c)), hex(c)


ABBREVIATIONS = [(token, want == "true") for token, want in table("abbreviation")]


@pytest.mark.parametrize("token,want", ABBREVIATIONS)
def test_abbreviation_rule(token, want):
    assert tp.is_abbreviation(token) is want
    assert tp.classify_token(token)["is_abbreviation"] is want


# The four functions with rules of their own, and the four that match their flag.
SINGLE_CASES = [(name, token, function == "true", flag == "true") for name, token, function, flag in table("single_property")]


@pytest.mark.parametrize("name,token,function,flag", SINGLE_CASES)
def test_single_property_functions(name, token, function, flag):
    assert getattr(tp, name)(token) is function
    assert tp.classify_token(token)[name] is flag


@pytest.mark.parametrize("name", FUNCTIONS[2:])
def test_empty_token_is_false_everywhere(name):
    assert getattr(tp, name)("") is False


def test_classify_tokens_matches_classify_token():
    tokens = [t for t, _ in FLAG_CASES] + [t for t, _ in ABBREVIATIONS]
    assert tp.classify_tokens(tokens) == [tp.classify_token(t) for t in tokens]
    assert tp.classify_tokens(tuple(tokens[:3])) == [tp.classify_token(t) for t in tokens[:3]]
    assert tp.classify_tokens([]) == []
    dicts = tp.classify_tokens(["x", "x"])
    assert dicts[0] is not dicts[1]


def test_real_text_tokens():
    with open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as f:
        tokens = f.read().split()
    result = tp.classify_tokens(tokens)
    assert len(result) == len(tokens)
    for token, flags in zip(tokens, result):
        assert flags["is_letter_word"] == token.isalpha(), token  # the licence is ASCII
        assert flags["ends_with_terminal"] == token.endswith((".", "!", "?")), token
        assert flags["is_numeric_word"] == token.isdigit(), token
    assert tp.classify_token("GNU")["is_uppercase_word"]
    assert tp.classify_token("e.g.")["is_abbreviation"]


def test_argument_errors():
    for name in FUNCTIONS:
        fn = getattr(tp, name)
        with pytest.raises(TypeError):
            fn(None)
        with pytest.raises(TypeError):
            fn()
    with pytest.raises(TypeError, match=re.escape("'bytes' object is not an instance of 'str'")) as e:
        tp.classify_token(b"abc")
    assert "while processing 'token'" in e.value.__notes__
    with pytest.raises(TypeError) as e:
        tp.classify_tokens("abc")  # a str is not a list of tokens
    assert "while processing 'tokens'" in e.value.__notes__
    with pytest.raises(TypeError, match=re.escape("'int' object is not an instance of 'str'")):
        tp.classify_tokens(["a", 1])
    for name in FUNCTIONS:
        arg = ["ok", "\udc80"] if name == "classify_tokens" else "x\udc80"
        with pytest.raises(UnicodeEncodeError):
            getattr(tp, name)(arg)
