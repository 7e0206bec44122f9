"""Piecewise hashes of about 100 MB of the machine's real files.

The files are collected at run time from /usr/lib and /usr/share (libraries,
scripts, documentation, data), taken alternately from the two trees in path
order. Cases:

- ctph_hash_bytes against the ppdeep package (pure Python, the same family of
  algorithm): the target is a ratio of at least 30.
- Throughput in MB/s beside the ssdeep binding of the C library (skipped
  when that package is not installed): information only, since the job
  differs. At the default settings our digest grows with the input, one
  BLAKE3 piece about every digest_size bytes, while ssdeep's stays under 150
  characters.
- BLAKE3's own throughput on the same bytes (each file hashed whole, timed by
  the C++ program bench/cpp/bench_ctph.cpp): the ceiling to approach.
- token_ctph_hash of a NumPy int64 array against the same ids as a list
  (information: the array's buffer is read at once instead of item by item).
"""

from __future__ import annotations

import json
import os
import subprocess
import tempfile

from harness import best_of, build_cpp_program, header, report

from vesk_nlp_core.hashing import ctph_hash_bytes, token_ctph_hash


TOTAL = 100 * 1024 * 1024
MAX_FILE = 8 * 1024 * 1024


def walk_files(top):
    for dirpath, dirnames, names in os.walk(top):
        dirnames.sort()
        for n in sorted(names):
            path = os.path.join(dirpath, n)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def collect(total=TOTAL):
    """Paths and contents of real files, alternately from /usr/lib and /usr/share,
    until `total` bytes are gathered."""
    roots = [walk_files("/usr/lib"), walk_files("/usr/share")]
    paths, blobs, size = [], [], 0
    while size < total and roots:
        for it in list(roots):
            path = next(it, None)
            if path is None:
                roots.remove(it)
                continue
            try:
                if not 1024 <= os.path.getsize(path) <= MAX_FILE:
                    continue
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            paths.append(path)
            blobs.append(data)
            size += len(data)
            if size >= total:
                break
    return paths, blobs, size


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def main() -> None:
    import numpy as np
    import ppdeep

    paths, blobs, size = collect()
    print(f"  {len(blobs)} files, {size / 1e6:.1f} MB")

    def ours():
        return [ctph_hash_bytes(b) for b in blobs]

    header("ctph_hash_bytes on ~100 MB of real files vs ppdeep.hash")
    t_ours = best_of(ours, repeat=3)
    # The pure-Python peer takes minutes over the whole set: one timed run.
    t_peer = best_of(lambda: [ppdeep.hash(b) for b in blobs], repeat=1)
    report("ctph_hash_bytes, default settings", t_ours, t_peer, "ppdeep", ">= 30x")
    digests = ours()
    print(f"  ours {mb_per_s(size, t_ours):8.1f} MB/s, digest {sum(map(len, digests)) / size:.2f} characters "
          f"per input byte;  ppdeep {mb_per_s(size, t_peer):8.2f} MB/s")

    header("throughput beside the ssdeep C library (information; a different job)")
    try:
        import ssdeep
    except ImportError:
        print("  ssdeep binding not installed: row skipped")
    else:
        t_ss = best_of(lambda: [ssdeep.hash(b) for b in blobs], repeat=3)
        report("ctph_hash_bytes vs ssdeep.hash", t_ours, t_ss, "ssdeep")
        print(f"  ours {mb_per_s(size, t_ours):8.1f} MB/s   ssdeep {mb_per_s(size, t_ss):8.1f} MB/s")

    header("BLAKE3 alone on the same bytes (each file whole): the ceiling")
    program = build_cpp_program("bench_ctph")
    with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as f:
        f.write("\n".join(paths) + "\n")
        listing = f.name
    try:
        out = json.loads(subprocess.run([program, listing, "3"], check=True, capture_output=True,
                                        text=True).stdout)
    finally:
        os.unlink(listing)
    assert out["bytes"] == size
    report("ctph_hash_bytes vs BLAKE3 of whole files", t_ours, out["blake3"], "BLAKE3 (C)")
    print(f"  ours {mb_per_s(size, t_ours):8.1f} MB/s   BLAKE3 {mb_per_s(size, out['blake3']):8.1f} MB/s")

    header("token_ctph_hash: a NumPy int64 array (read from its buffer) vs the same ids as a list")
    head = bytearray()
    for b in blobs:
        head += b[:4_000_000 - len(head)]
        if len(head) == 4_000_000:
            break
    array = np.frombuffer(bytes(head), dtype=np.uint16).astype(np.int64)
    tokens = array.tolist()
    assert token_ctph_hash(array) == token_ctph_hash(tokens)
    t_arr = best_of(lambda: token_ctph_hash(array), repeat=5)
    t_list = best_of(lambda: token_ctph_hash(tokens), repeat=5)
    report(f"token_ctph_hash, {len(tokens):,} ids", t_arr, t_list, "ours, list of int")
    print(f"  ndarray {len(tokens) / t_arr / 1e6:6.2f} M ids/s   list {len(tokens) / t_list / 1e6:6.2f} M ids/s")


if __name__ == "__main__":
    main()
