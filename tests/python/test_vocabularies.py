"""SetVocabulary, FrequencyVocabulary, IndexedVocabulary and BloomVocabulary:
membership, ids and counts, the Bloom filter's sizing and error rate, pickle
states (hand-written and hostile ones), overflow and borrow conflicts."""

import copy
import pickle
import random
import struct
from collections import Counter

import pytest

from compact_state import varint
from outcomes import borrow_conflict, raised, raised_named
from real_texts import license_text
from vesk_nlp_core import structures
from vesk_nlp_core.structures import BloomVocabulary, FrequencyVocabulary, IndexedVocabulary, SetVocabulary

EOB = "Hit the end of buffer, expected more data"
BAD_UTF8 = "Tried to parse invalid utf-8"
UNTERMINATED = "Found a varint that didn't terminate. Is the usize too big for this platform?"
RATE_FAULT = "assertion failed: fp > 0.0"
U64_MAX = 2**64 - 1
U32_MAX = 2**32 - 1
DEFAULT_HEAD = bytes.fromhex("904e 7b14ae47e17a843f")  # 10000, then 0.01 as binary64


WORDS = sorted(set(license_text("\n").split()))
ALL_CLASSES = [SetVocabulary, FrequencyVocabulary, IndexedVocabulary, BloomVocabulary]


def string(s):
    b = s.encode()
    return varint(len(b)) + b


def bloom_state(expected, rate, terms):
    return varint(expected) + struct.pack("<d", rate) + varint(len(terms)) + b"".join(string(t) for t in terms)


def test_registered_first_in_structures_in_order():
    assert structures.__all__[:4] == ["SetVocabulary", "FrequencyVocabulary", "IndexedVocabulary", "BloomVocabulary"]
    for cls in ALL_CLASSES:
        assert cls.__module__ == "vesk_nlp_core._native.structures"
    assert BloomVocabulary.__doc__.startswith("Bloom filter vocabulary for approximate membership testing.\n")
    assert "SetVocabulary" in BloomVocabulary.__doc__  # the advice on serialization size
    assert SetVocabulary.__doc__.startswith("Fast set-based vocabulary for O(1) membership testing.")
    assert FrequencyVocabulary.insert.__doc__ == "Insert a term (increments count by 1). Returns the term's ID."


# ------------------------------------------------------------ shared conversions


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_term_must_be_a_str_for_every_lookup(cls):
    v = cls()
    methods = [m for m in ("insert", "contains", "remove", "get_id", "get_count") if hasattr(v, m)]
    for name in methods:
        kind, _, notes = raised(getattr(v, name), 5)
        assert kind is TypeError and notes == ["while processing 'term'"], name
        kind, _, notes = raised(getattr(v, name), "a\ud800b")
        assert kind is UnicodeEncodeError and notes == ["while processing 'term'"], name
    # The `in` operator converts its operand as contains() does: not False, a TypeError.
    kind, _, notes = raised(lambda: 5 in v)
    assert kind is TypeError and notes == ["while processing 'term'"]
    kind, _, notes = raised(lambda: "\udfff" in v)
    assert kind is UnicodeEncodeError and notes == ["while processing 'term'"]
    for state in (bytearray(v.__getstate__()), memoryview(v.__getstate__()), "x"):
        kind, _, notes = raised(v.__setstate__, state)
        assert kind is TypeError and notes == ["while processing 'state'"]


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_empty_string_and_non_ascii_are_ordinary_terms(cls):
    v = cls()
    assert "" not in v
    for t in ["", "café", "日本語", "😀"]:
        v.insert(t)
        assert t in v and v.contains(t)
    restored = pickle.loads(pickle.dumps(v))
    for t in ["", "café", "日本語", "😀"]:
        assert t in restored


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_no_iteration_repr_or_equality_of_their_own(cls):
    a, b = cls(), cls()
    with pytest.raises(TypeError):
        iter(a)
    assert a != b and a == a and hash(a) == hash(a)
    assert repr(a).startswith("<vesk_nlp_core._native.structures." + cls.__name__ + " object at ")


# ---------------------------------------------------------------- SetVocabulary


@pytest.mark.parametrize(
    "terms, expected",
    [
        (["a", "b", "a"], {"a", "b"}),
        (("a",), {"a"}),
        (None, set()),
        ([], set()),
    ],
)
def test_set_vocabulary_construction(terms, expected):
    v = SetVocabulary(terms)
    assert len(v) == len(expected)
    assert all(t in v for t in expected)
    assert len(SetVocabulary()) == 0 and len(SetVocabulary(terms=terms)) == len(expected)


@pytest.mark.parametrize(
    "terms, message",
    [
        ("abc", "Can't extract `str` to `Vec`"),
        ({"a"}, None),
        (["a", 1], None),
        (5, None),
    ],
)
def test_set_vocabulary_refuses_bad_term_lists(terms, message):
    kind, text, notes = raised(SetVocabulary, terms)
    assert kind is TypeError and notes == ["while processing 'terms'"]
    if message:
        assert text == message


def test_set_vocabulary_insert_remove_contains():
    v = SetVocabulary(["a", "b", "a"])
    assert len(v) == 2
    assert v.insert("a") is False and v.insert("c") is True and len(v) == 3
    assert v.remove("x") is False
    assert v.remove("a") is True and "a" not in v and not v.contains("a") and len(v) == 2
    assert v.remove("a") is False
    assert v.insert(term="a") is True and v.contains(term="a")


def test_set_vocabulary_matches_a_python_set_on_real_words():
    assert len(WORDS) > 1000
    rng = random.Random(4)
    v, ref = SetVocabulary(WORDS[::2]), set(WORDS[::2])
    for w in rng.sample(WORDS, 2000):
        op = rng.choice(["insert", "remove"])
        assert getattr(v, op)(w) == (w not in ref if op == "insert" else w in ref)
        ref.add(w) if op == "insert" else ref.discard(w)
    assert len(v) == len(ref)
    assert [w in v for w in WORDS] == [w in ref for w in WORDS]


@pytest.mark.parametrize(
    "state, terms",
    [
        (bytes.fromhex("01 02 61 62"), {"ab"}),
        (bytes.fromhex("01 02 61 62 ff ff 00"), {"ab"}),  # bytes after the last term are ignored
        (bytes.fromhex("02 01 61 01 61"), {"a"}),  # repeats collapse
        (bytes.fromhex("00"), set()),
    ],
)
def test_set_vocabulary_states(state, terms):
    v = SetVocabulary(["old"])
    assert v.__setstate__(state) is None
    assert len(v) == len(terms) and all(t in v for t in terms) and "old" not in v


def test_set_vocabulary_state_bytes():
    assert SetVocabulary(["ab"]).__getstate__() == bytes.fromhex("01 02 61 62")
    assert SetVocabulary().__getstate__() == b"\x00"
    big = SetVocabulary(WORDS)
    restored = pickle.loads(pickle.dumps(big))
    assert len(restored) == len(WORDS) and all(w in restored for w in WORDS)
    assert len(copy.deepcopy(big)) == len(WORDS)


@pytest.mark.parametrize(
    "state, message",
    [
        (bytes.fromhex("01 05 61"), EOB),
        (bytes.fromhex("01 01 ff"), BAD_UTF8),
        (b"", EOB),
        (varint(2**63) + b"\x01a", EOB),  # a count far beyond the bytes left reserves nothing
        (b"\xff" * 11, UNTERMINATED),
    ],
)
def test_set_vocabulary_bad_states_keep_the_old_terms(state, message):
    v = SetVocabulary(["keep", "me"])
    assert raised(v.__setstate__, state) == (ValueError, message, [])
    assert len(v) == 2 and "keep" in v and "me" in v


# -------------------------------------------------------- FrequencyVocabulary


def test_frequency_vocabulary_counts_and_ids():
    v = FrequencyVocabulary()
    assert [v.insert("a"), v.insert("b"), v.insert("a")] == [0, 1, 0]
    assert (v.get_count("a"), v.get_count("b"), v.total_count(), len(v)) == (2, 1, 3, 2)
    assert v.top_n(1) == [("a", 2)]
    assert v.insert_with_count("a", 5) == 0 and v.get_count("a") == 7
    assert v.insert_with_count("c", 5) == 2 and v.get_count("c") == 5
    assert v.insert_with_count(term="d", count=0) == 3 and v.contains("d") and "d" in v and v.get_count("d") == 0
    assert (v.get_count("z"), v.get_id("z"), v.contains("z")) == (None, None, False)
    assert v.get_id("c") == 2 and v.total_count() == 13


def test_frequency_vocabulary_top_n():
    v = FrequencyVocabulary()
    assert v.top_n(0) == [] and v.top_n(5) == []
    counts = Counter(w.lower() for w in WORDS for _ in range(len(w) % 7))
    for term, c in counts.items():
        v.insert_with_count(term, c)
    everything = v.top_n(10**9)
    assert sorted(everything) == sorted(counts.items())
    assert [c for _, c in everything] == sorted(counts.values(), reverse=True)
    for n in (0, 1, 10, 500):
        top = v.top_n(n)
        assert [c for _, c in top] == [c for _, c in counts.most_common(n)]
        assert all(counts[t] == c for t, c in top)
    assert [c for _, c in v.top_n(n=2)] == [c for _, c in everything[:2]]


def test_frequency_vocabulary_equal_counts_come_out_in_map_order():
    # Only the sequence of counts is fixed; the terms of a tie may come in any order.
    v = FrequencyVocabulary()
    for t in "abcdef":
        v.insert(t)
    top = v.top_n(3)
    assert [c for _, c in top] == [1, 1, 1] and set(t for t, _ in top) <= set("abcdef")


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda v: v.insert_with_count("a", -1), "count"),
        (lambda v: v.insert_with_count("a", 2**64), "count"),
        (lambda v: v.top_n(-1), "n"),
        (lambda v: v.top_n(2**64), "n"),
    ],
)
def test_frequency_vocabulary_refuses_counts_beyond_64_bits(call, name):
    kind, _, notes = raised(call, FrequencyVocabulary())
    assert kind is OverflowError and notes == [f"while processing '{name}'"]


def test_frequency_vocabulary_refuses_non_integer_counts():
    kind, _, notes = raised(FrequencyVocabulary().insert_with_count, "a", 1.5)
    assert kind is TypeError and notes == ["while processing 'count'"]


def test_frequency_vocabulary_count_overflow_leaves_the_count():
    v = FrequencyVocabulary()
    assert v.insert_with_count("a", U64_MAX - 1) == 0
    assert v.insert("a") == 0 and v.get_count("a") == U64_MAX
    for call in (lambda: v.insert("a"), lambda: v.insert_with_count("a", 1), lambda: v.insert_with_count("a", U64_MAX)):
        kind, text, _ = raised(call)
        assert kind is OverflowError and "count" in text
        assert v.get_count("a") == U64_MAX and len(v) == 1
    v.insert("b")  # the total no longer fits 64 bits
    assert raised(v.total_count)[0] is OverflowError
    assert v.insert_with_count("a", 0) == 0


def test_frequency_vocabulary_refuses_a_new_term_when_ids_run_out():
    v = FrequencyVocabulary()
    v.__setstate__(bytes.fromhex("01 01 61 00 01") + varint(U32_MAX - 1))
    assert v.insert("b") == U32_MAX - 1
    kind, text, _ = raised(v.insert, "c")
    assert kind is OverflowError and "id" in text
    assert "c" not in v and len(v) == 2
    assert v.__getstate__().endswith(varint(U32_MAX))
    assert v.insert("a") == 0 and v.get_count("a") == 2  # known terms still count


def test_frequency_vocabulary_states():
    assert FrequencyVocabulary().__getstate__() == b"\x00\x00"
    v = FrequencyVocabulary()
    for t in "aab":
        v.insert(t)
    assert v.__getstate__() in (bytes.fromhex("02 01 61 00 02 01 62 01 01 02"), bytes.fromhex("02 01 62 01 01 01 61 00 02 02"))
    v.__setstate__(bytes.fromhex("01 01 61 05 03 06"))
    assert (v.get_id("a"), v.get_count("a"), len(v)) == (5, 3, 1)
    assert v.insert("new") == 6
    # A later entry of a repeated term replaces the earlier one; invariants are not checked.
    v.__setstate__(bytes.fromhex("02 01 61 00 01 01 61 07 09 00"))
    assert (v.get_id("a"), v.get_count("a"), len(v)) == (7, 9, 1)
    assert v.insert("b") == 0


def test_frequency_vocabulary_pickle_round_trip_keeps_ids_and_counts():
    v = FrequencyVocabulary()
    rng = random.Random(8)
    for w in rng.choices(WORDS, k=5000):
        v.insert(w)
    v.insert_with_count("huge", U64_MAX - 10**6)
    for r in (pickle.loads(pickle.dumps(v)), copy.copy(v), copy.deepcopy(v)):
        assert len(r) == len(v) and r.total_count() == v.total_count()
        assert all((r.get_id(w), r.get_count(w)) == (v.get_id(w), v.get_count(w)) for w in WORDS + ["huge"])
        assert r.insert("a term never seen") == len(v)


@pytest.mark.parametrize(
    "state, message",
    [
        (bytes.fromhex("00 80 80 80 80 10"), UNTERMINATED),  # a fifth byte above 15 in a u32
        (bytes.fromhex("00"), EOB),
        (bytes.fromhex("01 01 61 05"), EOB),
        (bytes.fromhex("01 01 ff 00 01 01"), BAD_UTF8),
        (bytes.fromhex("01 01 61 80 80 80 80 10 01 01"), UNTERMINATED),
        (bytes.fromhex("01 01 61 00") + b"\xff" * 10 + b"\x01", UNTERMINATED),
    ],
)
def test_frequency_vocabulary_bad_states_keep_everything(state, message):
    v = FrequencyVocabulary()
    v.insert("keep")
    before = v.__getstate__()
    assert raised(v.__setstate__, state) == (ValueError, message, [])
    assert v.__getstate__() == before and v.get_count("keep") == 1


# -------------------------------------------------------- IndexedVocabulary


def test_indexed_vocabulary_ids_and_terms():
    v = IndexedVocabulary()
    assert [v.insert("x"), v.insert("y"), v.insert("x")] == [0, 1, 0]
    assert (v.get_term(1), v.get_term(2), v.get_term(id=0)) == ("y", None, "x")
    assert (v.get_id("z"), v.get_id("y"), len(v)) == (None, 1, 2)
    assert v.get_term(U32_MAX) is None
    assert v.insert("") == 2 and v.get_term(2) == ""


@pytest.mark.parametrize(
    "id_, kind, text",
    [
        (-1, OverflowError, "out of range integral type conversion attempted"),
        (2**32, OverflowError, "out of range integral type conversion attempted"),
        (2**70, OverflowError, None),
        ("0", TypeError, None),
        (1.0, TypeError, None),
    ],
)
def test_indexed_vocabulary_refuses_ids_beyond_32_bits(id_, kind, text):
    got_kind, got_text, notes = raised(IndexedVocabulary().get_term, id_)
    assert got_kind is kind and notes == ["while processing 'id'"]
    if text:
        assert got_text == text


def test_indexed_vocabulary_states():
    assert IndexedVocabulary().__getstate__() == b"\x00\x00"
    v = IndexedVocabulary()
    v.insert("a")
    v.insert("b")
    assert v.__getstate__() in (
        bytes.fromhex("02 01 61 00 01 62 01 02 01 61 01 62"),
        bytes.fromhex("02 01 62 01 01 61 00 02 01 61 01 62"),
    )
    # The map and the list may disagree; both are taken as they stand.
    v.__setstate__(bytes.fromhex("00 01 01 61"))
    assert (len(v), v.get_term(0), v.get_id("a"), v.contains("a"), "a" in v) == (1, "a", None, False, False)
    assert v.insert("a") == 1 and v.get_term(1) == "a" and v.get_id("a") == 1


def test_indexed_vocabulary_pickle_round_trip():
    v = IndexedVocabulary()
    for w in WORDS:
        v.insert(w)
    r = pickle.loads(pickle.dumps(v))
    assert len(r) == len(WORDS)
    assert all(r.get_id(w) == i and r.get_term(i) == w for i, w in enumerate(WORDS))


@pytest.mark.parametrize(
    "state, message",
    [
        (bytes.fromhex("01 01 61 00"), EOB),
        (bytes.fromhex("00 02 01 61"), EOB),
        (bytes.fromhex("01 01 61 80 80 80 80 10 00"), UNTERMINATED),
        (bytes.fromhex("00 01 01 c3"), BAD_UTF8),
    ],
)
def test_indexed_vocabulary_bad_states_keep_everything(state, message):
    v = IndexedVocabulary()
    v.insert("keep")
    assert raised(v.__setstate__, state) == (ValueError, message, [])
    assert len(v) == 1 and v.get_id("keep") == 0 and v.get_term(0) == "keep"


# ---------------------------------------------------------------- BloomVocabulary


def test_bloom_vocabulary_inserts_count_and_pickle():
    v = BloomVocabulary()
    assert v.approx_len() == 0 and not v.contains("a") and "a" not in v
    assert v.__getstate__() == DEFAULT_HEAD + b"\x00"
    assert v.insert("a") is None
    v.insert(term="a")
    assert v.approx_len() == 2 and "a" in v
    assert v.__getstate__() == DEFAULT_HEAD + bytes.fromhex("02 01 61 01 61")
    for r in (pickle.loads(pickle.dumps(v)), copy.deepcopy(v)):
        assert r.approx_len() == 2 and r.contains("a") and r.__getstate__() == v.__getstate__()


def test_bloom_vocabulary_has_no_len():
    with pytest.raises(TypeError):
        len(BloomVocabulary())


@pytest.mark.parametrize(
    "args, outcome",
    [
        ((0,), None),
        ((0, 0.5), None),
        ((10, 1.0), None),
        ((10, 2), None),  # an int rate converts
        ((10, float("inf")), None),
        ((10, 0.0), ("InternalFaultException", RATE_FAULT, [])),
        ((10, -0.5), ("InternalFaultException", RATE_FAULT, [])),
        ((10, float("nan")), ("InternalFaultException", RATE_FAULT, [])),
        ((-1,), ("OverflowError", None, ["while processing 'expected_items'"])),
        ((2**64,), ("OverflowError", None, ["while processing 'expected_items'"])),
        ((1.5,), ("TypeError", None, ["while processing 'expected_items'"])),
        ((10, "0.01"), ("TypeError", None, ["while processing 'false_positive_rate'"])),
        ((U64_MAX,), ("MemoryError", "", [])),
    ],
)
def test_bloom_vocabulary_construction(args, outcome):
    if outcome is None:
        v = BloomVocabulary(*args)
        v.insert("x")
        assert "x" in v and v.approx_len() == 1
        return
    kind, text, notes = raised_named(BloomVocabulary, *args)
    assert (kind, notes) == (outcome[0], outcome[2])
    if outcome[1] is not None:
        assert text == outcome[1]


def test_the_rate_refusal_is_the_internal_fault_exception():
    with pytest.raises(BaseException) as info:
        BloomVocabulary(false_positive_rate=0)
    assert not isinstance(info.value, Exception)
    assert type(info.value).__name__ == "InternalFaultException"


def test_bloom_vocabulary_false_positive_rate_on_random_terms():
    rng = random.Random(12)
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"

    def terms(prefix, count):
        # Distinct terms: a repeated probe would count its one answer many times.
        return [f"{prefix}{i}" + "".join(rng.choices(letters, k=rng.randint(0, 12))) for i in range(count)]

    for n, p in ((10000, 0.01), (2000, 0.1), (5000, 0.001)):
        v = BloomVocabulary(n, p)
        inserted = terms("in:", n)
        for t in inserted:
            v.insert(t)
        assert all(t in v for t in inserted)  # no false negatives
        probes = terms("out:", 200_000)
        rate = sum(t in v for t in probes) / len(probes)
        # At full load the sizing gives about the target; the margin is more
        # than four standard deviations of the sampling noise.
        assert p * 0.7 < rate < p * 1.3, (n, p, rate)


def test_bloom_filters_get_fresh_keys():
    terms = [f"t{i}" for i in range(200)]
    others = [f"o{i}" for i in range(5000)]
    a, b = BloomVocabulary(200, 0.3), BloomVocabulary(200, 0.3)
    for t in terms:
        a.insert(t)
        b.insert(t)
    assert [o in a for o in others] != [o in b for o in others]
    # A round trip builds a new filter too: the same terms, other false positives.
    c = pickle.loads(pickle.dumps(a))
    assert all(t in c for t in terms) and [o in a for o in others] != [o in c for o in others]


def test_bloom_vocabulary_states():
    v = BloomVocabulary(5, 0.5)
    v.__setstate__(bloom_state(3, 0.25, ["a", "b", "a"]) + b"trailing bytes")
    assert v.approx_len() == 3 and "a" in v and "b" in v
    assert v.__getstate__() == bloom_state(3, 0.25, ["a", "b", "a"])
    v.__setstate__(bloom_state(0, 0.01, []))
    assert v.approx_len() == 0 and "a" not in v


@pytest.mark.parametrize(
    "state, outcome",
    [
        (varint(10000) + b"\x7b\x14\xae", ("ValueError", EOB)),  # inside the rate
        (DEFAULT_HEAD, ("ValueError", EOB)),  # right after it
        (DEFAULT_HEAD + b"\x01\x05ab", ("ValueError", EOB)),
        (DEFAULT_HEAD + b"\x01\x01\xff", ("ValueError", BAD_UTF8)),
        (b"\xff" * 11, ("ValueError", UNTERMINATED)),
        (bloom_state(10, 0.0, ["x"]), ("InternalFaultException", RATE_FAULT)),
        (bloom_state(10, -1.0, []), ("InternalFaultException", RATE_FAULT)),
        (bloom_state(10, float("nan"), []), ("InternalFaultException", RATE_FAULT)),
        (bloom_state(U64_MAX, 0.01, ["x"]), ("MemoryError", "")),
        (bloom_state(2**40, 1e-300, []), ("MemoryError", "")),
    ],
)
def test_bloom_vocabulary_refused_states_change_nothing(state, outcome):
    v = BloomVocabulary(100, 0.05)
    v.insert("keep")
    before = v.__getstate__()
    kind, text, notes = raised_named(v.__setstate__, state)
    assert (kind, text, notes) == (*outcome, [])
    # Every field as it was, and the object still pickles and answers.
    assert v.__getstate__() == before and v.approx_len() == 1 and "keep" in v
    assert pickle.loads(pickle.dumps(v)).approx_len() == 1


# ---------------------------------------------------------------- borrows


def test_bloom_setstate_holds_the_object_exclusively_while_it_rebuilds():
    big = BloomVocabulary(400_000, 0.01)
    for i in range(400_000):
        big.insert(f"term number {i}")
    state = big.__getstate__()
    v = BloomVocabulary()
    text = borrow_conflict(lambda: v.__setstate__(state), lambda: v.contains("x"))
    assert text == "Already mutably borrowed"


def test_top_n_shares_the_object_while_it_sorts():
    v = FrequencyVocabulary()
    for i in range(300_000):
        v.insert_with_count(f"t{i}", i % 1000)
    text = borrow_conflict(lambda: v.top_n(10), lambda: v.insert("x"), beside=lambda: v.contains("t1"))
    assert text == "Already borrowed"


def big(cls):
    v = cls()
    for i in range(200_000):
        v.insert(f"term number {i}")
    return v


@pytest.mark.parametrize("cls", ALL_CLASSES)
def test_pickling_keeps_the_lock_so_other_threads_wait(cls):
    # Other threads cannot run while a state is made, or (but for the Bloom
    # filter's rebuild) read back: a writer waits instead of meeting the borrow.
    v = big(cls)
    state = v.__getstate__()
    assert borrow_conflict(v.__getstate__, lambda: v.insert("x"), seconds=1.0) is None
    if cls is not BloomVocabulary:
        assert borrow_conflict(lambda: v.__setstate__(state), lambda: v.insert("x"), seconds=1.0) is None
