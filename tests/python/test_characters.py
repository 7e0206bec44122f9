import functools
import re
import sys
import unicodedata

import pytest
import rule_tables

from vesk_nlp_core import characters as ch

NAMES = [
    "is_letter", "is_number", "is_punctuation", "is_symbol", "is_whitespace", "is_uppercase",
    "is_lowercase", "is_terminal_punctuation", "is_internal_punctuation", "is_newline", "is_dash",
]


def test_members_in_registration_order_with_signatures():
    assert ch.__all__ == NAMES
    for name in NAMES:
        fn = getattr(ch, name)
        assert fn.__text_signature__ == "(ch)"
        assert fn.__module__ == "characters"


def first_character_cases():
    """(function, strings that give True, strings that give False), from the shared table."""
    answers = {}
    for name, answer, *strings in rule_tables.rows("character_rules.txt", "first_character"):
        answers.setdefault(name, {})[answer == "true"] = strings
    return [(name, a[True], a[False]) for name, a in answers.items()]


CASES = first_character_cases()


def test_the_table_covers_every_function():
    assert [c[0] for c in CASES] == NAMES


@pytest.mark.parametrize("name,yes,no", CASES, ids=[c[0] for c in CASES])
def test_first_character_rules(name, yes, no):
    fn = getattr(ch, name)
    for s in yes:
        assert fn(s) is True, (name, s)
        assert fn(ch=s) is True, (name, s)
    for s in no:
        assert fn(s) is False, (name, s)


def test_dollar_and_plus_are_punctuation_and_symbol():
    for s in "$+":
        assert ch.is_punctuation(s) and ch.is_symbol(s)
    assert ch.is_symbol("\u20ac") and not ch.is_punctuation("\u20ac")


@pytest.mark.parametrize("name", NAMES)
def test_argument_errors(name):
    fn = getattr(ch, name)
    with pytest.raises(TypeError, match=re.escape("'int' object is not an instance of 'str'")) as e:
        fn(65)
    assert "while processing 'ch'" in getattr(e.value, "__notes__", [])
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn("a", "b")
    with pytest.raises(UnicodeEncodeError):
        fn("\ud800")


# ---------------------------------------------------------------------------
# Every code point against unicodedata and str methods.

OUR_UCD = "15.0.0"


def _version(v):
    return tuple(int(x) for x in v.split("."))


@functools.lru_cache(maxsize=None)
def assigned_by_our_version():
    """Code points assigned in Unicode 15.0 or earlier, from the Age property
    of the installed UCD (Debian's unicode-data, any version from 15.0 on).
    Characters assigned later than 15.0 are absent or carry a later age."""
    path = "/usr/share/unicode/DerivedAge.txt"
    out = bytearray(sys.maxunicode + 1)
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, age = (x.strip() for x in line.split(";"))
            if _version(age + ".0")[:2] > _version(OUR_UCD)[:2]:
                continue
            lo, _, hi = cps.partition("..")
            for c in range(int(lo, 16), int(hi or lo, 16) + 1):
                out[c] = 1
    return out


def comparable_code_points():
    """Every code point whose data is the same in Unicode 15.0 and in the
    running interpreter's Unicode version: unassigned in both, or assigned by
    15.0. Characters added after 15.0 are skipped; so are surrogates, which a
    str argument cannot carry to the module."""
    assigned = assigned_by_our_version()
    for c in range(sys.maxunicode + 1):
        if 0xD800 <= c <= 0xDFFF:
            continue
        if assigned[c] or unicodedata.category(chr(c)) == "Cn":
            yield c


ASCII_PUNCT = set(chr(c) for c in range(0x21, 0x7F) if not chr(c).isalnum())
ASCII_SYMBOLS = set("$+<=>^`|~")


def expected(c):
    s = chr(c)
    cat = unicodedata.category(s)
    if c < 0x80:
        return {
            "is_letter": s.isascii() and s.isalpha(),
            "is_number": s.isdigit(),
            "is_punctuation": s in ASCII_PUNCT,
            "is_symbol": s in ASCII_SYMBOLS,
            "is_whitespace": s in "\t\n\f\r ",
            "is_uppercase": s.isupper(),
            "is_lowercase": s.islower(),
        }
    return {
        "is_letter": s.isalpha(),
        "is_number": cat in ("Nd", "Nl", "No"),
        "is_punctuation": cat[0] == "P",
        "is_symbol": cat[0] == "S",
        "is_whitespace": cat[0] == "Z" or s in "\u180e\u200b\ufeff",
        "is_uppercase": s.isupper(),
        "is_lowercase": s.islower(),
    }


def test_every_code_point_against_unicodedata():
    assert _version(unicodedata.unidata_version) >= _version(OUR_UCD)
    functions = {name: getattr(ch, name) for name in expected(0x41)}
    mismatches = []
    checked = 0
    for c in comparable_code_points():
        checked += 1
        s = chr(c)
        for name, want in expected(c).items():
            if functions[name](s) is not want:
                mismatches.append((hex(c), name, want))
    assert checked > 1_100_000 - 0x800 - 1000
    assert mismatches[:20] == []
