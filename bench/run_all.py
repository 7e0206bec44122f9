"""Run every benchmark script (bench/bench_*.py) in turn, each in its own process,
then print one Markdown table of every case (written to build/bench_table.md too).

    python bench/run_all.py [name-part ...]   only the scripts whose names hold a part
"""

from __future__ import annotations

import glob
import json
import os
import platform
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
scripts = sorted(glob.glob(os.path.join(here, "bench_*.py")))
if len(sys.argv) > 1:
    scripts = [s for s in scripts if any(a in os.path.basename(s) for a in sys.argv[1:])]

results = os.path.join(root, "build", "bench_results.jsonl")
os.makedirs(os.path.dirname(results), exist_ok=True)
open(results, "w").close()
env = dict(os.environ, VESK_BENCH_RESULTS=results)

failed = []
for s in scripts:
    print(f"\n#### {os.path.basename(s)}", flush=True)
    # Run from bench/ so that the installed package is imported, never the source tree.
    rc = subprocess.call([sys.executable, s], cwd=here, env=env)
    if rc:
        failed.append(os.path.basename(s))


def _time(seconds: float) -> str:
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


def _machine() -> str:
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} logical CPUs, Python {platform.python_version()}"


with open(results, encoding="utf-8") as f:
    rows = [json.loads(line) for line in f if line.strip()]
lines = [f"Machine: {_machine()}.", "",
         "| benchmark | case | ours | peer | peer time | ratio | target |",
         "|---|---|---|---|---|---|---|"]
section = None
for r in rows:
    if r.get("section") != section:
        section = r.get("section")
        # A section row: the script's header names the data the cases below ran on.
        lines.append("| **" + section.replace("|", "\\|") + "** | | | | | | |")
    case = r["case"].replace("|", "\\|")
    lines.append(f"| {r['script'][len('bench_'):-len('.py')]} | {case} | {_time(r['ours'])} | {r['peer_name']} "
                 f"| {_time(r['peer'])} | {r['ratio']:.2f}x | {r['target']} |")
table = "\n".join(lines) + "\n"
with open(os.path.join(root, "build", "bench_table.md"), "w", encoding="utf-8") as f:
    f.write(table)
print("\n" + table)
if failed:
    print("failed:", ", ".join(failed))
    sys.exit(1)
