"""MinHashIndex: band keys, candidates, estimates, parameters, state and files."""
import pickle
import random
import re
import struct

import pytest

from compact_state import StateReader, varint
from vesk_nlp_core._native.hashing import MinHasher, MinHashIndex, MinHashSignature

MISMATCH = "MinHash signature size mismatch: expected {} permutations, got {}"
EOF_TEXT = "Hit the end of buffer, expected more data"
INVALID = "Deserialization failed: the data is not a valid state"


def sig(values):
    s = MinHashSignature()
    s.__setstate__(varint(len(values)) + b"".join(varint(v) for v in values))
    return s


def decode_state(data):
    """The index state read back: (bands, rows, [{key: [ids]} per band], {id: [values]}),
    plus the raw order of keys and ids as written."""
    read = StateReader(data).varint
    bands, rows, nmaps = read(), read(), read()
    maps, key_order = [], []
    for _ in range(nmaps):
        m, keys = {}, []
        for _ in range(read()):
            key = read()
            m[key] = [read() for _ in range(read())]
            keys.append(key)
        maps.append(m)
        key_order.append(keys)
    sigs, id_order = {}, []
    for _ in range(read()):
        doc = read()
        sigs[doc] = [read() for _ in range(read())]
        id_order.append(doc)
    return bands, rows, maps, sigs, key_order, id_order


def encode_state(bands, rows, maps, sigs):
    out = varint(bands) + varint(rows) + varint(len(maps))
    for m in maps:
        out += varint(len(m))
        for key, ids in m:
            out += varint(key) + varint(len(ids)) + b"".join(varint(i) for i in ids)
    out += varint(len(sigs))
    for doc, values in sigs:
        out += varint(doc) + varint(len(values)) + b"".join(varint(v) for v in values)
    return out


@pytest.mark.parametrize("values, key", [
    ([], 0x44559DB2532C3E30),
    ([1], 0x809EF166667AB1B1),
    ([1, 2], 0xAA91D280FE63501A),
    ([1, 2, 3], 0xFBD612B140A66E63),
])
def test_published_band_keys_are_stored_in_the_state(values, key):
    index = MinHashIndex(bands=1, rows=len(values))
    index.insert(9, sig(values))
    _, _, maps, sigs, _, _ = decode_state(index.__getstate__())
    assert maps == [{key: [9]}]
    assert sigs == {9: values}


def test_each_band_is_keyed_by_its_own_slice():
    values = [11, 22, 33, 44, 55, 66]
    index = MinHashIndex(bands=3, rows=2)
    index.insert(1, sig(values))
    _, _, maps, _, _, _ = decode_state(index.__getstate__())
    for b in range(3):
        alone = MinHashIndex(bands=1, rows=2)
        alone.insert(1, sig(values[2 * b:2 * b + 2]))
        assert maps[b] == decode_state(alone.__getstate__())[2][0]


@pytest.mark.parametrize("num_perm, threshold, bands, rows", [
    (128, 0.5, 32, 4), (128, 0.8, 8, 16), (128, 0.9, 8, 16), (128, 0.0, 128, 1), (128, 1.0, 1, 128),
    (64, 0.5, 16, 4), (64, 0.75, 8, 8), (100, 0.5, 20, 5), (7, 0.5, 7, 1),
    (0, 0.5, 1, 0), (128, float("nan"), 1, 128), (128, float("inf"), 1, 128), (128, 2.0, 1, 128),
])
def test_with_threshold_published_parameters(num_perm, threshold, bands, rows):
    index = MinHashIndex.with_threshold(num_perm, threshold)
    assert decode_state(index.__getstate__())[:2] == (bands, rows)


def lsh_params_reference(n, t):
    """Every divisor in ascending order, strict improvement only."""
    best, best_err = (1, n), 1.7976931348623157e308
    for r in range(1, n + 1):
        if n % r == 0:
            b = n // r
            err = abs((1 / b) ** (1 / r) - t)
            if err < best_err:
                best, best_err = (b, r), err
    return best


def test_with_threshold_matches_a_search_over_every_divisor():
    for n in list(range(1, 400)) + [720, 1024, 5040, 9973, 10080]:
        for t in (0.05, 0.2, 1 / 3, 0.5, 0.62, 0.75, 0.85, 0.95, 0.999):
            index = MinHashIndex.with_threshold(n, t)
            assert decode_state(index.__getstate__())[:2] == lsh_params_reference(n, t), (n, t)


@pytest.mark.parametrize("num_perm, threshold", [
    (2**64 - 59, 0.9),                  # a prime: only 1 and itself divide it
    (4294967291 * 4294967279, 1.0),     # two primes near 2^32
])
def test_with_threshold_for_huge_num_perm(num_perm, threshold):
    index = MinHashIndex.with_threshold(num_perm, threshold)
    assert decode_state(index.__getstate__())[:2] == (1, num_perm)
    assert repr(index) == f"MinHashIndex(num_perm={num_perm}, len=0)"


def test_insert_refuses_a_wrong_length_and_keeps_the_index():
    index = MinHashIndex(bands=2, rows=2)
    for call in (lambda s: index.insert(1, s), index.query_candidates, lambda s: index.query_above_threshold(s, 0.5)):
        with pytest.raises(ValueError, match="^" + re.escape(MISMATCH.format(4, 3)) + "$"):
            call(sig([1, 2, 3]))
    assert len(index) == 0
    assert repr(index) == "MinHashIndex(num_perm=4, len=0)"


def test_reinserting_an_id():
    a = sig([1, 2, 3, 4])
    index = MinHashIndex(bands=2, rows=2)
    index.insert(7, a)
    index.insert(7, a)
    assert len(index) == 1
    assert index.query_candidates(a) == [7]
    assert index.query_above_threshold(a, 1.0) == [(7, 1.0)]
    # Buckets keep every insert.
    assert [list(m.values()) for m in decode_state(index.__getstate__())[2]] == [[[7, 7]], [[7, 7]]]

    b = sig([5, 6, 7, 8])  # shares no band with a
    index.insert(7, b)
    assert len(index) == 1
    assert index.query_candidates(a) == [7]
    assert index.query_above_threshold(a, 0.0) == [(7, 0.0)]  # estimated against b
    assert index.get_signature(7).values == [5, 6, 7, 8]


def test_candidates_and_threshold_filter():
    index = MinHashIndex(bands=4, rows=2)
    index.insert(1, sig([1, 2, 3, 4, 5, 6, 7, 8]))
    index.insert(2, sig([1, 2, 0, 0, 0, 0, 0, 0]))   # shares band 0 only: agrees in 2 of 8
    index.insert(3, sig([1, 2, 3, 4, 5, 6, 0, 0]))   # agrees in 6 of 8
    index.insert(4, sig([9, 9, 9, 9, 9, 9, 9, 9]))   # shares nothing
    query = sig([1, 2, 3, 4, 5, 6, 7, 8])
    assert sorted(index.query_candidates(query)) == [1, 2, 3]
    assert index.query_above_threshold(query, 0.5) == [(1, 1.0), (3, 0.75)]
    assert index.query_above_threshold(query, 0.0) == [(1, 1.0), (3, 0.75), (2, 0.25)]
    assert index.query_above_threshold(query, 0.75) == [(1, 1.0), (3, 0.75)]  # the threshold itself is kept
    assert index.query_above_threshold(query, float("nan")) == []


def test_candidates_come_in_first_met_order():
    index = MinHashIndex(bands=2, rows=1)
    index.insert(30, sig([5, 1]))
    index.insert(10, sig([6, 1]))
    index.insert(20, sig([5, 2]))
    # Band 0 bucket of 5 holds 30 then 20; band 1 bucket of 1 adds 10.
    assert index.query_candidates(sig([5, 1])) == [30, 20, 10]
    # Equal estimates keep that order.
    assert index.query_above_threshold(sig([5, 1]), 0.0) == [(30, 1.0), (20, 0.5), (10, 0.5)]


def test_zero_rows_and_zero_bands():
    index = MinHashIndex.with_threshold(0, 0.5)  # 1 band of 0 rows
    empty = MinHashSignature()
    index.insert(1, empty)
    index.insert(2, empty)
    assert sorted(index.query_candidates(empty)) == [1, 2]
    assert index.query_above_threshold(empty, 0.0) == [(1, 0.0), (2, 0.0)]
    with pytest.raises(ValueError, match=re.escape(MISMATCH.format(0, 1))):
        index.insert(3, sig([1]))

    no_bands = MinHashIndex(bands=0, rows=5)
    no_bands.insert(4, empty)
    assert len(no_bands) == 1
    assert no_bands.query_candidates(empty) == []
    with pytest.raises(ValueError, match=re.escape(MISMATCH.format(0, 5))):
        no_bands.insert(5, sig([1, 2, 3, 4, 5]))


def test_oversized_indexes_are_refused():
    with pytest.raises(ValueError, match="exceed"):
        MinHashIndex(bands=2**33, rows=2**31)
    # Band counts past the allocator's own limit, some picked by the threshold form.
    for make in (lambda: MinHashIndex(bands=2**62, rows=0),
                 lambda: MinHashIndex(bands=2**58, rows=0),
                 lambda: MinHashIndex.with_threshold(2**64 - 1, 0.5)):
        with pytest.raises(MemoryError):
            make()


def test_get_signature_returns_a_copy_or_none():
    index = MinHashIndex(bands=1, rows=2)
    index.insert(3, sig([8, 9]))
    copy = index.get_signature(3)
    copy.__setstate__(b"\x01\x01")
    assert index.get_signature(3).values == [8, 9]
    assert index.get_signature(4) is None


def test_surface():
    assert repr(MinHashIndex.with_threshold(128, 0.5)) == "MinHashIndex(num_perm=128, len=0)"
    assert repr(MinHashIndex()) == "MinHashIndex(num_perm=1, len=0)"
    index = MinHashIndex()
    for bad, exc, note in [(-1, OverflowError, "doc_id"), (2**32, OverflowError, "doc_id")]:
        with pytest.raises(exc) as info:
            index.insert(bad, sig([1]))
        assert info.value.__notes__ == [f"while processing '{note}'"]
    with pytest.raises(TypeError) as info:
        index.insert(1, [1])
    assert info.value.__notes__ == ["while processing 'signature'"]
    with pytest.raises(TypeError) as info:
        index.query_above_threshold(sig([1]), "high")
    assert info.value.__notes__ == ["while processing 'threshold'"]
    assert MinHashIndex.load.__doc__.startswith("Load a MinHashIndex from disk.\n**Trusted-source only.**")


def real_index():
    from real_texts import license_text
    words = license_text("\n").split()
    hasher = MinHasher(num_perm=64, seed=11)
    index = MinHashIndex.with_threshold(64, 0.5)
    for doc in range(120):
        start = (doc * 97) % (len(words) - 60)
        index.insert(doc * 3, hasher.hash_token_shingles(words[start:start + 60], 2))
    return index


def test_states_are_reproducible_and_ordered():
    index = real_index()
    state = index.__getstate__()
    assert state == real_index().__getstate__()
    bands, rows, maps, sigs, key_order, id_order = decode_state(state)
    assert all(keys == sorted(keys) for keys in key_order)
    assert id_order == sorted(id_order)
    copy = pickle.loads(pickle.dumps(index))
    assert copy.__getstate__() == state
    assert len(copy) == len(index) == 120


def test_save_and_load_round_trip(tmp_path):
    index = real_index()
    path = str(tmp_path / "index.vnc")
    index.save(path)
    with open(path, "rb") as f:
        assert f.read(6) == b"VNC1\x02\x00"
    loaded = MinHashIndex.load(path)
    assert type(loaded) is MinHashIndex
    assert loaded.__getstate__() == index.__getstate__()
    query = index.get_signature(3)
    assert loaded.query_above_threshold(query, 0.3) == index.query_above_threshold(query, 0.3)


@pytest.fixture(scope="module")
def large_saved_index(tmp_path_factory):
    """An index whose state is about 9.5 MB, saved: (its path, its state's size)."""
    hasher = MinHasher(num_perm=1024, seed=3)
    index = MinHashIndex.with_threshold(1024, 0.9)
    rng = random.Random(5)
    for doc in range(1000):
        index.insert(doc, hasher.hash_token_shingles([str(rng.random()) for _ in range(20)], 1))
    path = str(tmp_path_factory.mktemp("large") / "index.vnc")
    index.save(path)
    return path, len(index.__getstate__())


# Caps from 4 MiB on, where the output buffer can be larger than the cap.
@pytest.mark.parametrize("cap", [1 << 20, 4 << 20, (4 << 20) + 1, (6 << 20) - 3, -1])
def test_a_payload_past_the_decompression_limit_is_refused_with_its_text(large_saved_index, cap, monkeypatch):
    path, size = large_saved_index
    cap = size + cap if cap < 0 else cap
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(cap))
    with pytest.raises(ValueError) as raised:
        MinHashIndex.load(path)
    assert str(raised.value) == (f"{path}: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of "
                                 f"{cap} bytes")
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(size))
    assert len(MinHashIndex.load(path)) == 1000


def test_load_reads_version_1_and_refuses_version_3(tmp_path):
    index = real_index()
    v1 = tmp_path / "v1.vnc"
    v1.write_bytes(b"VNC1" + struct.pack("<H", 1) + index.__getstate__())
    assert MinHashIndex.load(str(v1)).__getstate__() == index.__getstate__()
    v3 = tmp_path / "v3.vnc"
    v3.write_bytes(b"VNC1" + struct.pack("<H", 3) + index.__getstate__())
    with pytest.raises(ValueError, match=re.escape(f"{v3}: VNC v3 is a Lexicon-specific format")):
        MinHashIndex.load(str(v3))


def test_load_of_a_payload_that_does_not_decode_names_no_path(tmp_path):
    bad = tmp_path / "bad.vnc"
    bad.write_bytes(b"VNC1\x01\x00\x01\x01")
    with pytest.raises(ValueError, match="^" + re.escape(EOF_TEXT) + "$"):
        MinHashIndex.load(str(bad))


GOOD = encode_state(2, 1, [[(5, [1])], [(6, [1])]], [(1, [5, 6])])


@pytest.mark.parametrize("state, text", [
    (b"\x01\x01", EOF_TEXT),
    (GOOD[:-1], EOF_TEXT),
    (encode_state(2, 1, [[(5, [1])]], [(1, [5, 6])]), INVALID),             # fewer band maps than bands
    (encode_state(1, 1, [[(5, [1])], [(6, [1])]], [(1, [5])]), INVALID),    # more band maps than bands
    (encode_state(2, 1, [[(5, [1])], [(6, [1])]], [(1, [5])]), INVALID),    # a signature too short
    (encode_state(2, 1, [[], []], [(1, [5, 6, 7])]), INVALID),              # a signature too long
    (encode_state(2**33, 2**31, [], []), INVALID),                          # bands x rows beyond 64 bits
    (varint(1) + varint(1) + varint(1) + varint(1) + varint(5) + varint(1) + b"\x80\x80\x80\x80\x10",
     "Found a varint that didn't terminate. Is the usize too big for this platform?"),  # an id beyond 32 bits
    (varint(2**40) + varint(0) + varint(2**40), EOF_TEXT),                  # many bands, no data
])
def test_corrupt_states_are_refused_and_change_nothing(state, text):
    index = MinHashIndex(bands=2, rows=1)
    index.__setstate__(GOOD)
    before = index.__getstate__()
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        index.__setstate__(state)
    assert index.__getstate__() == before


def test_state_decoding_keeps_later_repeats_and_ignores_trailing_bytes():
    state = encode_state(1, 2, [[(5, [1]), (5, [2, 2])]], [(1, [3, 4]), (1, [7, 8])]) + b"junk"
    index = MinHashIndex()
    index.__setstate__(state)
    bands, rows, maps, sigs, _, _ = decode_state(index.__getstate__())
    assert (bands, rows, maps, sigs) == (1, 2, [{5: [2, 2]}], {1: [7, 8]})
    assert repr(index) == "MinHashIndex(num_perm=2, len=1)"
    # Bucket ids need no stored signature: a candidate without one has no estimate.
    index.__setstate__(encode_state(1, 1, [[(0x809EF166667AB1B1, [4, 9])]], [(9, [1])]))
    assert index.query_candidates(sig([1])) == [4, 9]
    assert index.query_above_threshold(sig([1]), 0.0) == [(9, 1.0)]


def test_random_index_agrees_with_brute_force():
    rng = random.Random(3)
    bands, rows = 6, 3
    stored = {}
    index = MinHashIndex(bands=bands, rows=rows)
    for doc in range(300):
        values = [rng.randrange(4) for _ in range(bands * rows)]
        stored[doc] = values
        index.insert(doc, sig(values))
    for _ in range(50):
        q = [rng.randrange(4) for _ in range(bands * rows)]
        share = {d: sum(x == y for x, y in zip(v, q)) / len(q) for d, v in stored.items()}
        band_match = {d for d, v in stored.items()
                      if any(v[b * rows:(b + 1) * rows] == q[b * rows:(b + 1) * rows] for b in range(bands))}
        candidates = index.query_candidates(sig(q))
        assert len(candidates) == len(set(candidates))
        assert set(candidates) == band_match
        got = index.query_above_threshold(sig(q), 0.4)
        assert sorted(got) == sorted((d, share[d]) for d in band_match if share[d] >= 0.4)
        assert [e for _, e in got] == sorted((e for _, e in got), reverse=True)
