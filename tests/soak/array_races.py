"""Arrays rewritten by another thread while a call reads them without the
interpreter lock.

Every function that reads a caller's NumPy buffer with the lock released
runs here, over and over, while a second Python thread keeps rewriting that
buffer between two contents that are each valid or each invalid in their own
way. A call may then fail with a ValueError or give a meaningless result; it
must never read or write out of bounds. Run it against an extension built
with AddressSanitizer (the sanitizer aborts the process on the first bad
access); a plain build only shows crashes and unexpected exceptions.

Time-bounded, not part of pytest's run:

    python tests/soak/array_races.py --seconds 60          # every case, 60 s each
    python tests/soak/array_races.py --seconds 10 vote pack_units
    python tests/soak/array_races.py --budget 200          # 200 s shared by all cases

The exit status is 1 when a call raised anything but a ValueError.

An extension built with the sanitizers, beside the installed one, and a run
against it (from outside the source tree; libstdc++ is preloaded with the
sanitizer runtime so that it finds the C++ functions it intercepts, which the
interpreter itself does not link):

    .venv/bin/python -m pip install --no-build-isolation --no-deps --target /tmp/vesk-asan \
        -C build-dir=build/asan-ext -C cmake.define.VESK_SANITIZE=ON -C cmake.build-type=RelWithDebInfo .
    cd /tmp && ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc PYTHONPATH=/tmp/vesk-asan \
        LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
        /path/to/.venv/bin/python /path/to/tests/soak/array_races.py --seconds 60
"""

from __future__ import annotations

import argparse
import sys
import threading
import time

import numpy as np
from vesk_nlp_core import aggregation as agg
from vesk_nlp_core import chunking as ch
from vesk_nlp_core import hashing as hs
from vesk_nlp_core import similarity as sim

N = 1 << 18
U32_MAX = 2**32 - 1


def flipper(array, states):
    """A writer that copies the states into `array` in turn until told to stop."""
    stop = threading.Event()

    def run():
        while not stop.is_set():
            for s in states:
                array[:] = s

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return stop, thread


# ---------------------------------------------------------------- the cases
# Each case: (the array that is rewritten, its states, the call).

def offsets_states(n_chunks):
    good = np.linspace(0, N, n_chunks + 1).astype(np.uint32)
    bad = good.copy()
    bad[1:-1] = U32_MAX  # past every id, and not monotonic at the end
    dense = np.arange(n_chunks + 1, dtype=np.uint32)  # many empty chunks at the end
    dense[-1] = N
    return good.copy(), [good, bad, dense, np.zeros(n_chunks + 1, np.uint32)]


def aggregation_cases():
    offs = np.array([0, N // 2, N], np.uint32)
    fixed_ids = np.arange(N, dtype=np.uint32) % 10
    scores = np.linspace(0, 1, N)
    rules = {
        "vote": agg.vote,
        "majority": lambda ids, o, n: agg.majority(ids, o, n, 0.5),
        "union": agg.union,
        "intersection": agg.intersection,
        "weighted_single": lambda ids, o, n: agg.weighted_single(ids, o, np.ones(len(o) - 1), n, 0.3),
        "weighted_multi": lambda ids, o, n: agg.weighted_multi(ids, o, np.ones(len(o) - 1), n, 0.3),
        "max_score_single": lambda ids, o, n: agg.max_score_single(ids, scores, n),
        "max_score_multi": lambda ids, o, n: agg.max_score_multi(ids, scores, n),
    }
    id_states = [np.zeros(N, np.uint32), np.full(N, U32_MAX, np.uint32), np.arange(N, dtype=np.uint32) % 7]
    wide_states = [np.zeros(N, np.uint32), np.full(N, U32_MAX - 1, np.uint32), np.full(N, U32_MAX, np.uint32)]
    cases = {}
    for name, rule in rules.items():
        ids = np.zeros(N, np.uint32)
        cases[name] = (ids, id_states, lambda rule=rule, ids=ids: rule(ids, offs, 10))
        # A label space far larger than the ids: tables by the ranks of the ids.
        wide = np.zeros(N, np.uint32)
        cases[name + "_ranked"] = (wide, wide_states, lambda rule=rule, ids=wide: rule(ids, offs, U32_MAX))
        if not name.startswith("max_score"):
            o, o_states = offsets_states(1000)
            cases[name + "_offsets"] = (o, o_states, lambda rule=rule, o=o: rule(fixed_ids, o, 10))
    return cases


def chunking_cases():
    starts = np.arange(N, dtype=np.uint32)
    counts = np.full(N, 3, np.uint32)
    ends = starts + 1
    kept_all, kept_none = starts + 1, np.zeros(N, np.uint32)
    kept_half = np.where(np.arange(N) % 2 == 0, starts + 1, 0).astype(np.uint32)
    sims = np.zeros(N - 1, np.float32)
    return {
        "pack_units": (ends, [kept_half, kept_all, kept_none],
                       lambda: ch.pack_units(starts, ends, counts, 50, 3)),
        "pack_units_counts": (counts, [np.full(N, U32_MAX, np.uint32), np.ones(N, np.uint32)],
                              lambda: ch.pack_units(starts, kept_half, counts, 50, 7)),
        "semantic_pack": (sims, [np.full(N - 1, np.nan, np.float32), np.full(N - 1, -1, np.float32)],
                          lambda: ch.semantic_pack(starts, starts + 1, counts, sims, 50, 0.5)),
    }


def vector_cases():
    rng = np.random.default_rng(7)
    rows, d = 600, 64
    m = rng.standard_normal((rows, d)).astype(np.float32)
    states = [m.copy(), np.full_like(m, np.nan), np.zeros_like(m), np.full_like(m, np.inf),
              rng.standard_normal((rows, d)).astype(np.float32)]
    q = m[0].copy()
    v = rng.standard_normal(1 << 16).astype(np.float32)
    rel = rng.random(rows).astype(np.float32)
    return {
        "cosine_one_to_many": (m, states, lambda: sim.cosine_one_to_many(q, m)),
        "cosine_adjacent": (m, states, lambda: sim.cosine_adjacent(m)),
        "top_k_cosine": (m, states, lambda: sim.top_k_cosine(q, m, 25)),
        "mmr_select": (rel, [rel.copy(), np.full_like(rel, np.nan), -rel],
                       lambda: sim.mmr_select(m, rel, 40, 0.3)),
        "knn_graph": (m, states, lambda: sim.knn_graph(m, 8)),
        "near_duplicates": (m, states, lambda: sim.near_duplicates(m, 0.1, max_pairs=5000)),
        "l2_normalize": (v, [v.copy(), np.full_like(v, 3e38), np.zeros_like(v)],
                         lambda: sim.l2_normalize_in_place(v)),
    }


def ctph_cases():
    tokens = np.arange(1 << 16, dtype=np.int64)
    return {
        "token_ctph_hash": (tokens, [np.arange(1 << 16, dtype=np.int64), np.full(1 << 16, -1, np.int64)],
                            lambda: hs.token_ctph_hash(tokens, 4, 8)),
    }


def all_cases():
    cases = {}
    for make in (aggregation_cases, chunking_cases, vector_cases, ctph_cases):
        cases.update(make())
    return cases


def run(name, case, seconds):
    array, states, call = case
    stop, thread = flipper(array, states)
    calls = refused = 0
    failures = []
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            try:
                call()
            except ValueError:
                refused += 1
            except Exception as e:  # anything else is a fault of the call
                failures.append(f"{type(e).__name__}: {e}")
            calls += 1
    finally:
        stop.set()
        thread.join()
    print(f"{name:<28} {calls:>8} calls  {refused:>8} ValueErrors  {len(failures)} other", flush=True)
    for f in sorted(set(failures))[:5]:
        print("    " + f)
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=10.0, help="time per case")
    parser.add_argument("--budget", type=float, help="total time, shared evenly by the cases (instead of --seconds)")
    parser.add_argument("cases", nargs="*", help="names of the cases (default: all)")
    args = parser.parse_args()
    cases = all_cases()
    unknown = [c for c in args.cases if c not in cases]
    if unknown:
        parser.error(f"unknown cases {unknown}; known: {sorted(cases)}")
    # Short switch intervals make the writer interleave with the calls often.
    sys.setswitchinterval(1e-5)
    names = args.cases or list(cases)
    seconds = args.budget / len(names) if args.budget is not None else args.seconds
    ok = all([run(name, cases[name], seconds) for name in names])
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
