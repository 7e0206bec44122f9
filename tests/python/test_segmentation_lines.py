"""Line records: splitting at every Unicode line terminator, the per-line
features, character offsets, and the LineRecord class with its pickle state."""

import pickle
import re

import pytest

from real_texts import license_text
from vesk_nlp_core._native import segmentation as seg

WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"
TERMINATOR = re.compile("\r\n|[\n\x0b\x0c\r\x85\u2028\u2029]")


def records(text):
    return seg.py_extract_line_records(text)


def fields(r):
    return {
        name: getattr(r, name)
        for name in ("start", "end", "stripped_start", "stripped_end", "term_len", "terminator", "indent_chars",
                     "byte_len", "char_len", "token_count", "case_profile", "punct_profile", "blank",
                     "blank_before", "blank_after")
    }


# ---------------------------------------------------------------- splitting

@pytest.mark.parametrize(
    "text, kinds, term_lens, byte_lens",
    [
        ("", [], [], []),
        ("\n", ["lf"], [1], [0]),
        ("a\n", ["lf"], [1], [1]),
        ("a", ["none"], [0], [1]),
        ("a\r\nb", ["crlf", "none"], [2, 0], [1, 1]),
        ("a\rb", ["cr", "none"], [1, 0], [1, 1]),
        ("a\r", ["cr"], [1], [1]),
        ("a\r\r\n", ["cr", "crlf"], [1, 2], [1, 0]),
        ("a\n\rb", ["lf", "cr", "none"], [1, 1, 0], [1, 0, 1]),
        ("a\x0bb", ["other_unicode", "none"], [1, 0], [1, 1]),
        ("a\x0cb", ["other_unicode", "none"], [1, 0], [1, 1]),
        ("a\x85b", ["other_unicode", "none"], [1, 0], [1, 1]),
        ("a\u2028b", ["other_unicode", "none"], [1, 0], [1, 1]),
        ("a\u2029b", ["other_unicode", "none"], [1, 0], [1, 1]),
        # Characters that share a lead byte with a terminator end no line.
        ("\xa0\xc2\u2027\u202a\u2030x", ["none"], [0], [14]),
        # Separators that str.splitlines knows but that are not line terminators here.
        ("a\x1cb\x1dc\x1ed", ["none"], [0], [7]),
    ],
)
def test_every_terminator_kind(text, kinds, term_lens, byte_lens):
    rs = records(text)
    assert [r.terminator for r in rs] == kinds
    assert [r.term_len for r in rs] == term_lens
    assert [r.byte_len for r in rs] == byte_lens


def test_blank_lines_and_neighbour_flags():
    rs = records("\n\nx\n\n")
    assert [r.blank for r in rs] == [True, True, False, True]
    assert [r.blank_before for r in rs] == [True, True, True, False]
    assert [r.blank_after for r in rs] == [True, False, True, True]
    (only,) = records("x")
    assert only.blank_before and only.blank_after
    (ws,) = records("\u00a0 \t")
    assert ws.blank and ws.indent_chars == 3 and ws.char_len == 3 and ws.byte_len == 4
    assert ws.stripped_start == ws.stripped_end == ws.end == 3
    assert ws.token_count == 0 and ws.punct_profile == 0 and ws.case_profile == "no_alpha"


@pytest.mark.parametrize(
    "text",
    [
        # Every licence text: more lines than one piece of the result list holds.
        license_text("\n\u00a7 \u00e9t\u00e9 \u2014 \u6771\u4eac \U0001f600\u2029"),
        "\u0394\u03b5\u03bb\u03c4\u03af\u03bf \u2028  \u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440\r\n"
        "\t\u05e9\u05dc\u05d5\u05dd\x85\u3000\u6771\u4eac\u3000\r\u00a0\U0001f600 x\u00a0\x0c\x0b\r\n \u2003",
    ],
)
def test_offsets_slice_the_original_text(text):
    rs = records(text)
    # Lines and terminators, in order, rebuild the text exactly.
    assert "".join(text[r.start:r.end + r.term_len] for r in rs) == text
    expected = TERMINATOR.split(text)
    if expected and expected[-1] == "":
        expected.pop()
    assert [text[r.start:r.end] for r in rs] == expected
    for i, r in enumerate(rs):
        line = text[r.start:r.end]
        assert r.blank == (line.strip(WHITE_SPACE) == "")
        assert r.blank_before == (i == 0 or rs[i - 1].blank)
        assert r.blank_after == (i + 1 == len(rs) or rs[i + 1].blank)
        assert TERMINATOR.fullmatch(text[r.end:r.end + r.term_len]) or r.terminator == "none"
        assert text[r.stripped_start:r.stripped_end] == line.strip(WHITE_SPACE)
        assert r.char_len == len(line) and r.byte_len == len(line.encode())
        assert r.indent_chars == len(line) - len(line.lstrip(WHITE_SPACE))
        assert r.token_count == len([w for w in re.split(f"[{WHITE_SPACE}]+", line) if w])


# ---------------------------------------------------------------- py_segment_lines

@pytest.mark.parametrize(
    "text, lines",
    [
        ("", []),
        ("\n", [""]),
        ("a\n", ["a"]),
        ("a\r\nb", ["a", "b"]),
        ("a\rb\r", ["a", "b"]),
        ("a\n\n\r\nb", ["a", "", "", "b"]),
        # Only LF, CR LF and CR end these lines.
        ("a\x0bb\x0cc\x85d\u2028e\u2029f", ["a\x0bb\x0cc\x85d\u2028e\u2029f"]),
        ("\u00e9t\u00e9\r\n\U0001f600 x\n\u6771", ["\u00e9t\u00e9", "\U0001f600 x", "\u6771"]),
    ],
)
def test_segment_lines(text, lines):
    got = seg.py_segment_lines(text)
    assert [d["text"] for d in got] == lines
    for d in got:
        assert list(d) == ["start", "end", "text", "confidence"]
        assert text[d["start"]:d["end"]] == d["text"] and d["confidence"] == 1.0


def test_segment_lines_are_narrower_than_line_records():
    text = license_text("\f\u2028\u00a7 \u00e9t\u00e9\r\n", limit=3)
    lines = seg.py_segment_lines(text)
    expected = re.split("\r\n|\n|\r", text)
    if expected[-1] == "":
        expected.pop()  # the text ends with a terminator
    assert [d["text"] for d in lines] == expected
    assert len(records(text)) > len(lines)
    with pytest.raises(TypeError) as e:
        seg.py_segment_lines(None)
    assert e.value.__notes__ == ["while processing 'text'"]


# ---------------------------------------------------------------- features

@pytest.mark.parametrize(
    "line, profile",
    [
        ("Hello World", "title_case"),
        ("Hello world", "initial_cap"),
        ("HELLO", "all_caps"),
        ("HELLO WORLD 2", "all_caps"),
        ("hello", "all_lower"),
        ("12 34", "no_alpha"),
        ("--- ... ---", "no_alpha"),
        ("McDonald Farm", "mixed_case"),
        ("Chapter 1 Introduction", "mixed_case"),
        ("1. Introduction", "initial_cap"),
        ("iPhone", "initial_cap"),
        ("the Cat", "initial_cap"),
        ("\u6771\u4eac", "all_lower"),  # caseless letters count as lower
        ("\u00aa\u00ba", "all_lower"),
        ("\u00c9t\u00e9 \u00c0 Paris", "title_case"),
        ("A. B. Smith", "title_case"),  # punctuation after the capital keeps a word title-shaped
        ("Hello World  ", "title_case"),  # trailing white space closes the last word
        ("Hello wORLD", "mixed_case"),
        ("\u0394\u03b5\u03bb\u03c4\u03af\u03bf \u03a3\u03a3", "mixed_case"),
    ],
)
def test_case_profile_precedence(line, profile):
    (r,) = records(line)
    assert r.case_profile == profile


@pytest.mark.parametrize(
    "line, bits",
    [
        ("Note.", 0x0001),
        ("Note:", 0x0002),
        ("Note;", 0x0004),
        ("Note!", 0x0008),
        ("Note?", 0x0008),
        ("Note,", 0x0010),
        ("a | b", 0x0020),
        ("a\tb", 0x0040),
        ("x1", 0x0080),
        ("x (1)", 0x0080 | 0x0100),
        ("[x]", 0x0200),
        ("\u00a7 x", 0x0400),
        ("a  b  c", 0x0800),
        ("a  b", 0),
        ("  a  b", 0x0800),
        ("\t\ta\tb", 0x0040),  # single-character runs after the indentation
        ("Note:  ", 0x0002),  # the last non-white-space character counts
        ("x.)", 0x0100),
        ("|[(1)]|\u00a7\t\t.", 0x0001 | 0x0020 | 0x0040 | 0x0080 | 0x0100 | 0x0200 | 0x0400),
    ],
)
def test_punctuation_bits(line, bits):
    (r,) = records(line)
    assert r.punct_profile == bits


def test_counters_saturate():
    (r,) = records("a " * 70000)
    assert r.token_count == 65535
    (r,) = records(" " * 70000 + "x")
    assert r.indent_chars == 65535 and r.char_len == 70001 and r.stripped_start == 70000
    (r,) = records("\t" * 70000)
    assert r.blank and r.indent_chars == 65535


def test_repr():
    assert repr(records("Hello World\n")[0]) == "LineRecord(start=0, end=11, indent=0, blank=false, case=TitleCase)"
    assert repr(records("\u00e9\n  \u00e9t\u00e9")[1]) == "LineRecord(start=2, end=7, indent=2, blank=false, case=AllLower)"
    assert repr(seg.LineRecord()) == "LineRecord(start=0, end=0, indent=0, blank=true, case=NoAlpha)"


def test_new_record_is_empty():
    assert fields(seg.LineRecord()) == {
        "start": 0, "end": 0, "stripped_start": 0, "stripped_end": 0, "term_len": 0, "terminator": "none",
        "indent_chars": 0, "byte_len": 0, "char_len": 0, "token_count": 0, "case_profile": "no_alpha",
        "punct_profile": 0, "blank": True, "blank_before": False, "blank_after": False,
    }


def test_records_are_plain_objects():
    r = records("x")[0]
    with pytest.raises(AttributeError):
        r.start = 1
    assert r != records("x")[0]  # identity semantics
    hash(r)


def test_text_must_be_str():
    with pytest.raises(TypeError) as e:
        seg.py_extract_line_records(b"x")
    assert e.value.__notes__ == ["while processing 'text'"]


# ---------------------------------------------------------------- pickle state

def test_pickle_round_trip_of_every_record():
    text = license_text("\r\n\u00a7 \u00e9t\u00e9\u2028", limit=3)
    for r in records(text):
        back = pickle.loads(pickle.dumps(r))
        assert type(back) is seg.LineRecord
        assert fields(back) == fields(r)
        assert back.__getstate__() == r.__getstate__()


def test_state_layout():
    (r,) = records("\u00e9 Ab:\u2029")
    # The fifteen core fields in bytes (start, end, term_len, terminator,
    # stripped span, indent, byte_len, char_len, tokens, case, punct, three
    # flags), then the character offsets start, end, stripped span, term_len.
    assert r.__getstate__() == bytes([0, 6, 3, 4, 0, 6, 0, 6, 5, 2, 3, 2, 0, 1, 1, 0, 5, 0, 5, 1])


VALID = records("Hello World\n")[0].__getstate__()


@pytest.mark.parametrize(
    "state, message",
    [
        (VALID[:-1], "Hit the end of buffer, expected more data"),
        (b"", "Hit the end of buffer, expected more data"),
        (VALID[:3] + bytes([5]) + VALID[4:], "Deserialization failed: the data is not a valid state"),  # terminator 5
        (VALID[:10] + bytes([6]) + VALID[11:], "Deserialization failed: the data is not a valid state"),  # case 6
        (VALID[:12] + bytes([2]) + VALID[13:], "Found a bool that wasn't 0 or 1"),
        (b"\xff\xff\xff\xff\xff\x01" + VALID[1:], "Found a varint that didn't terminate. Is the usize too big for this platform?"),
        (VALID[:6] + b"\xff\xff\x04" + VALID[7:], "Found a varint that didn't terminate. Is the usize too big for this platform?"),
    ],
)
def test_refused_states_leave_the_record_unchanged(state, message):
    r = records("x\n")[0]
    before = fields(r)
    with pytest.raises(ValueError) as e:
        r.__setstate__(state)
    assert str(e.value) == message
    assert fields(r) == before


def test_setstate_replaces_every_field_and_ignores_trailing_bytes():
    r = seg.LineRecord()
    assert r.__setstate__(VALID + b"\x07\x07") is None
    assert fields(r) == fields(records("Hello World\n")[0])


def test_setstate_needs_bytes():
    r = seg.LineRecord()
    for bad in (bytearray(VALID), memoryview(VALID), VALID.hex()):
        with pytest.raises(TypeError) as e:
            r.__setstate__(bad)
        assert e.value.__notes__ == ["while processing 'state'"]
