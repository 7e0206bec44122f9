"""Content-type detection against puremagic, filetype and python-magic (libmagic) on real files.

10,000 real files of mixed types are collected from the machine at run time
(/usr/share, /usr/lib, /usr/bin: images, fonts, compressed files, ELF
binaries, scripts, XML/HTML, PDFs and office files where installed), taken
round-robin across their file-name suffixes so that no one kind dominates, and
read into memory once; every detector gets the same bytes objects.

- all files: at least 20x faster than `puremagic` and than `filetype`;
- the types libmagic reports most often among them, each on its own: no slower
  than `python-magic` (ratio >= 1).
"""

from __future__ import annotations

import collections
import os

import filetype
import harness
import magic
import puremagic
from vesk_nlp_core.content_type import py_detect

N = 10_000
ROOTS = ("/usr/share", "/usr/lib", "/usr/bin", "/usr/sbin", "/usr/include")
MAX_FILE = 4 << 20  # bytes; larger files are passed over to bound memory
TOP_TYPES = 6


def suffix(name: str) -> str:
    base = name.rsplit("/", 1)[-1]
    return base.rsplit(".", 1)[-1].lower() if "." in base else ""


def collect_paths() -> list[str]:
    by_suffix: dict[str, list[str]] = collections.defaultdict(list)
    for root in ROOTS:
        for dirpath, dirnames, names in os.walk(root):
            dirnames.sort()
            for n in sorted(names):
                p = os.path.join(dirpath, n)
                try:
                    if os.path.islink(p) or not os.path.isfile(p):
                        continue
                    size = os.path.getsize(p)
                except OSError:
                    continue
                if 0 < size <= MAX_FILE:
                    by_suffix[suffix(n)].append(p)
    # Round-robin across suffixes: every kind present contributes, the
    # common ones fill the rest.
    queues = [collections.deque(v) for _, v in sorted(by_suffix.items())]
    out: list[str] = []
    while len(out) < N and queues:
        queues = [q for q in queues if q]
        for q in queues:
            if len(out) == N:
                break
            out.append(q.popleft())
    return out


def read_all(paths: list[str]) -> list[bytes]:
    out = []
    for p in paths:
        try:
            with open(p, "rb") as f:
                out.append(f.read())
        except OSError:
            pass
    return out


def main() -> None:
    files = read_all(collect_paths())
    assert len(files) >= N * 0.95, f"only {len(files)} readable files found"
    total = sum(len(f) for f in files)
    ours_types = collections.Counter(py_detect(f)["extension"] or "(unknown)" for f in files)
    print(f"{len(files):,} files, {total / 1e6:.1f} MB; our verdicts: "
          + ", ".join(f"{k} {v}" for k, v in ours_types.most_common(12)))

    def ours(batch):
        def run():
            for f in batch:
                py_detect(f)
        return run

    def pure():
        for f in files:
            try:
                puremagic.from_string(f, mime=True)
            except puremagic.PureError:
                pass

    def ft():
        for f in files:
            filetype.guess(f)

    libmagic = magic.Magic(mime=True)

    def lib(batch):
        def run():
            for f in batch:
                libmagic.from_buffer(f)
        return run

    harness.header(f"py_detect over {len(files):,} real files")
    harness.compare("all files", ours(files), pure, "puremagic", ">= 20x", repeat=3)
    harness.compare("all files", ours(files), ft, "filetype", ">= 20x", repeat=3)
    harness.compare("all files", ours(files), lib(files), "python-magic", ">= 1x", repeat=3)

    by_type: dict[str, list[bytes]] = collections.defaultdict(list)
    for f in files:
        by_type[libmagic.from_buffer(f)].append(f)
    harness.header("per type, the types libmagic reports most often")
    for mime, batch in sorted(by_type.items(), key=lambda kv: -len(kv[1]))[:TOP_TYPES]:
        harness.compare(f"{mime} ({len(batch)} files)", ours(batch), lib(batch), "python-magic", ">= 1x",
                        repeat=3)


if __name__ == "__main__":
    main()
