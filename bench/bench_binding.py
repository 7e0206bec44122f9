"""The module frame: import time of the extension in a fresh interpreter.

Target: importing `vesk_nlp_core._native` takes under 20 ms. For scale, the same
measurement of the standard library's `json` package runs beside it (the ratio
is json/ours; it has no target).
"""

from __future__ import annotations

import os
import subprocess
import sys

import harness

CODE = (
    "import time, sys\n"
    "t = time.perf_counter()\n"
    "import {module}\n"
    "print(time.perf_counter() - t)\n"
)


def import_seconds(module: str, runs: int = 15) -> float:
    best = float("inf")
    for _ in range(runs):
        # Started from this file's folder, the child never imports the source tree,
        # whatever folder the benchmark itself was started from.
        out = subprocess.run([sys.executable, "-c", CODE.format(module=module)], capture_output=True, text=True,
                             check=True, cwd=os.path.dirname(os.path.abspath(__file__)))
        best = min(best, float(out.stdout))
    return best


if __name__ == "__main__":
    harness.header("module frame")
    ours = import_seconds("vesk_nlp_core._native")
    peer = import_seconds("json")
    harness.report("import vesk_nlp_core._native (fresh interpreter)", ours, peer, "import json",
                   target="ours < 20 ms")
    print(f"import time: {ours * 1e3:.2f} ms ({'meets' if ours < 0.020 else 'misses'} the 20 ms target)")
