"""FstSet and FstMap: lookups, search order, pickling, raw files, bad input."""

import glob
import os
import pickle
import random
import struct

import pytest

from vesk_nlp_core import matching
from vesk_nlp_core.matching import FstMap, FstSet


def license_words():
    words = set()
    for path in sorted(glob.glob("/usr/share/common-licenses/*")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="ignore") as f:
                words.update(f.read().split())
    return sorted(words)


WORDS = license_words()
UNICODE_WORDS = ["café", "cafe", "naïve", "Zebra", "apple", "日本語", "日本", "😀", "a😀b", "", "ß", "straße"]


def utf8_order(keys):
    # Byte order of UTF-8 equals code point order, which is how Python sorts str.
    return sorted(set(keys))


def test_registered_in_matching_in_order():
    assert matching.__all__.index("FstMap") == matching.__all__.index("FstSet") + 1
    assert FstSet.__module__ == "vesk_nlp_core._native.matching"
    assert FstSet.__text_signature__ == "(keys)"
    assert FstSet.__doc__.startswith("Compact, immutable string set backed by a Finite State Transducer.")
    assert FstMap.__doc__.startswith("Compact, immutable string-to-integer map backed by a Finite State Transducer.")


def test_set_lookups_match_a_python_set_on_real_words():
    assert len(WORDS) > 1000
    s = FstSet(WORDS + WORDS[:100])  # repeats are dropped
    ref = set(WORDS)
    assert len(s) == len(ref)
    for w in WORDS:
        assert w in s and s.contains(w)
    rng = random.Random(1)
    probes = [w[:-1] for w in WORDS] + [w + "s" for w in WORDS] + ["".join(rng.sample(w, len(w))) for w in WORDS]
    for p in probes:
        assert s.contains(p) == (p in ref), p
    assert s.prefix_search("") == utf8_order(WORDS)


# Keys are ordered by their first two bytes, then by their first sixteen bytes
# as integers, then by their strings: keys that agree on two, on sixteen bytes
# or differ only by trailing NUL bytes, keys shorter than sixteen bytes, keys
# beyond ASCII and repeats, in any order of input, give the image of the
# sorted keys and list in byte order.
SORT_EDGES = (
    ["", "\0", "a", "a\0", "a\0\0", "a\0b", "ab", "b", "\x7f", "\x80", "\xff", "\u0100", "\uffff", "\U0010ffff"]
    + ["abcdefgh" + t for t in ("", "\0", "ijklmnop", "ijklmnop\0", "ijklmnopq", "ijklmnopr", "ijklmnoo", "ijklmno")]
    + ["x" * n for n in range(20)] + ["x" * n + "y" for n in range(20)] + UNICODE_WORDS
)


@pytest.mark.parametrize("seed", range(4))
def test_build_order_of_keys_that_share_prefixes(seed):
    keys = SORT_EDGES * 2 + WORDS[:500]
    random.Random(seed).shuffle(keys)
    listed = sorted(set(keys), key=lambda k: k.encode())
    built = FstSet(keys)
    assert built.prefix_search("") == listed
    assert built.__getstate__() == FstSet(listed).__getstate__()
    assert len(built) == len(listed)


def test_map_lookups_match_a_dict_with_first_pair_winning():
    rng = random.Random(2)
    entries = [(w, rng.choice([0, 1, 255, 256, 2**32, 2**64 - 1, rng.randrange(2**64)])) for w in WORDS]
    entries += [(w, 7) for w in WORDS[:50]]  # later repeats lose
    ref = {}
    for k, v in entries:
        ref.setdefault(k, v)
    m = FstMap(entries)
    assert len(m) == len(ref)
    for k, v in ref.items():
        assert m.get(k) == v
        assert m.contains_key(k) and k in m
    for k in ("", "zzzzqq", WORDS[0] + "\x00"):
        assert m.get(k) is None and not m.contains_key(k)
    assert m.__getnewargs__() == (entries,)


@pytest.mark.parametrize(
    "keys, length, listed, image_size",
    [
        ([], 0, [], 39),
        ([""], 1, [""], 36),
        (["b", "a", "b"], 2, ["a", "b"], None),
        (["apple", "Zebra"], 2, ["Zebra", "apple"], None),
        (UNICODE_WORDS, len(set(UNICODE_WORDS)), utf8_order(UNICODE_WORDS), None),
    ],
)
def test_small_sets(keys, length, listed, image_size):
    s = FstSet(keys)
    assert len(s) == length
    assert s.prefix_search("") == listed
    assert ("" in s) == ("" in keys)
    if image_size is not None:
        assert len(s.__getstate__()) == image_size


def test_prefix_search_returns_extensions_in_byte_order():
    s = FstSet(UNICODE_WORDS + WORDS)
    for prefix in ["caf", "日本", "a", "The", "x", "😀", "nothing-here", "straß"]:
        want = [w for w in utf8_order(UNICODE_WORDS + WORDS) if w.startswith(prefix)]
        assert s.prefix_search(prefix) == want, prefix


def test_map_edge_cases():
    m = FstMap([("a", 1), ("a", 2)])
    assert m.get("a") == 1 and len(m) == 1
    assert m.__getnewargs__() == ([("a", 1), ("a", 2)],)
    empty = FstMap([])
    assert len(empty) == 0 and empty.get("") is None and empty.get("a") is None
    assert FstMap((("x", 5),)).get("x") == 5  # any sequence, not only lists


@pytest.mark.parametrize(
    "entries, exc, text",
    [
        ([("a", -1)], OverflowError, None),
        ([("a", 2**64)], OverflowError, None),
        ("ab", TypeError, "Can't extract `str` to `Vec`"),
        ([["a", 1]], TypeError, "'list' object is not an instance of 'tuple'"),
        ([("a", 1, 2)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([(1, 1)], TypeError, "'int' object is not an instance of 'str'"),
        ([("a", "1")], TypeError, None),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
    ],
)
def test_map_entry_errors(entries, exc, text):
    with pytest.raises(exc) as info:
        FstMap(entries)
    if text is not None:
        assert str(info.value) == text
    assert "while processing 'entries'" in getattr(info.value, "__notes__", [])


@pytest.mark.parametrize("cls", [FstSet, FstMap])
def test_non_str_keys_are_type_errors(cls):
    obj = cls([]) if cls is FstSet else cls([("a", 1)])
    with pytest.raises(TypeError):
        5 in obj
    with pytest.raises(TypeError):
        None in obj


def test_set_constructor_refuses_str_and_non_str_items():
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        FstSet("abc")
    with pytest.raises(TypeError) as info:
        FstSet(["a", 1])
    assert "while processing 'keys'" in info.value.__notes__


# ---------------------------------------------------------------- pickling


def test_pickle_round_trips():
    s = FstSet(UNICODE_WORDS + WORDS[:500])
    for proto in range(2, pickle.HIGHEST_PROTOCOL + 1):
        t = pickle.loads(pickle.dumps(s, protocol=proto))
        assert type(t) is FstSet
        assert len(t) == len(s)
        assert t.prefix_search("") == s.prefix_search("")
        assert t.__getstate__() == s.__getstate__()
    entries = [("b", 2), ("a", 1), ("b", 3)]
    m = pickle.loads(pickle.dumps(FstMap(entries)))
    assert m.get("b") == 2 and len(m) == 2
    assert m.__getnewargs__() == (entries,)
    assert s.__getnewargs__() == ([],)


class ByteArraySub(bytearray):
    pass


@pytest.mark.parametrize("convert", [bytes, bytearray, ByteArraySub, list, tuple], ids=lambda c: c.__name__)
def test_setstate_accepts_bytes_like_and_int_sequences(convert):
    image = FstSet(["alpha", "beta", "gamma"]).__getstate__()
    s = FstSet(["other"])
    s.__setstate__(convert(image))
    assert s.prefix_search("") == ["alpha", "beta", "gamma"]
    assert len(s) == 3
    assert s.__getstate__() == image


@pytest.mark.parametrize(
    "state, exc, text",
    [
        ("abc", TypeError, "Can't extract `str` to `Vec`"),
        (["a", "b"], TypeError, "'str' object cannot be interpreted as an integer"),  # an old key-list state
        ([0, 256], OverflowError, "out of range integral type conversion attempted"),
        ([-1], OverflowError, "out of range integral type conversion attempted"),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        (b"", ValueError, "FST load error: FST error"),
        (b"\x03" + b"\x00" * 40, ValueError, "FST load error: FST error"),
    ],
)
def test_setstate_failures_keep_the_old_image(state, exc, text):
    s = FstSet(["keep", "me"])
    with pytest.raises(exc) as info:
        s.__setstate__(state)
    if exc is not ValueError:
        assert "while processing 'state'" in info.value.__notes__
    assert str(info.value) == text
    assert s.prefix_search("") == ["keep", "me"] and len(s) == 2


# ---------------------------------------------------------------- files


def test_save_and_load_round_trip(tmp_path):
    s = FstSet(UNICODE_WORDS)
    path = str(tmp_path / "words.fst")
    assert s.save(path) is None
    with open(path, "rb") as f:
        assert f.read() == s.__getstate__()
    t = FstSet.load(path)
    assert type(t) is FstSet
    assert t.prefix_search("") == s.prefix_search("")
    s.save(path)  # overwriting an existing file
    assert FstSet.load(path).__getstate__() == s.__getstate__()


def test_file_errors(tmp_path):
    missing = str(tmp_path / "no" / "such.fst")
    with pytest.raises(OSError) as info:
        FstSet.load(missing)
    assert str(info.value) == f"read {missing}: No such file or directory (os error 2)"
    with pytest.raises(OSError) as info:
        FstSet(["a"]).save(missing)
    assert str(info.value) == f"write {missing}: No such file or directory (os error 2)"
    junk = tmp_path / "junk.fst"
    junk.write_bytes(b"this is not an FST image, just some text bytes")
    with pytest.raises(OSError) as info:
        FstSet.load(str(junk))
    assert str(info.value) == "FST load error: FST error"
    with pytest.raises(ValueError) as info:
        FstSet([]).__setstate__(junk.read_bytes())
    assert str(info.value) == "FST load error: FST error"
    with pytest.raises(TypeError):
        FstSet.load(junk)  # a path object is not a str
    nul = str(tmp_path / "a\x00b.fst")
    with pytest.raises(OSError) as info:
        FstSet(["a"]).save(nul)
    assert str(info.value) == f"write {nul}: file name contained an unexpected NUL byte"
    with pytest.raises(OSError) as info:
        FstSet.load(nul)
    assert str(info.value) == f"read {nul}: file name contained an unexpected NUL byte"


def test_load_reads_at_most_the_load_limit(tmp_path, monkeypatch):
    path = str(tmp_path / "words.fst")
    FstSet(UNICODE_WORDS).save(path)
    size = os.path.getsize(path)
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(size))
    assert len(FstSet.load(path)) == len(set(UNICODE_WORDS))

    # A FIFO holding more than the limit while its writer stays open: the read
    # stops one byte past the limit instead of waiting for more.
    fifo = str(tmp_path / "pipe")
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(writer, b"\x00" * 4096)
        # A regular file names its whole size, however far past the limit;
        # a device or a FIFO can only name the limit plus the one byte read.
        cases = [(path, size - 1, size), (path, 10, size), ("/dev/zero", 1000, 1001), (fifo, 1000, 1001)]
        for source, limit, reported in cases:
            monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(limit))
            with pytest.raises(OSError) as info:
                FstSet.load(source)
            assert str(info.value) == (f"read {source}: file size {reported} bytes exceeds "
                                       f"VESK_NLP_MAX_LOAD_BYTES limit of {limit} bytes"), source
    finally:
        os.close(writer)
    # A FIFO without a writer reads as empty instead of holding the call.
    with pytest.raises(OSError, match="FST load error: FST error"):
        FstSet.load(fifo)


# ---------------------------------------------------------------- bad images


def _image(nodes, count, root):
    return b"\x03" + b"\x00" * 15 + nodes + struct.pack("<QQ", count, root) + b"\x00" * 4


def test_exploding_image_is_refused_at_once():
    # 60 nodes of two transitions to the node below: 2**60 keys in 380 bytes,
    # while the footer claims 3. Adopting it must not walk the keys.
    nodes = bytearray(b"\x00\x00\x40")  # address 18: final, no transitions
    prev = 18
    for _ in range(60):
        first = 16 + len(nodes)
        d = first - prev
        nodes += bytes([d, d]) + b"ba\x10\x02"
        prev = first + 5
    bad = _image(bytes(nodes), 3, prev)
    with pytest.raises(ValueError, match="FST load error: FST error"):
        FstSet([]).__setstate__(bad)
    # With its true key count the image is sound and its prefix walk is exact.
    good = _image(bytes(nodes), 2**60, prev)
    s = FstSet([])
    s.__setstate__(good)
    assert len(s) == 2**60
    assert s.prefix_search("ab" * 30) == ["ab" * 30]


def test_damaged_images_give_a_result_or_a_clean_error():
    rng = random.Random(3)
    image = FstSet(UNICODE_WORDS + WORDS[:60]).__getstate__()
    candidates = [image[:n] for n in range(0, len(image), 7)]
    for _ in range(400):
        b = bytearray(image)
        for _ in range(rng.randint(1, 4)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        candidates.append(bytes(b))
    candidates += [bytes(rng.randrange(256) for _ in range(rng.randint(36, 200))) for _ in range(200)]
    accepted = 0
    for c in candidates:
        s = FstSet([])
        try:
            s.__setstate__(c)
        except ValueError as e:
            assert str(e) == "FST load error: FST error"
            continue
        accepted += 1
        keys = s.prefix_search("")
        assert len(keys) <= len(s)
        for k in keys[:20]:
            assert k in s
        for h in s.fuzzy_search("ab", 2):
            assert h.distance <= 2
    assert accepted > 0  # flips in unused bytes (checksum, type) leave a working image


# ---------------------------------------------------------------- fuzzy search

from vesk_nlp_core.spans import PyFstSearchResult  # noqa: E402


def levenshtein(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def brute_force(words, query, d):
    hits = [(w, levenshtein(query, w)) for w in set(words)]
    hits = [(w, k) for w, k in hits if k <= d]
    return sorted(hits, key=lambda h: (h[1], h[0].encode("utf-8")))


def test_fuzzy_search_worked_example():
    s = FstSet(["kitten", "mitten"])
    assert s.fuzzy_search("kitten", 0) == [PyFstSearchResult("kitten", 0)]
    assert s.fuzzy_search("kitten", 1) == [PyFstSearchResult("kitten", 0), PyFstSearchResult("mitten", 1)]


def test_fuzzy_search_matches_a_brute_force_reference():
    rng = random.Random(5)
    alphabet = "abcdeé€😀"
    for _ in range(30):
        words = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 7))) for _ in range(200)]
        s = FstSet(words)
        for _ in range(8):
            q = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 6)))
            d = rng.randint(0, 3)
            got = [(h.key, h.distance) for h in s.fuzzy_search(q, d)]
            assert got == brute_force(words, q, d), (q, d)


def test_fuzzy_search_on_real_words():
    s = FstSet(WORDS)
    for q in ["licence", "Softwar", "warranty", "GNU", "permision"]:
        for d in (1, 2):
            got = [(h.key, h.distance) for h in s.fuzzy_search(q, d)]
            assert got == brute_force(WORDS, q, d), (q, d)


def test_fuzzy_state_limit_boundary():
    s = FstSet(["", "a" * 526, "b" * 527, "xyz"])
    hits = s.fuzzy_search("", 526)  # 19 * 526 + 1 = 9995 states
    assert [h.key for h in hits] == ["", "xyz", "a" * 526]
    for d in (527, 2**32 - 1):
        with pytest.raises(ValueError) as info:
            s.fuzzy_search("", d)
        assert str(info.value) == (
            "Levenshtein automaton error: Levenshtein automaton exceeds size limit of 10000 states")
    with pytest.raises(ValueError, match="exceeds size limit"):
        s.fuzzy_search("q" * 10000, 0)  # refused up front: 10,001 rows along the exact match


@pytest.mark.parametrize("bad", [-1, 2**32])
def test_fuzzy_distance_range(bad):
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted") as info:
        FstSet(["a"]).fuzzy_search("a", bad)
    assert "while processing 'max_distance'" in info.value.__notes__
