"""CTPHDigest: the digest string and its parser, the block and piece
comparisons, the string functions, the pickle state and crafted states."""

import pickle

import pytest

from compact_state import varint
from outcomes import raised
from vesk_nlp_core.hashing import CTPH, CTPHDigest, TokenCTPH, ctph_piece_similarity, ctph_similarity

U64 = 2**64
PARSE = CTPHDigest.from_string


def state(window, digest, blocks, width):
    """A pickle state in the compact encoding, written by hand."""
    body = varint(window) + varint(digest) + varint(len(blocks))
    for b in blocks:
        raw = b.encode() if isinstance(b, str) else b
        body += varint(len(raw)) + raw
    return body + varint(width)


# ---------------------------------------------------------------- the empty digest and the surface

def test_default_digest():
    d = CTPHDigest()
    assert str(d) == "0:0:"
    assert repr(d) == "CTPHDigest(window_size=0, digest_size=0, num_blocks=0)"
    assert (d.window_size, d.digest_size, d.blocks, d.num_pieces) == (0, 0, [], 0)
    assert d.__getstate__() == state(0, 0, [], 8)
    assert d.similarity(CTPHDigest()) == 0.0 and d.piece_similarity(CTPHDigest()) == 0.0


def test_surface_texts():
    assert CTPHDigest.__doc__.startswith(
        "A CTPH digest: typed representation of a context-triggered piecewise hash.\n\n"
        "Two digests are comparable only if they share the same window_size and digest_size.")
    assert CTPHDigest.num_pieces.__doc__ == "Number of individual pieces across all blocks."
    assert CTPHDigest.from_string.__doc__.startswith("Parse a digest from its string representation.")
    assert CTPHDigest.from_string.__text_signature__ == "(s)"
    assert CTPHDigest.similarity.__text_signature__ == "($self, other)"
    assert TokenCTPH.__doc__.startswith("Context-Triggered Piecewise Hashing for integer token arrays.\n\n"
                                        "Designed for LLM tokenizer outputs. Uses blake3 for piece hashing.")
    assert CTPH.__doc__.startswith("Context-Triggered Piecewise Hashing for byte/text data.")
    assert CTPH.hash_str.__doc__ == "Compute CTPH digest of a string (hashes as UTF-8 bytes)."
    d = CTPHDigest()
    with pytest.raises(AttributeError):
        d.blocks = []
    # No equality or hash of its own: identity.
    assert d != CTPHDigest() and d == d and hash(d) == hash(d)


# ---------------------------------------------------------------- parsing

@pytest.mark.parametrize("text, message", [
    ("64", "CTPH digest must have at least window_size:digest_size"),
    ("", "CTPH digest must have at least window_size:digest_size"),
    ("x:8:", "Invalid window_size: invalid digit found in string"),
    (":8:", "Invalid window_size: cannot parse integer from empty string"),
    ("64:-8:", "Invalid digest_size: invalid digit found in string"),
    ("64::ab", "Invalid digest_size: cannot parse integer from empty string"),
    ("+:8:", "Invalid window_size: invalid digit found in string"),
    ("-0:8:", "Invalid window_size: invalid digit found in string"),
    ("++1:8:", "Invalid window_size: invalid digit found in string"),
    (" 64:8:", "Invalid window_size: invalid digit found in string"),
    ("64:8 :", "Invalid digest_size: invalid digit found in string"),
    ("18446744073709551616:8:", "Invalid window_size: number too large to fit in target type"),
    ("64:99999999999999999999:", "Invalid digest_size: number too large to fit in target type"),
    # Left to right, the first problem wins: inside a field, and between fields.
    ("99999999999999999999x:8:", "Invalid window_size: number too large to fit in target type"),
    ("1x99999999999999999999:8:", "Invalid window_size: invalid digit found in string"),
    ("x:y:", "Invalid window_size: invalid digit found in string"),
    ("64:٨:", "Invalid digest_size: invalid digit found in string"),
])
def test_parse_errors(text, message):
    assert raised(PARSE, text)[:2] == (ValueError, message)
    assert ctph_similarity(text, text) == 0.0 and ctph_piece_similarity(text, text) == 0.0


@pytest.mark.parametrize("text, window, digest, blocks, width, back", [
    ("64:8", 64, 8, [], 8, "64:8:"),
    ("64:8:", 64, 8, [], 8, "64:8:"),
    ("+64:8:ab", 64, 8, ["ab"], 2, "64:8:ab"),
    ("64:8::ab:", 64, 8, ["ab"], 2, "64:8:ab"),
    ("0:0:a::b:::c", 0, 0, ["a", "b", "c"], 8, "0:0:a:b:c"),
    ("18446744073709551615:007:abcd", U64 - 1, 7, ["abcd"], 4, "18446744073709551615:7:abcd"),
    # The width comes from the first block alone: 8 before 4 before 2, odd gives 8.
    ("4:8:" + "a" * 16 + ":ab", 4, 8, ["a" * 16, "ab"], 8, None),
    ("4:8:" + "a" * 12, 4, 8, ["a" * 12], 4, None),
    ("4:8:" + "a" * 6, 4, 8, ["a" * 6], 2, None),
    ("4:8:abc:abcd", 4, 8, ["abc", "abcd"], 8, None),
    # Block text is not checked.
    ("1:2:zz yy:日本", 1, 2, ["zz yy", "日本"], 8, None),
])
def test_parse_accepts(text, window, digest, blocks, width, back):
    d = PARSE(text)
    assert (d.window_size, d.digest_size, d.blocks) == (window, digest, blocks)
    assert d.__getstate__() == state(window, digest, blocks, width)
    assert str(d) == (back if back is not None else text)


def test_parsed_digests_infer_width_8_for_16_wide_pieces():
    tokens = list(range(40))
    made = TokenCTPH().compute(tokens)
    parsed = PARSE(str(made))
    assert made.num_pieces == sum(len(b) for b in made.blocks) // 16
    assert parsed.num_pieces == 2 * made.num_pieces
    # Half-pieces: the parsed digest compares twice as many, narrower pieces.
    assert parsed.piece_similarity(made) == 1.0 and made.piece_similarity(parsed) == 1.0
    wide = CTPH(precision=8).compute(b"x" * 500)
    assert PARSE(str(wide)).num_pieces == 2 * wide.num_pieces
    # The width travels in the pickle state, not in the string.
    assert pickle.loads(pickle.dumps(made)).num_pieces == made.num_pieces


# ---------------------------------------------------------------- comparisons

X, Y, Z = "1111aaaa", "2222bbbb", "3333cccc"


@pytest.mark.parametrize("a, b, block, piece", [
    (f"64:8:{X}:{Y}", f"64:8:{X}:{Z}", 1 / 3, 1 / 3),
    (f"64:8:{X}:{Y}", f"64:4:{X}:{Y}", 0.0, 0.0),
    (f"64:8:{X}:{Y}", f"32:8:{X}:{Y}", 0.0, 0.0),
    ("64:8:", "64:8:", 0.0, 0.0),
    (f"64:8:{X}", "64:8:", 0.0, 0.0),
    (f"64:8:{X}:{Y}", f"64:8:{Y}:{X}:{X}", 1.0, 1.0),
    ("64:8:aaaaaaaabbbbbbbb", "64:8:aaaaaaaacccccccc", 0.0, 1 / 3),
    ("64:8:aaaaaaaabbbbbbbb", "64:8:bbbbbbbbaaaaaaaa", 0.0, 1.0),
    ("64:8:abc", "64:8:abc", 1.0, 0.0),  # width 8, no whole piece
    ("64:8:aaaaaaaab", "64:8:aaaaaaaac", 0.0, 1.0),  # remainders are left out
    ("64:8:aaaaaaaa", "not a digest", 0.0, 0.0),
])
def test_similarities(a, b, block, piece):
    assert ctph_similarity(a, b) == block and ctph_similarity(b, a) == block
    assert ctph_piece_similarity(a, b) == piece
    try:
        da, db = PARSE(a), PARSE(b)
    except ValueError:
        return
    assert da.similarity(db) == block and da.piece_similarity(db) == piece


def test_piece_similarity_cuts_both_with_the_first_digests_width():
    a = PARSE("64:8:aabbccdd")  # width 8: one piece "aabbccdd"
    b = PARSE("64:8:aabb:ccdd")  # width 4: pieces "aabb" and "ccdd"
    assert a.piece_similarity(b) == 0.0  # b cut by 8 has no whole piece
    assert b.piece_similarity(a) == 1.0  # a cut by 4 gives the same two pieces
    assert ctph_piece_similarity("64:8:aabbccdd", "64:8:aabb:ccdd") == 0.0


def test_real_digest_compared_with_itself():
    d = CTPH().compute(open("/usr/share/common-licenses/GPL-3", "rb").read())
    assert d.similarity(d) == 1.0 and d.piece_similarity(d) == 1.0
    assert ctph_similarity(str(d), str(d)) == 1.0


def test_other_must_be_a_digest():
    d = CTPHDigest()
    for bad in ("64:8:", None, CTPH()):
        etype, _, notes = raised(d.similarity, bad)
        assert etype is TypeError and notes == ["while processing 'other'"]
        assert raised(d.piece_similarity, bad)[0] is TypeError
    assert raised(ctph_similarity, b"64:8:", "64:8:")[0] is TypeError


# ---------------------------------------------------------------- pickle state

def test_pickle_round_trip_keeps_every_field():
    for d in (CTPH(16, 3, 2).hash_str("some text " * 50), TokenCTPH().compute(range(30)), CTPHDigest()):
        d2 = pickle.loads(pickle.dumps(d))
        assert type(d2) is CTPHDigest and d2 is not d
        assert (str(d2), d2.num_pieces, d2.__getstate__()) == (str(d), d.num_pieces, d.__getstate__())


def test_setstate_replaces_the_fields_and_ignores_trailing_bytes():
    d = CTPHDigest()
    d.__setstate__(state(64, 8, ["aaaa", "bbbb"], 4) + b"trailing")
    assert (str(d), d.num_pieces) == ("64:8:aaaa:bbbb", 2)
    assert repr(d) == "CTPHDigest(window_size=64, digest_size=8, num_blocks=2)"


@pytest.mark.parametrize("raw, message", [
    (b"", "Hit the end of buffer, expected more data"),
    (state(64, 8, ["ab"], 2)[:-1], "Hit the end of buffer, expected more data"),
    (b"\x40\x08\x05\x02ab", "Hit the end of buffer, expected more data"),  # five blocks announced, one given
    (b"\xff" * 11, "Found a varint that didn't terminate. Is the usize too big for this platform?"),
    (state(64, 8, [b"\xff\xfe"], 2), "Tried to parse invalid utf-8"),
])
def test_bad_states_keep_the_digest(raw, message):
    d = PARSE("64:8:abcd")
    before = d.__getstate__()
    assert raised(d.__setstate__, raw)[:2] == (ValueError, message)
    assert d.__getstate__() == before
    etype, _, notes = raised(d.__setstate__, bytearray(before))
    assert etype is TypeError and notes == ["while processing 'state'"]


@pytest.mark.parametrize("blocks, width", [
    (["ééé", "日本語日本語"], 3),   # slices cut inside characters
    (["ééé", "日本語日本語"], 1),
    (["abcdefgh"], 0),              # width 0: block comparison
    (["abcdefgh"], U64 - 1),        # wider than any block
    ([""], 8),                      # an empty block, which parsing never makes
])
def test_crafted_states_never_crash(blocks, width):
    d = CTPHDigest()
    d.__setstate__(state(5, 6, blocks, width))
    assert d.blocks == blocks
    lengths = [len(b.encode()) for b in blocks]
    assert d.num_pieces == (0 if width == 0 else sum(n // width for n in lengths))
    assert d.similarity(d) == 1.0
    expected_self = 1.0 if width == 0 or any(n >= width for n in lengths) else 0.0
    assert d.piece_similarity(d) == expected_self
    other = PARSE(str(d))
    assert isinstance(d.piece_similarity(other), float) and isinstance(other.piece_similarity(d), float)
