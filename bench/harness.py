"""Shared timing and reporting for the benchmark scripts.

Every benchmark prints, per case, our time, the peer's time measured in the
same run, and the ratio peer/ours (above 1 means we are faster).
"""

from __future__ import annotations

import gc
import json
import os
import subprocess
import sys
import time
import tracemalloc
from typing import Callable, Sized

RESULTS: list[dict] = []
_section = ""

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_cpp_program(target: str) -> str:
    """Builds the C++ benchmark program bench/cpp/<target>.cpp (Release, in
    build/bench, with the venv's cmake and ninja) and returns its path."""
    build = os.path.join(ROOT, "build", "bench")
    venv_bin = os.path.dirname(sys.executable)
    cmake = os.path.join(venv_bin, "cmake")
    ninja = os.path.join(venv_bin, "ninja")
    subprocess.run([cmake, "-S", ROOT, "-B", build, "-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}",
                    "-DVESK_BUILD_EXTENSION=OFF", "-DVESK_BUILD_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", build, "--target", target, "-j", "4"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, target)


def best_of(fn: Callable[[], object], repeat: int = 5, number: int = 1) -> float:
    """Best wall time of `repeat` runs, each calling `fn` `number` times; seconds per call."""
    fn()  # warm-up: caches, lazy builds, first-touch page faults
    best = float("inf")
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        for _ in range(repeat):
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            best = min(best, (time.perf_counter() - t0) / number)
    finally:
        if gc_was_enabled:
            gc.enable()
    return best


def _fmt(seconds: float) -> str:
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:8.3f} {unit}"
    return f"{seconds / 1e-9:8.3f} ns"


def report(case: str, ours: float, peer: float, peer_name: str, target: str = "") -> float:
    """Print one case and return the ratio peer/ours (> 1: we are faster)."""
    ratio = peer / ours if ours > 0 else float("inf")
    line = f"{case:<58} ours {_fmt(ours)}   {peer_name:<22} {_fmt(peer)}   ratio {ratio:6.2f}x"
    if target:
        line += f"   (target {target})"
    print(line, flush=True)
    RESULTS.append({"section": _section, "case": case, "ours": ours, "peer": peer, "peer_name": peer_name,
                    "ratio": ratio, "target": target})
    # bench/run_all.py names a file in VESK_BENCH_RESULTS and gathers every case
    # into one table; each case goes there as it is printed, so the table keeps
    # the printed order even when a script reruns itself in a child process.
    path = os.environ.get("VESK_BENCH_RESULTS")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"script": os.path.basename(sys.argv[0]), **RESULTS[-1]}) + "\n")
    return ratio


def compare(case: str, ours: Callable[[], object], peer: Callable[[], object], peer_name: str,
            target: str = "", repeat: int = 5, number: int = 1) -> float:
    """Time both callables in the same run (interleaved best-of) and report them."""
    return report(case, best_of(ours, repeat, number), best_of(peer, repeat, number), peer_name, target)


def compare_alternating(case: str, ours: Callable[[], object], peer: Callable[[], object], peer_name: str,
                        target: str = "", rounds: int = 3, pause: float = 0.5) -> float:
    """Best of `rounds` runs of each, taken in turns, for long multi-threaded calls on a shared
    machine: both sides meet the same load. Before each run a pause lets the other side's BLAS or
    OpenMP workers, which spin for a while after their work, fall asleep."""
    ours(), peer()  # warm-up
    best = [float("inf"), float("inf")]
    for _ in range(rounds):
        for slot, fn in enumerate((ours, peer)):
            time.sleep(pause)
            t0 = time.perf_counter()
            fn()
            best[slot] = min(best[slot], time.perf_counter() - t0)
    return report(case, best[0], best[1], peer_name, target)


def header(title: str) -> None:
    global _section
    _section = title
    print(f"\n== {title} ==", flush=True)


def bytes_per_item(fn: Callable[[], Sized]) -> float:
    """Memory the result of `fn` holds, per item of it: the bytes tracemalloc
    sees still allocated once the result is built, divided by its length."""
    gc.collect()
    tracemalloc.start()
    try:
        result = fn()
        held = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    return held / max(1, len(result))


def report_memory(case: str, ours: float, peer: float, peer_name: str, unit: str = "item") -> None:
    """Print the memory per item of our result beside the peer's."""
    print(f"{case:<58} ours {ours:8.1f} B/{unit}   {peer_name:<22} {peer:8.1f} B/{unit}", flush=True)
