"""Real text for benchmarks, assembled from documents installed by Debian packages.

Sources: licence texts (/usr/share/common-licenses), package changelogs and
copyright files (/usr/share/doc), and the word lists of the wamerican,
wngerman, wfrench and wspanish packages (installed by `scripts/bootstrap --bench`).
"""

from __future__ import annotations

import functools
import glob
import gzip
import os


def _read(path: str) -> str:
    try:
        if path.endswith((".gz", ".dz")):  # dictzip files are gzip members
            with gzip.open(path, "rb") as f:
                data = f.read()
        else:
            with open(path, "rb") as f:
                data = f.read()
    except OSError:
        return ""
    return data.decode("utf-8", errors="ignore")


@functools.lru_cache(maxsize=None)
def documents() -> tuple[str, ...]:
    """Distinct real documents (prose, mostly English, some non-ASCII)."""
    paths = sorted(glob.glob("/usr/share/common-licenses/*"))
    paths += sorted(glob.glob("/usr/share/doc/*/copyright"))
    paths += sorted(glob.glob("/usr/share/doc/*/changelog*.gz"))
    return _texts(paths)


def _texts(paths: list[str]) -> tuple[str, ...]:
    """The non-blank texts of the files among `paths` that exist."""
    return tuple(t for t in (_read(p) for p in paths if os.path.isfile(p)) if t.strip())


@functools.lru_cache(maxsize=None)
def words(languages: tuple[str, ...] = ("american-english", "ngerman", "french", "spanish")) -> tuple[str, ...]:
    """Distinct dictionary words of the installed word lists, in file order."""
    seen = set()
    out = []
    for lang in languages:
        p = f"/usr/share/dict/{lang}"
        for line in _read(p).splitlines():
            w = line.strip()
            if w and w not in seen:
                seen.add(w)
                out.append(w)
    return tuple(out)


def text(size_bytes: int, mixed: bool = True) -> str:
    """About `size_bytes` of UTF-8 text: the documents repeated; with `mixed`, every
    tenth line is replaced by a line of non-English dictionary words so that the
    text is not pure ASCII."""
    docs = documents()
    base = "\n".join(docs)
    if mixed:
        foreign = [w for w in words(("ngerman", "french", "spanish")) if not w.isascii()]
        lines = base.split("\n")
        if foreign:
            k = 0
            for i in range(0, len(lines), 10):
                lines[i] = " ".join(foreign[(k + j) % len(foreign)] for j in range(8))
                k += 8
        base = "\n".join(lines)
    out = []
    total = 0
    while total < size_bytes:
        out.append(base)
        total += len(base.encode("utf-8"))
    joined = "\n".join(out)
    enc = joined.encode("utf-8")[:size_bytes]
    return enc.decode("utf-8", errors="ignore")


def tokens(count: int) -> list[str]:
    """`count` real whitespace-separated tokens from the documents, in order, repeated as needed."""
    toks = " ".join(documents()).split()
    out = []
    while len(out) < count:
        out.extend(toks[: count - len(out)])
    return out


@functools.lru_cache(maxsize=None)
def prose() -> tuple[str, ...]:
    """Running English prose in sentences and paragraphs: the dictionaries of the
    dict-devil and dict-jargon packages (dictzip files, which gzip reads) and the
    licence texts. Installed by `scripts/bootstrap --bench`."""
    paths = ["/usr/share/dictd/devil.dict.dz", "/usr/share/dictd/jargon.dict.dz"]
    paths += sorted(glob.glob("/usr/share/common-licenses/*"))
    return _texts(paths)
