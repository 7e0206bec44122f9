"""Piecewise hashes of bytes, text and token ids: published digests, the cut
rules against a plain reference, parameters, sound forms of odd sizes, and
edits of real text."""

import pickle
import random

import numpy as np
import pytest

from outcomes import raised
from real_texts import license_text
from vesk_nlp_core import hashing
from vesk_nlp_core.hashing import CTPH, CTPHDigest, TokenCTPH, ctph_hash_bytes, ctph_hash_str, token_ctph_hash

TEXT = license_text("\nÜberschrift — ½ ∑ 日本語\n", limit=6)
U32 = 2**32
U64 = 2**64


# ---------------------------------------------------------------- published digests

@pytest.mark.parametrize("call, expected", [
    (lambda: ctph_hash_bytes(b"abc"), "64:8:6437b3ac"),
    (lambda: ctph_hash_bytes(b"abc", digest_size=1), "64:1:17762fdd:10e5cf3d:ea7aa1fc"),
    (lambda: ctph_hash_bytes(b""), "64:8:"),
    (lambda: ctph_hash_str("abc"), "64:8:6437b3ac"),
    (lambda: ctph_hash_str("", 3, 5, 1), "3:5:"),
    (lambda: token_ctph_hash([1, 2, 3]), "4:8:001a4cc3a7c5c739"),
    (lambda: token_ctph_hash([1, 2, 3, 4, 5]), "4:8:84e65f56f234832e7670a5a683b51199"),
    (lambda: token_ctph_hash([-1]), "4:8:73919af90e1fee9f"),
    (lambda: token_ctph_hash([]), "4:8:"),
])
def test_published_digests(call, expected):
    assert call() == expected


# ---------------------------------------------------------------- cut rules against a reference

def piece_hex(piece, precision):
    """The hex hash of one piece, taken from a run in which nothing is cut: a
    digest size above every 32-bit hash and a window whose length limit is
    never reached."""
    s = ctph_hash_bytes(piece, window_size=U64 - 1, digest_size=U64 - 1, precision=precision)
    return s.split(":")[2]


def token_piece_hex(piece):
    s = token_ctph_hash(piece, window_size=U64 - 1, digest_size=U64 - 1)
    return s.split(":")[2]


def reference_pieces(items, window, digest_size, max_piece, bits):
    """Where the pieces fall, computed the plain way: a list as the window, a
    modulo per item."""
    mask = (1 << bits) - 1
    win, h, start, cuts = [], 0, 0, []
    for i, b in enumerate(items):
        if window > 0 and len(win) == window:
            h = (h - win.pop(0)) & mask
        win.append(b)
        h = (h + b) & mask
        h = ((h << 1) | (h >> (bits - 1))) & mask
        if h % digest_size == digest_size - 1 or i + 1 - start >= max_piece:
            cuts.append((start, i + 1))
            start = i + 1
    if start < len(items):
        cuts.append((start, len(items)))
    return cuts


def reference_digest(pieces_hex, window, digest_size):
    blocks = [pieces_hex[i:i + digest_size] for i in range(0, len(pieces_hex), digest_size)]
    return f"{window}:{digest_size}:" + ":".join("".join(b) for b in blocks)


# Divisors exercise every form of the cut test: powers of two, small odd
# ones, the largest 32-bit one, and those at and above 2^32.
BYTE_SIZES = [(64, 8), (64, 1), (64, 3), (7, 10), (1, 8), (0, 8), (5, 1000003), (2, U32 - 1), (3, U32), (4, U32 + 1),
              (U64 - 1, 8)]


@pytest.mark.parametrize("window, digest_size", BYTE_SIZES)
@pytest.mark.parametrize("precision", [1, 8])
def test_byte_cuts_match_the_reference(window, digest_size, precision):
    rng = random.Random(window * 31 + digest_size)
    data = TEXT.encode()[:1500] + bytes(rng.randrange(256) for _ in range(1500))
    max_piece = min(64 * window, U64 - 1)
    cuts = reference_pieces(data, window, digest_size, max_piece, 32)
    expected = reference_digest([piece_hex(data[a:b], precision) for a, b in cuts], window, digest_size)
    assert ctph_hash_bytes(data, window, digest_size, precision) == expected


def test_a_run_that_never_meets_the_hash_rule_is_cut_by_length():
    # Zero bytes keep the hash at 0, which is never 7 modulo 8.
    piece = piece_hex(b"\0" * 64, 4)
    assert ctph_hash_bytes(b"\0" * 200, window_size=1) == "1:8:" + 3 * piece + piece_hex(b"\0" * 8, 4)


@pytest.mark.parametrize("window, digest_size", [(4, 8), (1, 8), (0, 8), (4, 1), (3, 5), (6, 2**40 + 1), (8, U64 - 1)])
def test_token_cuts_match_the_reference(window, digest_size):
    rng = random.Random(window + digest_size)
    tokens = [rng.choice([rng.randrange(50000), rng.randrange(-2**63, 2**63)]) for _ in range(400)]
    bits = [t % U64 for t in tokens]
    cuts = reference_pieces(bits, window, digest_size, window, 64)
    expected = reference_digest([token_piece_hex(tokens[a:b]) for a, b in cuts], window, digest_size)
    assert token_ctph_hash(tokens, window, digest_size) == expected
    assert str(TokenCTPH(window, digest_size).compute(tokens)) == expected


@pytest.mark.parametrize("window", [0, 1])
def test_small_token_windows_close_a_piece_per_token(window):
    tokens = [5, 9, 5, 1]
    expected = "".join(token_piece_hex([t]) for t in tokens)
    assert token_ctph_hash(tokens, window_size=window) == f"{window}:8:{expected}"
    assert token_ctph_hash(tokens, window_size=window, digest_size=1).count(":") == 1 + len(tokens)


def test_digest_size_one_makes_a_block_of_every_byte():
    data = "ab€".encode()
    assert ctph_hash_bytes(data, digest_size=1) == "64:1:" + ":".join(piece_hex(bytes([b]), 4) for b in data)


# ---------------------------------------------------------------- the four roads agree

@pytest.mark.parametrize("window, digest_size, precision", [(64, 8, 4), (16, 4, 2), (3, 1, 8), (0, 5, 1)])
def test_text_bytes_class_and_function_agree(window, digest_size, precision):
    text = TEXT[:20000]
    s = ctph_hash_str(text, window, digest_size, precision)
    assert s == ctph_hash_bytes(text.encode(), window, digest_size, precision)
    c = CTPH(window, digest_size, precision)
    for d in (c.compute(text.encode()), c.hash_str(text)):
        assert isinstance(d, CTPHDigest)
        assert str(d) == s
        assert (d.window_size, d.digest_size) == (window, digest_size)
        assert d.num_pieces == sum(len(b) for b in d.blocks) // (2 * precision)
    # Every block but the last holds exactly digest_size pieces.
    blocks = s.split(":")[2:]
    assert all(len(b) == 2 * precision * digest_size for b in blocks[:-1])
    assert 1 <= len(blocks[-1]) // (2 * precision) <= digest_size


def test_bytes_subclass_accepted_and_other_buffers_refused():
    class B(bytes):
        pass

    assert ctph_hash_bytes(B(b"abc")) == "64:8:6437b3ac"
    for bad in (bytearray(b"abc"), memoryview(b"abc"), "abc"):
        etype, _, notes = raised(ctph_hash_bytes, bad)
        assert etype is TypeError and notes == ["while processing 'data'"]
        assert raised(CTPH().compute, bad)[0] is TypeError
    assert raised(ctph_hash_str, b"abc")[0] is TypeError
    assert raised(ctph_hash_str, "\ud800")[0] is UnicodeEncodeError


# ---------------------------------------------------------------- parameters

@pytest.mark.parametrize("precision, width", [(1, 2), (2, 4), (4, 8), (8, 16), (0, 8), (3, 8), (5, 8), (255, 8)])
def test_precision_is_normalised(precision, width):
    c = CTPH(precision=precision)
    assert repr(c) == f"CTPH(window_size=64, digest_size=8, precision={width // 2})"
    assert c.__getnewargs__() == (64, 8, width // 2)
    d = c.compute(b"abc")
    assert d.blocks == [piece_hex(b"abc", width // 2)] and len(d.blocks[0]) == width
    assert ctph_hash_bytes(b"abc", precision=precision) == str(d)


@pytest.mark.parametrize("call, param", [
    (lambda: CTPH(precision=256), "precision"),
    (lambda: CTPH(precision=-1), "precision"),
    (lambda: ctph_hash_bytes(b"", precision=300), "precision"),
    (lambda: ctph_hash_str("", window_size=-1), "window_size"),
    (lambda: ctph_hash_bytes(b"", digest_size=U64), "digest_size"),
    (lambda: TokenCTPH(window_size=-1), "window_size"),
    (lambda: token_ctph_hash([2**63]), "tokens"),
    (lambda: token_ctph_hash([-2**63 - 1]), "tokens"),
])
def test_out_of_range_integers_overflow(call, param):
    etype, _, notes = raised(call)
    assert etype is OverflowError and notes == [f"while processing '{param}'"]


@pytest.mark.parametrize("cls, args", [(CTPH, (64, 8, 4)), (CTPH, (3, 1, 8)), (TokenCTPH, (4, 8)), (TokenCTPH, (0, U64 - 1))])
def test_hashers_pickle_through_their_arguments(cls, args):
    c = cls(*args)
    assert c.__getnewargs__() == args
    c2 = pickle.loads(pickle.dumps(c))
    assert type(c2) is cls and repr(c2) == repr(c)
    data = list(range(100))
    if cls is CTPH:
        assert str(c2.compute(bytes(data))) == str(c.compute(bytes(data)))
    else:
        assert str(c2.compute(data)) == str(c.compute(data))


@pytest.mark.parametrize("obj, text", [
    (CTPH(), "CTPH(window_size=64, digest_size=8, precision=4)"),
    (CTPH(0, U64 - 1, 2), f"CTPH(window_size=0, digest_size={U64 - 1}, precision=2)"),
    (TokenCTPH(), "TokenCTPH(window_size=4, digest_size=8)"),
    (TokenCTPH(digest_size=0, window_size=7), "TokenCTPH(window_size=7, digest_size=0)"),
])
def test_reprs(obj, text):
    assert repr(obj) == text


# ---------------------------------------------------------------- sound forms of odd sizes

@pytest.mark.parametrize("call", [
    lambda: ctph_hash_bytes(b"x", digest_size=0),
    lambda: ctph_hash_str("x", digest_size=0),
    lambda: CTPH(digest_size=0).compute(b"x"),
    lambda: CTPH(digest_size=0).hash_str("x"),
    lambda: token_ctph_hash([1], digest_size=0),
    lambda: TokenCTPH(digest_size=0).compute([1]),
])
def test_zero_digest_size_with_input_is_a_value_error(call):
    assert raised(call)[:2] == (ValueError, "digest_size must be non-zero")


def test_zero_digest_size_without_input_gives_no_blocks():
    assert ctph_hash_bytes(b"", digest_size=0) == "64:0:"
    assert token_ctph_hash([], digest_size=0) == "4:0:"
    assert CTPH(digest_size=0).compute(b"").blocks == []


@pytest.mark.parametrize("window", [2**58, 2**62, U64 - 1])
def test_huge_windows_reserve_nothing_and_the_length_limit_does_not_wrap(window):
    data = TEXT.encode()[:3000]
    # No byte ever leaves a window this large and no piece reaches 64 x window
    # bytes, so the pieces are those of any window longer than the data (a
    # limit wrapped to 0 would cut at every byte instead).
    expected = ctph_hash_bytes(data, window_size=100000).split(":", 2)[2]
    assert ctph_hash_bytes(data, window_size=window) == f"{window}:8:{expected}"
    tokens = list(data)
    expected = token_ctph_hash(tokens, window_size=100000).split(":", 2)[2]
    assert token_ctph_hash(tokens, window_size=window) == f"{window}:8:{expected}"


def test_zero_byte_window_cuts_every_byte():
    data = b"hello"
    assert ctph_hash_bytes(data, window_size=0) == "0:8:" + "".join(piece_hex(bytes([b]), 4) for b in data)


# ---------------------------------------------------------------- token conversion

def test_token_sequences_of_every_kind_agree():
    values = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5]
    expected = token_ctph_hash(values)
    assert token_ctph_hash(tuple(values)) == expected
    r = range(0, 50, 3)
    assert token_ctph_hash(r) == token_ctph_hash(list(r))
    assert token_ctph_hash([np.int32(7), True, 2**63 - 1]) == token_ctph_hash([7, 1, 2**63 - 1])


class Reversed(np.ndarray):
    """An array subtype whose iteration differs from its memory."""

    def __iter__(self):
        return iter(list(np.asarray(self))[::-1])


INT_DTYPES = ["i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", ">i4", ">u8", "<i8"]


@pytest.mark.parametrize("dtype", INT_DTYPES)
def test_integer_arrays_hash_as_their_items(dtype):
    info = np.iinfo(np.dtype(dtype))
    rng = np.random.default_rng(3)
    high = min(int(info.max), 2**63 - 1)
    values = [int(x) for x in rng.integers(int(info.min), high, size=500, endpoint=True)]
    values[:3] = [int(info.min), high, 0]
    a = np.array(values, dtype=dtype)
    expected = token_ctph_hash(values, 3, 5)
    assert token_ctph_hash(a, 3, 5) == expected
    assert str(TokenCTPH(3, 5).compute(a)) == expected
    # Views that are not one contiguous run of memory read as their items.
    assert token_ctph_hash(a[::2], 3, 5) == token_ctph_hash(values[::2], 3, 5)
    assert token_ctph_hash(a[::-1], 3, 5) == token_ctph_hash(values[::-1], 3, 5)
    assert token_ctph_hash(a[:0]) == "4:8:"
    assert token_ctph_hash(a.view(Reversed)) == token_ctph_hash(values[::-1])


@pytest.mark.parametrize("array, etype", [
    (np.array([1, 2**63], dtype=np.uint64), OverflowError),
    (np.array([2**64 - 1], dtype=np.uint64), OverflowError),
    (np.array([True, False]), TypeError),
    (np.array([1.0, 2.0]), TypeError),
    (np.array([[1, 2], [3, 4]]), TypeError),
    (np.array(5), TypeError),
])
def test_arrays_the_item_path_refuses_are_refused(array, etype):
    for call in (token_ctph_hash, TokenCTPH().compute):
        got, _, notes = raised(call, array)
        assert got is etype and notes == ["while processing 'tokens'"]


def test_uint64_arrays_within_the_signed_range_are_read():
    values = [0, 2**63 - 1, 5]
    assert token_ctph_hash(np.array(values, dtype=np.uint64)) == token_ctph_hash(values)


@pytest.mark.parametrize("tokens, etype, text", [
    ("123", TypeError, "Can't extract `str` to `Vec`"),
    (5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ({1, 2}, TypeError, "'set' object is not an instance of 'Sequence'"),
    ([1, 2.5], TypeError, None),
    ([1, "2"], TypeError, None),
    ([1, 2**64], OverflowError, None),
])
def test_bad_tokens_are_refused_with_the_argument_note(tokens, etype, text):
    for call in (token_ctph_hash, TokenCTPH().compute):
        got_type, got_text, notes = raised(call, tokens)
        assert got_type is etype and notes == ["while processing 'tokens'"]
        if text is not None:
            assert got_text == text


# ---------------------------------------------------------------- edits of real text

def substitute(text, rng, count):
    chars = list(text)
    for pos in rng.sample(range(len(chars)), count):
        chars[pos] = rng.choice("xyzqXYZQ")
    return "".join(chars)


@pytest.mark.parametrize("seed", [4, 6])
def test_piece_similarity_falls_as_edits_accumulate(seed):
    base = TEXT[:60000]
    original = ctph_hash_str(base)
    rng = random.Random(seed)
    # Each step edits the previous version further, at new random places.
    scores, text = [], base
    for count in (0, 3, 30, 300, 3000):
        text = substitute(text, rng, count)
        scores.append(hashing.ctph_piece_similarity(original, ctph_hash_str(text)))
    assert scores[0] == 1.0 and scores[1] > 0.99
    assert all(a > b for a, b in zip(scores, scores[1:])), scores
    # A different document of the same kind shares few pieces.
    other = ctph_hash_str(license_text("\n")[-60000:])
    assert hashing.ctph_piece_similarity(original, other) < scores[-1]
