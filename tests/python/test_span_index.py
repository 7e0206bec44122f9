"""SpanIndex and LabeledSpan: queries, editing, the frozen view, pickle states
and container files."""
import copy
import pathlib
import pickle
import random
import struct

import pytest

from compact_state import varint
from outcomes import borrow_conflict, raised
from vesk_nlp_core._native.structures import LabeledSpan, SpanIndex

MAX_U32 = 2**32 - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def frozen(index):
    # The frozen flag is the last byte of the state.
    return index.__getstate__()[-1] == 1


def spans_of(index, n):
    return [None if (s := index.get(i)) is None else (s.label, s.start, s.end, s.score) for i in range(n)]


class Reference:
    """The span index as its rules read, on a plain list of slots."""

    def __init__(self, items=()):
        self.slots = []
        for label, start, end, score in items:
            self.add(label, start, end, score)

    def add(self, label, start, end, score=None):
        self.slots.append([label, start, end, 1.0 if score is None else f32(score), True])
        return len(self.slots) - 1

    def tombstone(self, i):
        if i < len(self.slots) and self.slots[i][4]:
            self.slots[i][4] = False
            return True
        return False

    def order(self, keep=lambda s: True):
        live = [i for i, s in enumerate(self.slots) if s[4] and keep(s)]
        return sorted(live, key=lambda i: (self.slots[i][1], i))

    def _select(self, pick):
        return [i for i in reversed(self.order()) if pick(self.slots[i])]

    def containing(self, x):
        return self._select(lambda s: s[1] <= x < s[2])

    def overlapping(self, a, b):
        return self._select(lambda s: s[1] < b and a < s[2])

    def merge_adjacent(self, label, gap):
        ids = self.order(lambda s: s[0] == label)
        if len(ids) < 2:
            return
        c = self.slots[ids[0]]
        for i in ids[1:]:
            n = self.slots[i]
            d = n[1] - c[2] if n[1] > c[2] else 0
            if d > gap:
                c = n
            else:
                c[2] = max(c[2], n[2])
                n[4] = False

    def subtract(self, la, lb):
        A = self.order(lambda s: s[0] == la)
        B = self.order(lambda s: s[0] == lb)
        out = []
        for a in A:
            _, astart, aend, ascore, _ = self.slots[a]
            pieces = [(max(astart, self.slots[b][1]), min(aend, self.slots[b][2]))
                      for b in B if self.slots[b][1] < aend and astart < self.slots[b][2]]
            pieces.sort(key=lambda p: p[0])
            x = astart
            for s, e in pieces:
                if s > x:
                    out.append(self.add(la, x, s, ascore))
                x = max(x, e)
            if x < aend:
                out.append(self.add(la, x, aend, ascore))
        return out

    def resolve(self, labels):
        C = self.order(lambda s: s[0] in set(labels))
        out = []
        for a in C:
            for b in C:
                A, B = self.slots[a], self.slots[b]
                if not A[4]:
                    break
                if a == b or not B[4] or not (B[1] < A[2] and A[1] < B[2]):
                    continue
                if A[3] > B[3]:
                    a_wins = True
                elif B[3] > A[3]:
                    a_wins = False
                else:
                    a_wins = A[1] < B[1] if A[1] != B[1] else a < b
                w, loser = (A, B) if a_wins else (B, A)
                loser[4] = False
                if loser[1] < w[1]:
                    out.append(self.add(loser[0], loser[1], w[1], loser[3]))
                if w[2] < loser[2]:
                    out.append(self.add(loser[0], w[2], loser[2], loser[3]))
        return out

    def compact(self):
        mapping, kept = [], []
        for s in self.slots:
            mapping.append(len(kept) if s[4] else MAX_U32)
            if s[4]:
                kept.append(s)
        self.slots = kept
        return mapping

    def spans(self):
        return [(s[0], s[1], s[2], s[3]) if s[4] else None for s in self.slots]


# ------------------------------------------------------------- random differential

def random_span(rng, extent=80):
    start = rng.randrange(extent)
    length = rng.randrange(extent) if rng.random() < 0.2 else rng.randrange(8)
    return (rng.randrange(3), start, start + length, rng.choice([None, 0.5, 0.7, 0.9, float("nan")]))


@pytest.mark.parametrize("seed", range(12))
def test_queries_and_edits_match_the_reference(seed):
    rng = random.Random(seed)
    items = [random_span(rng) for _ in range(rng.randrange(30))]
    index, ref = SpanIndex.from_tuples(items), Reference(items)
    for step in range(300):
        op = rng.random()
        n = len(ref.slots)
        if op < 0.25:
            span = random_span(rng)
            assert index.add(*span) == ref.add(*span)
        elif op < 0.35:
            i = rng.randrange(n + 2)
            assert index.tombstone(i) == ref.tombstone(i)
        elif op < 0.55:
            x = rng.randrange(100)
            assert index.containing(x) == ref.containing(x), (step, x)
        elif op < 0.75:
            a, b = rng.randrange(100), rng.randrange(100)
            assert index.overlapping(a, b) == ref.overlapping(a, b), (step, a, b)
        elif op < 0.8:
            label, gap = rng.randrange(3), rng.randrange(4)
            assert index.merge_adjacent(label, gap) is None
            ref.merge_adjacent(label, gap)
        elif op < 0.85:
            la, lb = rng.randrange(3), rng.randrange(3)
            assert index.subtract(la, lb) == ref.subtract(la, lb)
        elif op < 0.9:
            labels = rng.sample(range(3), rng.randrange(4))
            assert index.resolve_overlaps_by_score(labels) == ref.resolve(labels)
        elif op < 0.95:
            assert index.compact() == ref.compact()
        else:
            index = pickle.loads(pickle.dumps(index))
        assert len(index) == sum(s is not None for s in ref.spans())
    got = spans_of(index, len(ref.slots) + 1)
    want = ref.spans() + [None]
    # NaN scores compare by their text.
    assert repr(got) == repr(want)


# ------------------------------------------------------------- core behaviour

def test_containment_and_overlap_order_by_start_then_id_descending():
    index = SpanIndex()
    assert [index.add(0, 0, 10), index.add(0, 2, 5), index.add(0, 2, 8)] == [0, 1, 2]
    assert index.containing(3) == [2, 1, 0]
    assert index.containing(5) == [2, 0]
    assert index.overlapping(5, 9) == [2, 0]
    assert index.containing(10) == []
    assert index.containing(0) == [0]  # a start is inside, an end is not


@pytest.mark.parametrize("query, expected", [
    (("containing", 5), []),
    (("overlapping", 4, 6), [0]),
    (("overlapping", 5, 6), []),
    (("overlapping", 4, 5), []),
    (("overlapping", 5, 5), []),
])
def test_an_empty_span_is_found_only_by_a_range_around_it(query, expected):
    index = SpanIndex()
    index.add(1, 5, 5)
    name, *args = query
    assert getattr(index, name)(*args) == expected


def test_queries_with_reversed_and_extreme_ranges():
    index = SpanIndex()
    index.add(0, 0, 10)
    index.add(0, 20, MAX_U32)
    # start > end: spans beginning before `end` and ending after `start`.
    assert index.overlapping(8, 3) == [0]
    assert index.overlapping(5, 5) == [0]
    assert index.overlapping(MAX_U32, MAX_U32) == []
    assert index.overlapping(MAX_U32 - 1, MAX_U32) == [1]
    assert index.containing(MAX_U32) == []


def test_ids_are_never_reused_and_dead_spans_vanish():
    index = SpanIndex()
    for _ in range(3):
        index.add(0, 0, 10)
    assert index.tombstone(1) is True
    assert index.add(0, 0, 10) == 3
    assert len(index) == 3
    assert index.get(1) is None
    assert index.tombstone(1) is False
    assert index.tombstone(99) is False
    assert index.get(99) is None
    assert index.containing(3) == [3, 2, 0]


def test_an_invalid_span_is_refused_and_takes_no_id():
    index = SpanIndex()
    index.add(0, 1, 2)
    assert raised(index.add, 1, 6, 5)[:2] == (ValueError, "invalid span: start (6) > end (5)")
    assert index.add(1, 5, 6) == 1


def test_a_span_added_after_a_query_is_found_by_the_next():
    index = SpanIndex()
    index.add(0, 0, 4)
    assert index.containing(2) == [0]
    index.add(0, 1, 3)
    assert index.containing(2) == [1, 0]


@pytest.mark.parametrize("args, score", [
    ((0, 0, 1), 1.0),
    ((0, 0, 1, None), 1.0),
    ((0, 0, 1, 0.1), f32(0.1)),
    ((0, 0, 1, 3), 3.0),
])
def test_add_stores_the_score_as_f32(args, score):
    index = SpanIndex()
    index.add(*args)
    assert index.get(0).score == score


@pytest.mark.parametrize("call, kind", [
    (lambda ix: ix.add(-1, 0, 1), OverflowError),
    (lambda ix: ix.add(0, 0, 2**32), OverflowError),
    (lambda ix: ix.add(0, 0, 1, "x"), TypeError),
    (lambda ix: ix.get(2**32), OverflowError),
    (lambda ix: ix.containing(-1), OverflowError),
])
def test_argument_errors_leave_the_index_untouched(call, kind):
    index = SpanIndex()
    assert raised(call, index)[0] is kind
    assert len(index) == 0 and index.add(0, 0, 1) == 0


def test_get_returns_distinct_copies():
    index = SpanIndex()
    index.add(4, 1, 2, 0.5)
    a, b = index.get(0), index.get(0)
    assert a is not b and a != b and a == a
    assert (a.label, a.start, a.end, a.score) == (4, 1, 2, 0.5)


def test_a_new_index_is_empty_and_its_queries_freeze_it():
    index = SpanIndex()
    assert len(index) == 0 and not frozen(index)
    assert index.containing(0) == [] and index.overlapping(0, 10) == []
    assert frozen(index)
    assert SpanIndex.__doc__ == ""


def _two_of_label(ix):
    ix.add(1, 0, 2)
    ix.add(1, 5, 9)


@pytest.mark.parametrize("prepare, act, after", [
    (None, lambda ix: ix.add(0, 0, 1), False),
    (_two_of_label, lambda ix: ix.tombstone(0), False),
    (_two_of_label, lambda ix: ix.tombstone(7), True),
    (_two_of_label, lambda ix: ix.freeze(), True),
    (_two_of_label, lambda ix: ix.compact(), False),
    (_two_of_label, lambda ix: ix.subtract(1, 2), False),
    (_two_of_label, lambda ix: ix.subtract(5, 6), False),
    (_two_of_label, lambda ix: ix.resolve_overlaps_by_score([]), False),
    (_two_of_label, lambda ix: ix.merge_adjacent(1, 0), False),
    (_two_of_label, lambda ix: ix.merge_adjacent(2, 0), True),
    (_two_of_label, lambda ix: ix.get(0), True),
    (_two_of_label, lambda ix: len(ix), True),
    (_two_of_label, lambda ix: ix.__getstate__(), True),
])
def test_frozen_transitions(prepare, act, after):
    index = SpanIndex()
    if prepare:
        prepare(index)
    index.freeze()
    act(index)
    assert frozen(index) is after


# ------------------------------------------------------------- LabeledSpan

@pytest.mark.parametrize("score, text", [
    (1.0, "1"),
    (0.5, "0.5"),
    (0.1, "0.1"),
    (-2.25, "-2.25"),
    (1e-7, "0.0000001"),
    (1e10, "10000000000"),
    (float("nan"), "NaN"),
    (float("inf"), "inf"),
    (float("-inf"), "-inf"),
])
def test_labeled_span_repr_prints_the_shortest_f32_form(score, text):
    assert repr(LabeledSpan(1, 2, 3, score)) == f"LabeledSpan(label=1, start=2, end=3, score={text})"


def test_labeled_span_is_a_plain_value_with_identity_equality():
    s = LabeledSpan(1, 5, 2)  # start > end is allowed for a value
    assert (s.label, s.start, s.end, s.score) == (1, 5, 2, 1.0)
    assert repr(s) == "LabeledSpan(label=1, start=5, end=2, score=1)"
    assert LabeledSpan(1, 2, 3, 0.1).score == f32(0.1) != 0.1
    t = LabeledSpan(1, 5, 2)
    assert s != t and not (s == t) and s == s
    assert hash(s) != hash(t) or s is t
    assert {s, t} == {s, t} and len({s, t}) == 2
    with pytest.raises(AttributeError):
        s.label = 3
    assert LabeledSpan.__doc__.startswith("One labeled half-open span `[start, end)`. Plain value object exposed")


def test_labeled_span_refuses_none_as_score():
    assert raised(LabeledSpan, 1, 2, 3, None)[0] is TypeError


def test_labeled_span_state_and_round_trips():
    s = LabeledSpan(7, 2, 5)
    assert s.__getstate__() == bytes.fromhex("07020500 00803f")
    t = LabeledSpan(0, 0, 0, 0.0)
    assert t.__setstate__(bytes.fromhex("07020500 00803f") + b"\xff") is None
    assert (t.label, t.start, t.end, t.score) == (7, 2, 5, 1.0)
    # A state that does not decode leaves the fields as they were.
    assert raised(t.__setstate__, bytes.fromhex("070205"))[:2] == (
        ValueError, "Hit the end of buffer, expected more data")
    assert (t.label, t.start, t.end, t.score) == (7, 2, 5, 1.0)
    assert raised(t.__setstate__, bytearray(7))[0] is TypeError
    u = LabeledSpan(9, 1, 4, 0.1)
    for v in (pickle.loads(pickle.dumps(u)), copy.copy(u), copy.deepcopy(u)):
        assert type(v) is LabeledSpan and v is not u
        assert (v.label, v.start, v.end, v.score) == (9, 1, 4, f32(0.1))


# ------------------------------------------------------------- editing

def test_from_tuples_builds_a_frozen_index_in_list_order():
    index = SpanIndex.from_tuples([(1, 0, 5, None), (2, 3, 4, 0.5)])
    assert frozen(index)
    assert spans_of(index, 3) == [(1, 0, 5, 1.0), (2, 3, 4, 0.5), None]
    empty = SpanIndex.from_tuples([])
    assert len(empty) == 0 and frozen(empty)
    assert type(SpanIndex.from_tuples(())) is SpanIndex


@pytest.mark.parametrize("spans, kind, message", [
    ([(1, 0, 5)], ValueError, "expected tuple of length 4, but got tuple of length 3"),
    ([(1, 5, 2, 0.5)], ValueError, "invalid span: start (5) > end (2)"),
    ([(1, 0, 1, 0.5), [1, 0, 1, 0.5]], TypeError, None),
    ("abc", TypeError, "Can't extract `str` to `Vec`"),
    ({(1, 0, 1, 0.5)}, TypeError, None),
    ([(1, -1, 1, 0.5)], OverflowError, None),
    # Every item converts before any span is checked.
    ([(1, 5, 2, 0.5), (1, 0, 1, "x")], TypeError, None),
])
def test_from_tuples_errors(spans, kind, message):
    got_kind, got_message, notes = raised(SpanIndex.from_tuples, spans)
    assert got_kind is kind
    if message is not None:
        assert got_message == message
    if kind is not ValueError or message.startswith("expected"):
        assert notes == ["while processing 'spans'"]


@pytest.mark.parametrize("spans, label, gap, live", [
    # Distance 2: gap 1 keeps both, gap 2 merges into the first.
    ([(1, 0, 5), (1, 7, 9), (2, 5, 7)], 1, 1, {0: (0, 5), 1: (7, 9), 2: (5, 7)}),
    ([(1, 0, 5), (1, 7, 9), (2, 5, 7)], 1, 2, {0: (0, 9), 2: (5, 7)}),
    # Nested and touching spans merge for any gap; the outer end is kept.
    ([(1, 0, 10), (1, 2, 4)], 1, 0, {0: (0, 10)}),
    ([(1, 0, 3), (1, 3, 6), (1, 6, 8)], 1, 0, {0: (0, 8)}),
    # A chain restarts at a span too far away.
    ([(1, 0, 2), (1, 3, 4), (1, 9, 10), (1, 10, 12)], 1, 1, {0: (0, 4), 2: (9, 12)}),
    # The chain follows start order, not id order.
    ([(1, 6, 8), (1, 0, 5)], 1, 0, {1: (0, 5), 0: (6, 8)}),
    ([(1, 6, 8), (1, 0, 5)], 1, 1, {1: (0, 8)}),
])
def test_merge_adjacent(spans, label, gap, live):
    index = SpanIndex()
    for s in spans:
        index.add(*s)
    assert index.merge_adjacent(label, gap) is None
    got = {i: (s.start, s.end) for i in range(len(spans)) if (s := index.get(i)) is not None}
    assert got == live
    assert len(index) == len(live)


@pytest.mark.parametrize("a, b_spans, pieces", [
    ((0, 10), [(2, 4), (3, 6)], [(0, 2), (6, 10)]),
    ((0, 10), [(20, 30)], [(0, 10)]),
    ((0, 10), [(5, 5)], [(0, 5), (5, 10)]),
    ((0, 10), [(0, 10)], []),
    ((0, 10), [(8, 12), (0, 3)], [(3, 8)]),
    ((4, 4), [(0, 10)], []),
    ((4, 4), [], []),
])
def test_subtract(a, b_spans, pieces):
    index = SpanIndex()
    index.add(1, *a, 0.5)
    for s, e in b_spans:
        index.add(2, s, e)
    n = len(b_spans) + 1
    new = index.subtract(1, 2)
    assert new == list(range(n, n + len(pieces)))
    assert [(index.get(i).label, index.get(i).start, index.get(i).end, index.get(i).score) for i in new] == [
        (1, s, e, 0.5) for s, e in pieces]
    assert index.get(0) is not None  # the cut span stays live


def test_subtract_a_label_from_itself_appends_nothing():
    index = SpanIndex()
    index.add(1, 0, 10)
    index.add(1, 5, 20)
    assert index.subtract(1, 1) == []
    assert index.subtract(3, 1) == [] and index.subtract(1, 3) == [2, 3]


def test_resolve_overlaps_by_score_example():
    index = SpanIndex()
    index.add(1, 0, 10, 0.5)
    index.add(1, 5, 15, 0.9)
    index.add(1, 12, 20, 0.7)
    assert index.resolve_overlaps_by_score([1]) == [3, 4]
    assert spans_of(index, 5) == [None, (1, 5, 15, f32(0.9)), None, (1, 0, 5, 0.5), (1, 15, 20, f32(0.7))]


@pytest.mark.parametrize("first, second, winner", [
    ((1, 0, 10, 0.5), (1, 5, 15, 0.5), 0),            # equal scores: the smaller start
    ((1, 5, 15, 0.5), (1, 0, 10, 0.5), 1),
    ((1, 0, 10, 0.5), (1, 0, 8, 0.5), 0),             # equal starts: the smaller id
    ((1, 0, 10, float("nan")), (1, 5, 15, 0.9), 0),   # NaN is no higher and no lower
    ((1, 5, 15, 0.9), (1, 0, 10, float("nan")), 1),
    ((1, 0, 10, 0.1), (2, 5, 15, 0.2), 1),            # labels of the set compete
])
def test_resolve_tie_breaks(first, second, winner):
    index = SpanIndex()
    index.add(*first)
    index.add(*second)
    index.resolve_overlaps_by_score([1, 2])
    assert index.get(winner) is not None and index.get(1 - winner) is None


@pytest.mark.parametrize("labels", [[1, 2], (1, 2), range(1, 3), [2, 1, 1]])
def test_resolve_accepts_any_sequence_of_labels(labels):
    index = SpanIndex()
    index.add(1, 0, 10, 0.5)
    index.add(2, 5, 15, 0.9)
    assert index.resolve_overlaps_by_score(labels) == [2]


@pytest.mark.parametrize("labels", [{1, 2}, frozenset({1}), "12"])
def test_resolve_refuses_sets_and_strings(labels):
    index = SpanIndex()
    kind, _, notes = raised(index.resolve_overlaps_by_score, labels)
    assert kind is TypeError and notes == ["while processing 'label_set'"]


def test_resolve_with_no_candidates():
    index = SpanIndex()
    index.add(1, 0, 10)
    assert index.resolve_overlaps_by_score([]) == []
    assert index.resolve_overlaps_by_score([7]) == []


def test_compact_renumbers_live_spans():
    index = SpanIndex()
    for s in [(0, 0, 3), (1, 1, 4), (2, 2, 5)]:
        index.add(*s)
    index.freeze()
    index.tombstone(1)
    assert index.compact() == [0, MAX_U32, 1]
    assert index.get(1).label == 2 and index.get(2) is None
    assert index.containing(2) == [1, 0] and index.overlapping(4, 9) == [1]
    assert index.add(0, 0, 1) == 2
    assert SpanIndex().compact() == []


def test_compact_leaves_the_stale_view_in_the_state():
    index = SpanIndex()
    index.add(0, 0, 3)
    index.add(0, 1, 4)
    index.freeze()
    index.tombstone(0)
    before = index.__getstate__()
    index.compact()
    # One slot now, the old two-entry view unchanged behind it, not frozen.
    assert index.__getstate__() == (
        bytes.fromhex("01 00 01 04 0000803f 01 00") + before[-7:-1] + b"\x00")


# ------------------------------------------------------------- persistence

EXAMPLE = bytes.fromhex("01 07 02 05 0000803f 01 00 00 00 00")


def test_index_state_bytes():
    index = SpanIndex()
    assert index.__getstate__() == b"\x00\x00\x00\x00"
    index.add(7, 2, 5)
    assert index.__getstate__() == EXAMPLE
    index.freeze()
    assert index.__getstate__() == bytes.fromhex("01 07 02 05 0000803f 01 00 01 00 01 05 01")


@pytest.mark.parametrize("tail", [b"", b"\x00", b"junk"])
def test_set_state_restores_the_stored_index(tail):
    index = SpanIndex()
    index.add(1, 1, 2)
    index.__setstate__(EXAMPLE + tail)
    assert not frozen(index)
    assert index.containing(3) == [0] and frozen(index)
    assert spans_of(index, 2) == [(7, 2, 5, 1.0), None]
    index.__setstate__(b"\x00\x00\x00\x00")
    assert len(index) == 0 and not frozen(index)


@pytest.mark.parametrize("state, message", [
    (EXAMPLE[:8] + b"\x02" + EXAMPLE[9:], "Found a bool that wasn't 0 or 1"),
    (EXAMPLE[:8], "Hit the end of buffer, expected more data"),
    (EXAMPLE[:-1] + b"\x02", "Found a bool that wasn't 0 or 1"),
    (b"", "Hit the end of buffer, expected more data"),
    (b"\x01\x07\x02\xff\xff\xff\xff\x7f", None),  # a u32 varint beyond 32 bits
])
def test_undecodable_states_leave_the_index_as_it_was(state, message):
    index = SpanIndex()
    index.add(3, 0, 1)
    kind, text, _ = raised(index.__setstate__, state)
    assert kind is ValueError
    if message is not None:
        assert text == message
    assert spans_of(index, 1) == [(3, 0, 1, 1.0)]


@pytest.mark.parametrize("state", [bytearray(4), memoryview(b"\x00" * 4), "0000", None])
def test_set_state_takes_bytes_only(state):
    assert raised(SpanIndex().__setstate__, state)[0] is TypeError


def test_inconsistent_stored_views_are_rebuilt():
    # Two live spans [0, 4) and [2, 6) with views that do not describe them,
    # each with the frozen byte set: queries still answer from the slots.
    slots = bytes.fromhex("02 01 00 04 0000803f 01 00 01 02 06 0000803f 01 01")
    for view in ["02 01 00 02 06 06", "02 00 09 02 04 06", "02 00 01 02 09 09", "01 00 01 04", "00 00"]:
        index = SpanIndex()
        index.__setstate__(slots + bytes.fromhex(view) + b"\x01")
        assert not frozen(index)
        assert index.containing(3) == [1, 0]
        assert index.overlapping(5, 100) == [1]
    index.__setstate__(slots + bytes.fromhex("02 00 01 02 04 06 01"))
    assert frozen(index) and index.containing(3) == [1, 0]


def test_stored_ids_are_ignored_in_favour_of_slot_positions():
    index = SpanIndex()
    index.__setstate__(bytes.fromhex("02 01 00 04 0000803f 01 05 01 02 06 0000803f 01 05 00 00 00"))
    assert index.__getstate__() == bytes.fromhex("02 01 00 04 0000803f 01 00 01 02 06 0000803f 01 01 00 00 00")
    assert index.containing(3) == [1, 0]


def test_damaged_states_never_break_queries_or_edits():
    rng = random.Random(5)
    source = SpanIndex.from_tuples([random_span(rng) for _ in range(10)])
    source.tombstone(2)
    good = source.__getstate__()
    for trial in range(400):
        state = bytearray(good)
        for _ in range(rng.randrange(1, 4)):
            state[rng.randrange(len(state))] = rng.randrange(256)
        index = SpanIndex()
        try:
            index.__setstate__(bytes(state))
        except ValueError:
            continue
        index.containing(rng.randrange(100))
        index.overlapping(rng.randrange(100), rng.randrange(100))
        index.merge_adjacent(1, 2)
        index.subtract(0, 1)
        index.resolve_overlaps_by_score([0, 1, 2])
        index.compact()
        index.containing(50)


def test_pickle_and_copy_keep_ids_tombstones_and_frozen_flag():
    index = SpanIndex()
    index.add(1, 0, 5, 0.5)
    index.add(2, 3, 9)
    index.tombstone(0)
    for copied in (pickle.loads(pickle.dumps(index)), copy.copy(index), copy.deepcopy(index)):
        assert type(copied) is SpanIndex and copied is not index
        assert copied.get(0) is None and copied.get(1).end == 9
        assert copied.__getstate__() == index.__getstate__()
        assert copied.add(0, 0, 1) == 2
    index.freeze()
    assert frozen(pickle.loads(pickle.dumps(index)))


def test_save_and_load(tmp_path):
    index = SpanIndex()
    index.add(1, 0, 5, 0.5)
    index.add(2, 3, 9)
    index.tombstone(0)
    path = tmp_path / "spans.vnc"
    assert index.save(str(path)) is None
    data = path.read_bytes()
    assert data[:6] == b"VNC1\x02\x00" and data[6:10] == b"\x28\xb5\x2f\xfd"  # a zstd frame
    loaded = SpanIndex.load(str(path))
    assert type(loaded) is SpanIndex
    assert loaded.__getstate__() == index.__getstate__()
    assert not frozen(loaded) and loaded.containing(4) == [1]


def test_load_reads_uncompressed_files_and_takes_str_paths_only(tmp_path):
    path = tmp_path / "v1.vnc"
    path.write_bytes(b"VNC1\x01\x00" + b"\x00\x00\x00\x00")
    index = SpanIndex.load(str(path))
    assert len(index) == 0 and not frozen(index)
    path.write_bytes(b"VNC1\x01\x00" + EXAMPLE + b"trailing")
    assert SpanIndex.load(str(path)).get(0).label == 7
    assert raised(SpanIndex.load, pathlib.Path(path))[0] is TypeError
    assert raised(index.save, pathlib.Path(path))[0] is TypeError


@pytest.mark.parametrize("content, message", [
    (b"VNC", "{}: file too short to contain VNC header (3 bytes)"),
    (b"VNC1\x03\x00", "{}: VNC v3 is a Lexicon-specific format and cannot be loaded via the generic path — "
                      "load it via Lexicon.load() instead"),
    (b"VNC1\x01\x00\x01\x07", "Hit the end of buffer, expected more data"),
])
def test_load_errors(tmp_path, content, message):
    path = tmp_path / "bad.vnc"
    path.write_bytes(content)
    assert raised(SpanIndex.load, str(path))[:2] == (ValueError, message.format(path))


def test_a_save_shares_the_index_and_refuses_queries_that_may_rebuild(tmp_path):
    index = SpanIndex.from_tuples([(0, i, i + 3, None) for i in range(200_000)])
    path = str(tmp_path / "big.vnc")
    assert borrow_conflict(lambda: index.save(path), lambda: index.containing(5),
                           beside=lambda: len(index) == 200_000) == "Already borrowed"
