"""Run every benchmark script (bench/bench_*.py) in turn, each in its own process."""

from __future__ import annotations

import glob
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
scripts = sorted(glob.glob(os.path.join(here, "bench_*.py")))
if len(sys.argv) > 1:
    scripts = [s for s in scripts if any(a in os.path.basename(s) for a in sys.argv[1:])]
failed = []
for s in scripts:
    print(f"\n#### {os.path.basename(s)}", flush=True)
    # Run from bench/ so that the installed package is imported, never the source tree.
    rc = subprocess.call([sys.executable, s], cwd=here)
    if rc:
        failed.append(os.path.basename(s))
if failed:
    print("\nfailed:", ", ".join(failed))
    sys.exit(1)
