"""Text normalisation with offset maps: py_normalize and NormalizedText."""

import itertools
import string

import pytest

from real_texts import license_text
from vesk_nlp_core._native import segmentation as seg

WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"

# The typographic table: source characters and what each becomes.
TYPOGRAPHIC = [
    ("\u00a0\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f\u3000", " "),
    ("\u00ab\u00bb\u201c\u201d\u201e\u201f\u2033", '"'),
    ("\u2018\u2019\u201a\u201b\u2032\u2039\u203a", "'"),
    ("\u2010\u2011\u2012\u2013\u2014\u2015\u2212", "-"),
    ("\u2026", "..."),
    ("\u00ad\u200b\u200c\u200d\u2022\u25cf\u25e6\ufeff", ""),
    # Neighbours of the table, and white space that only collapsing turns into a space.
    ("\u2000\u2001\u1680\u2016\u2017\u2020\u2027\u2030\u2034\u25cb\u00a1\u00bf\u00b7\ufffd", None),
]
TABLE = {c: out for chars, out in TYPOGRAPHIC if out is not None for c in chars}
OPTIONS = ("collapse_whitespace", "fold_case", "normalize_unicode_punct", "strip_punctuation")


def normalize(text, **options):
    return seg.py_normalize(text, **options)


def reference(text, collapse_whitespace=False, fold_case=False, normalize_unicode_punct=False,
              strip_punctuation=False):
    """The normalisation rules written out character by character."""
    if not (collapse_whitespace or fold_case or strip_punctuation) and (
            not normalize_unicode_punct or text.isascii()):
        return text, None
    out, offsets, in_run = [], [], False
    for i, c in enumerate(text):
        if collapse_whitespace and c in WHITE_SPACE:
            if not in_run:
                out.append(" ")
                offsets.append(i)
                in_run = True
            continue
        produced = TABLE.get(c, c) if normalize_unicode_punct else c
        if strip_punctuation:
            produced = "".join(p for p in produced if p not in string.punctuation)
        if fold_case:
            produced = produced.lower()
        out.append(produced)
        offsets += [i] * len(produced)
        in_run = in_run and not produced
    return "".join(out), offsets


@pytest.mark.parametrize(
    "text, options, out, offsets",
    [
        ("Hello  World", {}, "Hello  World", None),
        ("plain ASCII -- text", {"normalize_unicode_punct": True}, "plain ASCII -- text", None),
        ("", {"collapse_whitespace": True}, "", []),
        ("  a \t\n b  ", {"collapse_whitespace": True}, " a b ", [0, 2, 3, 7, 8]),
        ("\u201cHi\u201d \u2014 it\u2019s\u2026", {"normalize_unicode_punct": True}, '"Hi" - it\'s...',
         [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11]),
        ("\u201cHi\u201d \u2014 it\u2019s\u2026", {"normalize_unicode_punct": True, "strip_punctuation": True},
         "Hi  its", [1, 2, 4, 6, 7, 8, 10]),
        ("a \u200b b", {"normalize_unicode_punct": True, "collapse_whitespace": True}, "a b", [0, 1, 4]),
        ("a \u200b b", {"collapse_whitespace": True}, "a \u200b b", [0, 1, 2, 3, 4]),
        ("a\u00a0b", {"normalize_unicode_punct": True}, "a b", [0, 1, 2]),
        ("a\u2001b", {"normalize_unicode_punct": True}, "a\u2001b", [0, 1, 2]),
        ("a\u2001\u00a0b", {"collapse_whitespace": True}, "a b", [0, 1, 3]),
        ("\u0130", {"fold_case": True}, "i\u0307", [0, 0]),
        ("\u00c0B", {"fold_case": True}, "\u00e0b", [0, 1]),
        ("\u039f\u03a3", {"fold_case": True}, "\u03bf\u03c3", [0, 1]),  # no final-sigma context
        ("\u1e9e\u0100", {"fold_case": True}, "\u00df\u0101", [0, 1]),
        ("\u00bfQu\u00e9?", {"strip_punctuation": True}, "\u00bfQu\u00e9", [0, 1, 2, 3]),
        ("x\U0001f600,\u2026", {"strip_punctuation": True}, "x\U0001f600\u2026", [0, 1, 3]),
        ("A\u2014B", {"fold_case": True, "normalize_unicode_punct": True, "strip_punctuation": True}, "ab", [0, 2]),
    ],
)
def test_examples(text, options, out, offsets):
    r = normalize(text, **options)
    assert r.text == out
    assert r.orig_char_offsets == offsets


@pytest.mark.parametrize("chars, out", TYPOGRAPHIC)
def test_typographic_table(chars, out):
    for c in chars:
        r = normalize("a" + c + "b", normalize_unicode_punct=True)
        assert r.text == "a" + (c if out is None else out) + "b", hex(ord(c))
        assert r.orig_char_offsets == [0] + [1] * len(c if out is None else out) + [2]
        stripped = normalize("a" + c + "b", normalize_unicode_punct=True, strip_punctuation=True).text
        assert stripped == "a" + (c if out is None else out.strip(string.punctuation)) + "b"


def test_collapse_covers_all_white_space():
    r = normalize("a" + WHITE_SPACE + "b" + WHITE_SPACE, collapse_whitespace=True)
    assert r.text == "a b "
    assert r.orig_char_offsets == [0, 1, len(WHITE_SPACE) + 1, len(WHITE_SPACE) + 2]
    # Separators that are not White_Space stay.
    assert normalize("a\x1c\x1f\u180e\u200bb", collapse_whitespace=True).text == "a\x1c\x1f\u180e\u200bb"


MIXED = license_text(
    "\n\u00a7 \u201cQuoted\u201d \u2014 \u00c9T\u00c9\u2026 \u0130stanbul \u039f\u0394\u039f\u03a3\u00a0\u00a0"
    "\u6771\u4eac\u3000\u00ad\U0001f600 \u2009\u2022 it\u2019s\r\n\t", limit=4)


@pytest.mark.parametrize("flags", list(itertools.product([False, True], repeat=4)))
def test_offsets_map_back_on_mixed_script_text(flags):
    options = dict(zip(OPTIONS, flags))
    r = normalize(MIXED, **options)
    out, offsets = reference(MIXED, **options)
    assert r.text == out
    assert r.orig_char_offsets == offsets
    if offsets is not None:
        assert len(offsets) == len(r.text)
        assert all(r.original_char(k) == offsets[k] for k in range(0, len(offsets), 97))


# Runs of ASCII are mapped a block of bytes at a time up to the first byte
# that needs more (a byte beyond ASCII, white space continuing a run), and the
# offsets are kept as runs of consecutive values: each event below is placed
# at every position across two block lengths, in ASCII text and after a
# character beyond ASCII (offsets in characters then differ from bytes).
BLOCK_EVENTS = ["  ", "\t\n", " \u00a0 ", "\u00e9", "\u0130", "\u2026", "\u200b", " \u200b ", "\U0001f600",
                "A\u0130Z", "\u3000\u3000x", ""]


@pytest.mark.parametrize("event", BLOCK_EVENTS)
@pytest.mark.parametrize("lead", ["", "\u00e9", " "])
def test_events_at_every_position_of_a_block(event, lead):
    filler = "Ab Cd\teF gH iJ kL Mn oP qR sT uV wX yZ "
    flag_sets = [dict(collapse_whitespace=c, fold_case=f, normalize_unicode_punct=True)
                 for c in (False, True) for f in (False, True)]
    flag_sets.append(dict(collapse_whitespace=True, fold_case=True, strip_punctuation=True))
    for at in range(len(filler)):
        text = lead + filler[:at] + event + filler[at:] + filler[:at % 19]
        for flags in flag_sets:
            r = normalize(text, **flags)
            out, offsets = reference(text, **flags)
            assert (r.text, r.orig_char_offsets) == (out, offsets), (text, flags)
            mapped = offsets if offsets is not None else list(range(len(out)))
            assert [r.original_char(k) for k in range(len(out) + 1)] == mapped + [None]


def test_long_ascii_and_empty_texts():
    text = "The  QUICK brown\tfox.\n" * 50
    r = normalize(text, collapse_whitespace=True, fold_case=True)
    out, offsets = reference(text, collapse_whitespace=True, fold_case=True)
    assert (r.text, r.orig_char_offsets) == (out, offsets)
    assert normalize("", collapse_whitespace=True, fold_case=True).orig_char_offsets == []
    assert normalize(" " * 40, collapse_whitespace=True).orig_char_offsets == [0]


def test_original_char():
    unchanged = normalize("abc")
    assert [unchanged.original_char(i) for i in range(4)] == [0, 1, 2, None]
    mapped = normalize("\u00e9  x", collapse_whitespace=True)
    assert mapped.text == "\u00e9 x"
    assert [mapped.original_char(i) for i in range(5)] == [0, 1, 3, None, None]
    assert normalize("").original_char(0) is None
    with pytest.raises(OverflowError):
        mapped.original_char(-1)
    with pytest.raises(TypeError):
        mapped.original_char(1.0)


def test_repr():
    assert repr(normalize("Ab", fold_case=True)) == "NormalizedText(chars=2, mapped=2)"
    assert repr(normalize("Ab")) == "NormalizedText(chars=2, mapped=0)"
    assert repr(normalize("\u0130\u00e9", fold_case=True)) == "NormalizedText(chars=3, mapped=3)"


def test_getters_build_fresh_values():
    r = normalize("a  b", collapse_whitespace=True)
    offsets = r.orig_char_offsets
    offsets.append(99)
    assert r.orig_char_offsets == [0, 1, 3]
    with pytest.raises(AttributeError):
        r.text = "x"


def test_strip_enumerator_prefix_is_not_implemented():
    for text in ("", "1. Intro"):
        with pytest.raises(NotImplementedError, match=r"^strip_enumerator_prefix requires Enumerator parser \(P3\)$"):
            normalize(text, strip_enumerator_prefix=True, fold_case=True)
    # The other arguments are converted first.
    with pytest.raises(TypeError) as e:
        normalize("x", strip_enumerator_prefix=True, strip_punctuation=1)
    assert e.value.__notes__ == ["while processing 'strip_punctuation'"]


@pytest.mark.parametrize(
    "args, kwargs, param",
    [
        ((b"x",), {}, "text"),
        ((None,), {}, "text"),
        (("x",), {"fold_case": 1}, "fold_case"),
        (("x",), {"collapse_whitespace": None}, "collapse_whitespace"),
    ],
)
def test_argument_errors(args, kwargs, param):
    with pytest.raises(TypeError) as e:
        normalize(*args, **kwargs)
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_options_are_keyword_only():
    with pytest.raises(TypeError, match=r"^py_normalize\(\) takes 1 positional arguments but 2 were given$"):
        seg.py_normalize("x", True)
