"""Compact encoding and container loads against pickle and the zstandard package.

The compact encoding has no Python entry of its own (stateful classes use it
through __getstate__/__setstate__ and save/load), so its side is timed by the
C++ program bench/cpp/bench_persist.cpp, built here with VESK_BUILD_BENCH; the
peers are timed in this process on the equivalent Python lists, built from the
same formulas.
"""

from __future__ import annotations

import json
import os
import pickle
import subprocess
import tempfile

from harness import best_of, build_cpp_program, header, report


N_INTS = 10_000_000
N_STRINGS = 1_000_000
# A container payload of about 200 MB: 30 M integers and 10 M short strings.
BIG_INTS = 30_000_000
BIG_STRINGS = 10_000_000


def run(program: str, *args) -> dict:
    out = subprocess.run([program, *map(str, args)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main() -> None:
    program = build_cpp_program("bench_persist")

    header("compact encoding: 10 M integers + 1 M short strings vs pickle of the same lists")
    ours = run(program, "compact", N_INTS, N_STRINGS, 5)
    ints = [(i * 2654435761) % 1000003 for i in range(N_INTS)]
    strings = ["tok" + str(i) for i in range(N_STRINGS)]
    state = [ints, strings]
    data = pickle.dumps(state, protocol=pickle.HIGHEST_PROTOCOL)
    print(f"  sizes: compact {ours['bytes']:,} bytes, pickle {len(data):,} bytes")
    report("encode (compact) vs pickle.dumps", ours["encode"],
           best_of(lambda: pickle.dumps(state, protocol=pickle.HIGHEST_PROTOCOL)), "pickle.dumps", ">= 3x")
    report("decode (compact) vs pickle.loads", ours["decode"], best_of(lambda: pickle.loads(data)),
           "pickle.loads", ">= 3x")
    del ints, strings, state, data

    import zstandard

    header("container load of a ~200 MB payload vs zstandard decompressing the same frame")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "big.vnc")
        payload = run(program, "write", path, BIG_INTS, BIG_STRINGS)["payload"]
        ours = run(program, "load", path, 5)
        assert ours["payload"] == payload
        with open(path, "rb") as f:
            frame = f.read()[6:]
        print(f"  payload {payload:,} bytes, frame {len(frame):,} bytes")
        d = zstandard.ZstdDecompressor()
        assert len(d.decompress(frame)) == payload

        def read_and_decompress():
            with open(path, "rb") as f:
                return d.decompress(f.read()[6:])

        # Ours reads the file as well; the first line gives the peer nothing but
        # the decompression, the second the same file read.
        report("load (read + decompress) vs decompress only", ours["load"], best_of(lambda: d.decompress(frame)),
               "zstandard", "within 1.2x (ratio >= 0.83)")
        report("load (read + decompress) vs read + decompress", ours["load"], best_of(read_and_decompress),
               "zstandard")


if __name__ == "__main__":
    main()
