"""MinHasher and MinHashSignature: published values, shingles, estimates, state."""
import pickle
import random
import re

import pytest

from vesk_nlp_core._native.hashing import MinHasher, MinHashSignature

EMPTY = 2**64 - 1


def string_hash(text, seed):
    """The seeded string hash, read off a one-permutation hasher."""
    return MinHasher(num_perm=1, seed=seed).hash_set([text]).values[0]


@pytest.mark.parametrize("text, expected", [
    ("abc", 0xDF9E8B65913529D5),
    ("", 0x5E7E7795942E4A03),
    ("ab", 0x2AFBE63FADA50AD0),
])
def test_published_string_hashes(text, expected):
    assert string_hash(text, 42) == expected


@pytest.mark.parametrize("method, args, expected", [
    ("hash_set", (["abc"],),
     [0xDF9E8B65913529D5, 0x0758D131DBD5B900, 0x906434FECA6FF007, 0x0C265E86F832BABB]),
    ("hash_char_shingles", ("abcd", 2),
     [0x2AFBE63FADA50AD0, 0x5B0B7F4DFCB14170, 0x17D53EBDBA92F72F, 0x3CF7F08F90F9954F]),
    ("hash_token_shingles", (["a", "b", "c"], 2),
     [0x6852FF67DB1CA5C5, 0x75CA1D82F3861281, 0x260591D662C76652, 0x529CDBA30411F8C1]),
])
def test_published_signatures(method, args, expected):
    sig = getattr(MinHasher(num_perm=4, seed=42), method)(*args)
    assert sig.values == expected
    assert len(sig) == 4


def test_permutation_i_uses_seed_plus_i_with_wraparound():
    for num_perm, seed in [(2, 2**64 - 1), (4, 2**64 - 2), (3, 7)]:
        sig = MinHasher(num_perm=num_perm, seed=seed).hash_set(["wrap", "around"])
        expected = [min(string_hash("wrap", (seed + i) % 2**64), string_hash("around", (seed + i) % 2**64))
                    for i in range(num_perm)]
        assert sig.values == expected


def char_windows(text, n):
    return [text[i:i + n] for i in range(len(text) - n + 1)]


def token_windows(tokens, n):
    return [" ".join(tokens[i:i + n]) for i in range(len(tokens) - n + 1)]


@pytest.mark.parametrize("text, n", [
    ("abc", 3),
    ("naïve café: 日本語のテキスト 🙂🙃 ok", 3),   # windows of one to four bytes per character
    ("ééééé", 2),                                  # one distinct window, repeated
    ("a" * 40 + "b" * 40, 17),                     # windows longer than 16 bytes
    ("x", 1),
])
def test_char_shingles_are_the_windows_of_code_points(text, n):
    hasher = MinHasher(num_perm=16, seed=5)
    assert hasher.hash_char_shingles(text, n).values == hasher.hash_set(char_windows(text, n)).values


@pytest.mark.parametrize("tokens, n", [
    (["a", "b", "c"], 2),
    (["the", "cat", "the", "cat", "the"], 2),      # repeated windows
    (["a b", "c", "a", "b c"], 2),                 # tokens with spaces make coinciding windows
    (["", "", "x"], 2),                            # empty tokens still join with one space
    (["solo"], 1),
    (["un", "deux", "trois", "quatre"], 4),
])
def test_token_shingles_are_windows_joined_by_one_space(tokens, n):
    hasher = MinHasher(num_perm=16, seed=5)
    assert hasher.hash_token_shingles(tokens, n).values == hasher.hash_set(token_windows(tokens, n)).values


def test_shingles_on_real_text_match_python_windows():
    from real_texts import license_text
    text = license_text("\n— ñ —\n", limit=3)[:20000]
    hasher = MinHasher(num_perm=64)
    assert hasher.hash_char_shingles(text, 5).values == hasher.hash_set(char_windows(text, 5)).values
    tokens = text.split()
    assert hasher.hash_token_shingles(tokens, 3).values == hasher.hash_set(token_windows(tokens, 3)).values


def test_item_order_and_repeats_do_not_matter():
    hasher = MinHasher(num_perm=32)
    assert hasher.hash_set(["a", "a", "b"]).values == hasher.hash_set(["b", "a"]).values
    assert hasher.hash_set(("b", "a")).values == hasher.hash_set(["a", "b"]).values
    # Items of one, two and more word pairs are kept apart and their repeats dropped each their own way.
    medium, long = "m" * 17 + "é", "l" * 33 + "ñ" * 40
    assert (hasher.hash_set([long, "a", medium, long, medium, "a" + long, long]).values
            == hasher.hash_set(["a" + long, medium, "a", long]).values)


@pytest.mark.parametrize("call", [
    lambda h: h.hash_set([]),
    lambda h: h.hash_char_shingles("ab", 3),
    lambda h: h.hash_char_shingles("", 1),
    lambda h: h.hash_token_shingles(["a"], 2),
    lambda h: h.hash_token_shingles([], 1),
    lambda h: h.hash_char_shingles("🙂🙂", 2**64 - 1),
])
def test_nothing_to_hash_gives_the_empty_signature(call):
    assert call(MinHasher(num_perm=5)).values == [EMPTY] * 5


@pytest.mark.parametrize("call", [
    lambda h: h.hash_char_shingles("", 0),
    lambda h: h.hash_char_shingles("abc", 0),
    lambda h: h.hash_token_shingles([], 0),
    lambda h: h.hash_token_shingles(["a", "b"], 0),
])
def test_shingle_size_zero_is_refused(call):
    with pytest.raises(ValueError, match="^window size must be non-zero$"):
        call(MinHasher(num_perm=4))


def test_zero_permutations_give_empty_signatures():
    sig = MinHasher(num_perm=0).hash_set(["a", "b"])
    assert sig.values == [] and len(sig) == 0
    assert sig.jaccard(MinHasher(num_perm=0).hash_set(["c"])) == 0.0


def test_a_huge_hasher_costs_nothing_until_it_signs():
    hasher = MinHasher(num_perm=2**64 - 1, seed=2**64 - 1)
    assert hasher.num_perm == 2**64 - 1
    assert repr(hasher) == f"MinHasher(num_perm={2**64 - 1}, seed={2**64 - 1})"
    with pytest.raises(MemoryError):
        hasher.hash_set(["a"])
    for n in (2**60, 2**61 - 1):  # below the plain size check, above the vector's own limit
        for sign in (lambda h: h.hash_set(["a"]), lambda h: h.hash_char_shingles("abc", 2),
                     lambda h: h.hash_token_shingles(["a", "b"], 1)):
            with pytest.raises(MemoryError):
                sign(MinHasher(num_perm=n))
    with pytest.raises(ValueError, match="window size"):  # the window is checked first
        hasher.hash_char_shingles("a", 0)


@pytest.mark.parametrize("call, exc, text, note", [
    (lambda h: h.hash_set({"a", "b"}), TypeError, "is not an instance of 'Sequence'", "items"),
    (lambda h: h.hash_set("abc"), TypeError, "Can't extract `str` to `Vec`", "items"),
    (lambda h: h.hash_set(["a", 1]), TypeError, "'int' object is not an instance of 'str'", "items"),
    (lambda h: h.hash_token_shingles("a b", 1), TypeError, "Can't extract `str` to `Vec`", "tokens"),
    (lambda h: h.hash_char_shingles(b"abc", 1), TypeError, "'bytes' object is not an instance of 'str'", "text"),
    (lambda h: h.hash_char_shingles("abc", -1), OverflowError, None, "shingle_size"),
    (lambda h: h.hash_char_shingles("abc", 1.0), TypeError, None, "shingle_size"),
])
def test_argument_errors_name_the_argument(call, exc, text, note):
    with pytest.raises(exc, match=text and re.escape(text)) as info:
        call(MinHasher(num_perm=4))
    assert info.value.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("args, exc", [((-1,), OverflowError), ((4, 2**64), OverflowError), (("4",), TypeError)])
def test_constructor_argument_errors(args, exc):
    with pytest.raises(exc):
        MinHasher(*args)


def test_hasher_surface_and_pickling():
    hasher = MinHasher(num_perm=7, seed=2**63)
    assert repr(hasher) == f"MinHasher(num_perm=7, seed={2**63})"
    assert repr(MinHasher()) == "MinHasher(num_perm=128, seed=42)"
    assert hasher.__getnewargs__() == (7, 2**63)
    copy = pickle.loads(pickle.dumps(hasher))
    assert repr(copy) == repr(hasher)
    assert copy.hash_set(["x"]).values == hasher.hash_set(["x"]).values
    assert MinHasher.num_perm.__doc__ == "Number of permutations (signature size)."
    with pytest.raises(AttributeError):
        hasher.num_perm = 3


def test_jaccard_rules():
    hasher = MinHasher(num_perm=4)
    a = hasher.hash_set(["a", "b"])
    assert a.jaccard(a) == 1.0
    assert MinHashSignature().jaccard(MinHashSignature()) == 0.0
    with pytest.raises(ValueError, match=re.escape("MinHash signature size mismatch: expected 4 permutations, got 8")):
        a.jaccard(MinHasher(num_perm=8).hash_set(["a"]))
    with pytest.raises(TypeError) as info:
        a.jaccard(["a"])
    assert info.value.__notes__ == ["while processing 'other'"]


def test_jaccard_estimates_follow_the_exact_similarity_of_random_sets():
    rng = random.Random(7)
    num_perm = 256
    hasher = MinHasher(num_perm=num_perm, seed=rng.randrange(2**64))
    errors = []
    for exact_share in [0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0]:
        for _ in range(4):
            common = {f"w{rng.randrange(10**9)}" for _ in range(int(300 * exact_share))}
            a = common | {f"a{rng.randrange(10**9)}" for _ in range(300 - len(common))}
            b = common | {f"b{rng.randrange(10**9)}" for _ in range(300 - len(common))}
            exact = len(a & b) / len(a | b)
            estimate = hasher.hash_set(sorted(a)).jaccard(hasher.hash_set(sorted(b)))
            # The estimate is a mean of num_perm Bernoulli trials of mean `exact`.
            sigma = (exact * (1 - exact) / num_perm) ** 0.5
            assert abs(estimate - exact) <= 4 * sigma + 1e-12, (exact, estimate)
            errors.append(estimate - exact)
    assert abs(sum(errors) / len(errors)) < 0.02  # no bias


def test_signature_surface():
    sig = MinHasher(num_perm=3).hash_set(["a"])
    assert repr(sig) == "MinHashSignature(num_perm=3)"
    assert repr(MinHashSignature()) == "MinHashSignature(num_perm=0)"
    values = sig.values
    values.append(1)
    assert len(sig.values) == 3  # a fresh list every time
    # No equality of its own: instances compare by identity.
    assert sig != MinHasher(num_perm=3).hash_set(["a"])
    assert MinHashSignature.values.__doc__ == "The raw hash values (one per permutation)."


@pytest.mark.parametrize("values, state", [
    ([], b"\x00"),
    ([EMPTY], b"\x01" + b"\xff" * 9 + b"\x01"),
    ([0, 127, 128, 300], b"\x04\x00\x7f\x80\x01\xac\x02"),
])
def test_state_bytes(values, state):
    sig = MinHashSignature()
    sig.__setstate__(state)
    assert sig.values == values
    assert sig.__getstate__() == state


@pytest.mark.parametrize("state, text", [
    (b"\x02\x05", "Hit the end of buffer, expected more data"),
    (b"", "Hit the end of buffer, expected more data"),
    (b"\x01" + b"\xff" * 9 + b"\x02", "Found a varint that didn't terminate. Is the usize too big for this platform?"),
    (b"\x01" + b"\x80" * 10 + b"\x00", "Found a varint that didn't terminate. Is the usize too big for this platform?"),
    (b"\xff" * 10 + b"\x7f", "Found a varint that didn't terminate. Is the usize too big for this platform?"),
    (b"\xff\xff\xff\xff\x0f\x01", "Hit the end of buffer, expected more data"),  # a huge count, short data
])
def test_undecodable_states_leave_the_signature_unchanged(state, text):
    sig = MinHasher(num_perm=2).hash_set(["keep"])
    before = sig.values
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        sig.__setstate__(state)
    assert sig.values == before


def test_state_trailing_bytes_are_ignored_and_bytes_only_are_taken():
    sig = MinHashSignature()
    sig.__setstate__(b"\x01\x05\x07")
    assert sig.values == [5]
    with pytest.raises(TypeError) as info:
        sig.__setstate__(bytearray(b"\x00"))
    assert info.value.__notes__ == ["while processing 'state'"]


def test_signature_pickles_through_its_state():
    sig = MinHasher(num_perm=50, seed=3).hash_char_shingles("pickled text", 3)
    copy = pickle.loads(pickle.dumps(sig))
    assert type(copy) is MinHashSignature
    assert copy.values == sig.values
