"""Submodule chunking: pack_units and semantic_pack over NumPy unit arrays."""
import random

import numpy as np
import pytest
from outcomes import f32, outcome_as, u32

from vesk_nlp_core._native import chunking

NAN = float("nan")
U32_MAX = 2**32 - 1


def units(counts, width=10):
    """Back-to-back units of `width` characters with the given token counts."""
    n = len(counts)
    return u32(*range(0, n * width, width)), u32(*range(width, (n + 1) * width, width)), u32(*counts)


def groups(result):
    """The five parallel arrays as a list of (start, end, unit_start, unit_end, token_sum)."""
    assert isinstance(result, tuple) and len(result) == 5
    for a in result:
        assert type(a) is np.ndarray and a.dtype == np.uint32 and a.ndim == 1 and len(a) == len(result[0])
    return list(zip(*(a.tolist() for a in result)))


def ranges(result):
    """(unit_start, unit_end, token_sum) of each group."""
    return [(g[2], g[3], g[4]) for g in groups(result)]


def outcome(fn, *args, **kwargs):
    """The groups, or (exception type name, message, notes)."""
    return outcome_as(groups, fn, *args, **kwargs)


# ---------------------------------------------------------------- references written from the rules

def sat(v):
    return min(v, U32_MAX)


def ref_pack_units(starts, ends, counts, max_tokens, overlap_units=0):
    kept = [i for i in range(len(starts)) if ends[i] > starts[i]]
    out = []
    group, total = [], 0

    def close():
        nonlocal group, total
        out.append((starts[group[0]], ends[group[-1]], group[0], group[-1] + 1, total))
        k = min(overlap_units, len(group))
        group = group[len(group) - k:]
        total = 0
        for i in group:
            total = sat(total + counts[i])

    for i in kept:
        if group and sat(total + counts[i]) > max_tokens:
            close()
        group.append(i)
        total = sat(total + counts[i])
    if group:
        close()
    return out


def ref_semantic_pack(starts, ends, counts, adj_sim, max_tokens, drop_threshold):
    n = len(starts)
    if n == 0:
        return []
    out, first, total = [], 0, counts[0]
    for i in range(n - 1):
        t = sat(total + counts[i + 1])
        if t > max_tokens or adj_sim[i] < drop_threshold:
            out.append((starts[first], ends[i], first, i + 1, total))
            first, total = i + 1, counts[i + 1]
        else:
            total = t
    out.append((starts[first], ends[n - 1], first, n, total))
    return out


# ---------------------------------------------------------------- pack_units

PACK_CASES = [
    # (label, starts, ends, counts, max_tokens, overlap_units, groups as (start, end, unit_start, unit_end, token_sum))
    ("budget", [0, 10, 20], [10, 20, 30], [4, 4, 4], 10, 0, [(0, 20, 0, 2, 8), (20, 30, 2, 3, 4)]),
    ("overlap 1", [0, 10, 20], [10, 20, 30], [4, 4, 4], 10, 1, [(0, 20, 0, 2, 8), (10, 30, 1, 3, 8)]),
    ("overlap larger than every group", [0, 10, 20], [10, 20, 30], [6, 6, 6], 10, 5,
     [(0, 10, 0, 1, 6), (0, 20, 0, 2, 12), (0, 30, 0, 3, 18)]),
    ("oversized first unit, overlap 1", [0, 10, 20], [10, 20, 30], [20, 3, 3], 10, 1,
     [(0, 10, 0, 1, 20), (0, 20, 0, 2, 23), (10, 30, 1, 3, 6)]),
    ("a single oversized unit", [0], [10], [20], 10, 1, [(0, 10, 0, 1, 20)]),
    ("oversized middle unit", [0, 10, 20], [10, 20, 30], [3, 20, 3], 10, 0,
     [(0, 10, 0, 1, 3), (10, 20, 1, 2, 20), (20, 30, 2, 3, 3)]),
    ("oversized middle unit, overlap 1", [0, 10, 20], [10, 20, 30], [3, 20, 3], 10, 1,
     [(0, 10, 0, 1, 3), (0, 20, 0, 2, 23), (10, 30, 1, 3, 23)]),
    ("an empty unit is skipped", [0, 5, 5], [5, 5, 9], [2, 7, 3], 10, 0, [(0, 9, 0, 3, 5)]),
    ("a reversed unit is skipped", [0, 9, 5], [5, 4, 9], [2, 9, 3], 5, 0, [(0, 9, 0, 3, 5)]),
    ("a skipped unit is not carried", [0, 10, 20, 20], [10, 20, 20, 30], [5, 5, 1, 5], 10, 1,
     [(0, 20, 0, 2, 10), (10, 30, 1, 4, 10)]),
    ("all units empty", [3, 5], [3, 1], [1, 1], 10, 0, []),
    ("no units", [], [], [], 10, 3, []),
    ("exactly the budget", [0, 10], [10, 20], [5, 5], 10, 0, [(0, 20, 0, 2, 10)]),
    ("sums saturate", [0, 10], [10, 20], [U32_MAX, 1], U32_MAX, 0, [(0, 20, 0, 2, U32_MAX)]),
    ("a saturated sum is above a lower budget", [0, 10], [10, 20], [U32_MAX, 1], U32_MAX - 1, 0,
     [(0, 10, 0, 1, U32_MAX), (10, 20, 1, 2, 1)]),
    ("a saturated carried sum", [0, 10, 20], [10, 20, 30], [U32_MAX, U32_MAX, 0], U32_MAX - 1, 2,
     [(0, 10, 0, 1, U32_MAX), (0, 20, 0, 2, U32_MAX), (0, 30, 0, 3, U32_MAX)]),
    ("zero-token units", [0, 10, 20], [10, 20, 30], [0, 0, 0], 1, 0, [(0, 30, 0, 3, 0)]),
]


@pytest.mark.parametrize("label,starts,ends,counts,max_tokens,overlap,want", PACK_CASES,
                         ids=[c[0] for c in PACK_CASES])
def test_pack_units_cases(label, starts, ends, counts, max_tokens, overlap, want):
    got = groups(chunking.pack_units(u32(*starts), u32(*ends), u32(*counts), max_tokens, overlap))
    assert got == want == ref_pack_units(starts, ends, counts, max_tokens, overlap)


def test_pack_units_default_and_keywords():
    s, e, c = units([4, 4, 4])
    assert ranges(chunking.pack_units(s, e, c, 10)) == ranges(chunking.pack_units(s, e, c, 10, 0))
    assert ranges(chunking.pack_units(token_counts=c, ends=e, starts=s, max_tokens=10, overlap_units=1)) == [
        (0, 2, 8), (1, 3, 8)]
    # The largest overlap carries every group whole into the next one.
    assert ranges(chunking.pack_units(s, e, c, 4, U32_MAX)) == [(0, 1, 4), (0, 2, 8), (0, 3, 12)]


# ---------------------------------------------------------------- semantic_pack

SEMANTIC_CASES = [
    # (label, counts, adj_sim, max_tokens, drop_threshold, (unit_start, unit_end, token_sum) of each group)
    ("a drop cuts", [1, 1, 1, 1], [0.9, 0.1, 0.9], 100, 0.5, [(0, 2, 2), (2, 4, 2)]),
    ("a NaN similarity never cuts", [1, 1, 1, 1], [0.9, NAN, 0.9], 100, 0.5, [(0, 4, 4)]),
    ("equal to the threshold does not cut", [1, 1], [0.5], 100, 0.5, [(0, 2, 2)]),
    ("the budget cuts", [4, 4, 4], [1.0, 1.0], 10, -1.0, [(0, 2, 8), (2, 3, 4)]),
    ("an oversized unit stands alone", [3, 20, 3], [1.0, 1.0], 10, 0.0, [(0, 1, 3), (1, 2, 20), (2, 3, 3)]),
    ("threshold -1 never cuts", [1, 1, 1], [-1.0, -0.5], 100, -1.0, [(0, 3, 3)]),
    ("threshold 1 cuts below 1", [1, 1, 1], [1.0, 0.99], 100, 1.0, [(0, 2, 2), (2, 3, 1)]),
    ("one unit", [7], [], 5, 0.0, [(0, 1, 7)]),
    ("no units", [], [], 5, 0.0, []),
    ("sums saturate", [U32_MAX, 5], [1.0], U32_MAX, 0.0, [(0, 2, U32_MAX)]),
]


@pytest.mark.parametrize("label,counts,adj,max_tokens,drop,want", SEMANTIC_CASES,
                         ids=[c[0] for c in SEMANTIC_CASES])
def test_semantic_pack_cases(label, counts, adj, max_tokens, drop, want):
    s, e, c = units(counts)
    assert ranges(chunking.semantic_pack(s, e, c, f32(*adj), max_tokens, drop)) == want


def test_semantic_pack_keeps_units_with_start_at_or_after_end():
    s, e, c = u32(0, 9, 9), u32(5, 9, 3), u32(2, 7, 3)
    assert groups(chunking.semantic_pack(s, e, c, f32(1, 1), 100, 0.0)) == [(0, 3, 0, 3, 12)]


def test_semantic_pack_compares_the_threshold_in_single_precision():
    # 0.1 held as a float32 is 0.100000001490116...: a similarity of exactly
    # float32(0.1) is not below it, though it is below the double 0.1000000015.
    s, e, c = units([1, 1])
    assert ranges(chunking.semantic_pack(s, e, c, f32(0.1), 100, 0.1)) == [(0, 2, 2)]
    assert ranges(chunking.semantic_pack(s, e, c, f32(0.1), 100, 0.1000000015)) == [(0, 2, 2)]
    assert ranges(chunking.semantic_pack(s, e, c, f32(0.1), 100, 0.10000002)) == [(0, 1, 1), (1, 2, 1)]


# ---------------------------------------------------------------- errors

ERRORS = [
    ("zero budget", lambda: chunking.pack_units(*units([1]), 0), "max_tokens must be > 0, got 0"),
    ("zero budget before lengths", lambda: chunking.pack_units(u32(0, 1, 2), u32(1, 2), u32(1, 1, 1), 0),
     "max_tokens must be > 0, got 0"),
    ("lengths", lambda: chunking.pack_units(u32(0, 1, 2), u32(1, 2), u32(1, 1, 1), 5),
     "parallel-array length mismatch: starts=3, ends=2, token_counts=3"),
    ("semantic zero budget first", lambda: chunking.semantic_pack(u32(0), u32(), u32(), f32(1), 0, 7.0),
     "max_tokens must be > 0, got 0"),
    ("threshold 1.5", lambda: chunking.semantic_pack(*units([1]), f32(), 5, 1.5),
     "drop_threshold must be in [-1, 1], got 1.5"),
    ("threshold NaN", lambda: chunking.semantic_pack(*units([1]), f32(), 5, NAN),
     "drop_threshold must be in [-1, 1], got NaN"),
    ("threshold -2", lambda: chunking.semantic_pack(*units([1]), f32(), 5, -2),
     "drop_threshold must be in [-1, 1], got -2"),
    ("threshold in single precision", lambda: chunking.semantic_pack(*units([1]), f32(), 5, 1.1),
     "drop_threshold must be in [-1, 1], got 1.1"),
    ("threshold too large for single precision", lambda: chunking.semantic_pack(*units([1]), f32(), 5, 1e300),
     "drop_threshold must be in [-1, 1], got inf"),
    ("threshold before lengths", lambda: chunking.semantic_pack(u32(0), u32(), u32(), f32(1), 5, 2.0),
     "drop_threshold must be in [-1, 1], got 2"),
    ("semantic lengths", lambda: chunking.semantic_pack(u32(0, 1, 2), u32(1, 2), u32(1, 1, 1), f32(1, 1), 5, 0.5),
     "parallel-array length mismatch: starts=3, ends=2, token_counts=3"),
    ("adj_sim as long as the units", lambda: chunking.semantic_pack(*units([1, 1, 1]), f32(1, 1, 1), 5, 0.5),
     "adj_sim length must equal n_units - 1; got adj_sim=3, n_units=3"),
    ("one unit needs no similarity", lambda: chunking.semantic_pack(*units([1]), f32(1), 5, 0.5),
     "adj_sim length must equal n_units - 1; got adj_sim=1, n_units=1"),
    ("no units need no similarity", lambda: chunking.semantic_pack(u32(), u32(), u32(), f32(0.5), 5, 0.5),
     "adj_sim length must equal n_units - 1; got adj_sim=1, n_units=0"),
]


@pytest.mark.parametrize("label,call,text", ERRORS, ids=[c[0] for c in ERRORS])
def test_errors(label, call, text):
    assert outcome(call) == ("ValueError", text, [])


def test_a_threshold_that_rounds_to_one_in_single_precision_is_accepted():
    s, e, c = units([1, 1])
    assert ranges(chunking.semantic_pack(s, e, c, f32(0.5), 5, 1.00000001)) == [(0, 1, 1), (1, 2, 1)]
    assert ranges(chunking.semantic_pack(s, e, c, f32(0.5), 5, -1.00000001)) == [(0, 2, 2)]


CONVERSIONS = [
    # (call, exception type, note)
    (lambda: chunking.pack_units(np.array([0], np.int32), u32(1), u32(1), 5), "TypeError", "starts"),
    (lambda: chunking.pack_units(u32(0), [1], u32(1), 5), "TypeError", "ends"),
    (lambda: chunking.pack_units(u32(0), u32(1), u32(1), -1), "OverflowError", "max_tokens"),
    (lambda: chunking.pack_units(u32(0), u32(1), u32(1), 5, None), "TypeError", "overlap_units"),
    (lambda: chunking.pack_units(u32(0), u32(1), u32(1), 5, 2**32), "OverflowError", "overlap_units"),
    (lambda: chunking.semantic_pack(u32(0), u32(1), u32(1), np.zeros(0), 5, 0.5), "TypeError", "adj_sim"),
    (lambda: chunking.semantic_pack(u32(0), u32(1), u32(1), f32(), 5, None), "TypeError", "drop_threshold"),
]


@pytest.mark.parametrize("call,kind,note", CONVERSIONS)
def test_argument_conversion(call, kind, note):
    got = outcome(call)
    assert got[0] == kind and got[2] == [f"while processing '{note}'"]


def test_array_elements_are_checked_before_the_configuration():
    strided = np.arange(6, dtype=np.uint32)[::2]
    assert outcome(chunking.pack_units, strided, u32(1, 2, 3), u32(1, 1, 1), 0) == (
        "TypeError", "The given array is not contiguous or is misaligned.", [])
    # Empty arrays need no check, whatever their strides.
    assert outcome(chunking.pack_units, strided[:0], strided[:0], strided[:0], 5) == []


def test_inputs_are_not_written_and_results_are_new_arrays():
    s, e, c = units([4, 4, 4])
    keep = s.copy(), e.copy(), c.copy()
    first = chunking.pack_units(s, e, c, 10, 1)
    again = chunking.pack_units(s, e, c, 10, 1)
    for a in again:
        a[:] = 0
    assert groups(first) == [(0, 20, 0, 2, 8), (10, 30, 1, 3, 8)]
    assert all(np.array_equal(a, b) for a, b in zip((s, e, c), keep))


def test_docstrings():
    assert chunking.pack_units.__doc__.startswith("Pack ordered units into chunks under a token budget.\n")
    assert chunking.semantic_pack.__doc__.startswith(
        "Pack ordered units under a token budget *and* semantic-shift cuts.\n")
    for f in (chunking.pack_units, chunking.semantic_pack):
        for section in ("Args:", "Returns:", "Raises:", "max_tokens", "ValueError"):
            assert section in f.__doc__


# ---------------------------------------------------------------- random inputs

def random_units(rng, n):
    """Units with gaps, some empty or reversed, token counts from 0 to 12 with a rare huge one."""
    starts, ends, counts = [], [], []
    pos = 0
    for _ in range(n):
        pos += rng.randint(0, 3)
        width = rng.choice([0, 1, 4, 9, -2]) if rng.random() < 0.2 else rng.randint(1, 30)
        starts.append(pos + 2)
        ends.append(max(0, pos + 2 + width))
        pos += max(width, 0)
        counts.append(rng.randint(0, 12) if rng.random() > 0.03 else rng.choice([40, U32_MAX]))
    return starts, ends, counts


def test_pack_units_on_random_units():
    rng = random.Random(31)
    for _ in range(400):
        starts, ends, counts = random_units(rng, rng.randint(0, 40))
        max_tokens = rng.choice([1, 5, 10, 25, 100, U32_MAX])
        overlap = rng.choice([0, 0, 1, 2, 3, 7, 1000])
        got = groups(chunking.pack_units(u32(*starts), u32(*ends), u32(*counts), max_tokens, overlap))
        assert got == ref_pack_units(starts, ends, counts, max_tokens, overlap)

        kept = [i for i in range(len(starts)) if ends[i] > starts[i]]
        members = [[i for i in kept if g[2] <= i < g[3]] for g in got]
        # Every unit that takes part is in some group; groups end strictly later each time.
        assert sorted({i for m in members for i in m}) == kept
        assert all(a[3] < b[3] for a, b in zip(got, got[1:]))
        for g, m in zip(got, members):
            assert m and g[2] == m[0] and g[3] == m[-1] + 1 and (g[0], g[1]) == (starts[m[0]], ends[m[-1]])
            assert g[4] == sat(sum(counts[i] for i in m))
        if overlap == 0:
            # Disjoint groups, over the budget only as a single unit.
            assert [i for m in members for i in m] == kept
            assert all(g[4] <= max_tokens or len(m) == 1 for g, m in zip(got, members))
        else:
            # Each group begins with the last min(overlap, size) units of the one before.
            for prev, cur in zip(members, members[1:]):
                k = min(overlap, len(prev))
                assert cur[:k] == prev[len(prev) - k:] and len(cur) > k


def test_semantic_pack_on_random_units():
    rng = random.Random(32)
    for _ in range(400):
        starts, ends, counts = random_units(rng, rng.randint(0, 40))
        n = len(starts)
        adj = f32(*[rng.choice([NAN, 1.0, -1.0]) if rng.random() < 0.1 else rng.uniform(-1, 1)
                    for _ in range(max(n - 1, 0))])
        max_tokens = rng.choice([1, 5, 10, 25, 100, U32_MAX])
        drop = float(np.float32(rng.uniform(-1, 1)))
        got = groups(chunking.semantic_pack(u32(*starts), u32(*ends), u32(*counts), adj, max_tokens, drop))
        assert got == ref_semantic_pack(starts, ends, counts, adj.tolist(), max_tokens, drop)
        # Contiguous groups covering every unit once.
        assert [i for g in got for i in range(g[2], g[3])] == list(range(n))
        if drop == -1.0 or all(a >= drop for a in adj.tolist() if a == a):
            # With no similarity cut, the budget alone gives pack_units' groups when no unit is skipped.
            if all(e > s for s, e in zip(starts, ends)):
                assert got == ref_pack_units(starts, ends, counts, max_tokens)
