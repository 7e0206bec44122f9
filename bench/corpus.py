"""Real text for benchmarks, assembled from documents installed by Debian packages.

Sources: licence texts (/usr/share/common-licenses), package changelogs and
copyright files (/usr/share/doc), the word lists of the wamerican, wngerman,
wfrench and wspanish packages, and public-domain English prose (the Jargon
File, the Devil's Dictionary, the World English Bible, Jane Austen's novels),
all installed by `scripts/bootstrap --bench`.
"""

from __future__ import annotations

import functools
import glob
import gzip
import os
import re
import struct
import zlib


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


# ---------------------------------------------------------------- sentence-model training prose
#
# Public-domain English prose from Debian packages, the training corpus of the
# default sentence model (tools/gen_punkt_default_model.py) and of the peer in
# bench/bench_punkt_training.py. Installed by `scripts/bootstrap --bench`.
# Each reader gives "" when its package is missing.

_SWORD_WEB = "/usr/share/sword/modules/texts/ztext/engWEB2015eb/"
_AUSTEN_RDB = "/usr/lib/R/site-library/janeaustenr/data/Rdata.rdb"


def _jargon_file() -> str:
    """The Jargon File 4.4.7 (package jargon-text): public domain. Its cross
    references are marked {like this}; the braces are dropped."""
    return _read("/usr/share/doc/jargon-text/jargon.txt.gz").replace("{", "").replace("}", "")


def _devils_dictionary() -> str:
    """The Devil's Dictionary (package dict-devil, a dictzip file): public domain."""
    return _read("/usr/share/dictd/devil.dict.dz")


def _world_english_bible() -> str:
    """The World English Bible (package sword-text-web): public domain. The module
    stores each book as a zlib block (.bzz, located by .bzs: offset, size and
    inflated size, u32 each) and each verse as (block, offset, size) in .bzv
    (u32, u32, u16); verses are OSIS markup, of which the text is kept without
    notes and titles, one paragraph per chapter or paragraph mark."""
    drop = re.compile(r"<note\b.*?</note>|<title\b.*?</title>", re.S)
    # Word-level markup sits inside the text's own spacing; every other tag
    # (milestones, line groups, divisions) separates what is around it.
    inline = re.compile(r"</?(?:w|q|transChange|hi|seg|divineName|foreign|rdg|catchWord)\b[^>]*>")
    tag = re.compile(r"<[^>]*>")
    starts_paragraph = re.compile(r"<chapter\b[^>]*\bsID=|<div\b[^>]*\bsID=[^>]*type=\"x-p\"")
    paragraphs: list[list[str]] = [[]]
    for part in ("ot", "nt"):
        try:
            with open(_SWORD_WEB + part + ".bzs", "rb") as f:
                bzs = f.read()
            with open(_SWORD_WEB + part + ".bzz", "rb") as f:
                bzz = f.read()
            with open(_SWORD_WEB + part + ".bzv", "rb") as f:
                bzv = f.read()
        except OSError:
            return ""
        blocks: dict[int, bytes] = {}
        for i in range(0, len(bzv) - 9, 10):
            block, offset, size = struct.unpack("<IIH", bzv[i:i + 10])
            if size == 0:
                continue
            if block not in blocks:
                start, length, _ = struct.unpack("<III", bzs[block * 12:block * 12 + 12])
                blocks[block] = zlib.decompress(bzz[start:start + length])
            verse = blocks[block][offset:offset + size].decode("utf-8", errors="ignore")
            if starts_paragraph.search(verse):
                paragraphs.append([])
            words = tag.sub(" ", inline.sub("", drop.sub(" ", verse))).split()
            if words:
                paragraphs[-1].append(" ".join(words))
    return "\n\n".join(" ".join(p) for p in paragraphs if p)


def _jane_austen() -> tuple[str, ...]:
    """Jane Austen's six novels (package r-cran-janeaustenr): public domain
    texts in R's lazy-load database, one zlib stream per novel after a 4-byte
    length, each a serialized character vector of the novel's lines."""
    try:
        with open(_AUSTEN_RDB, "rb") as f:
            rdb = f.read()
    except OSError:
        return ()
    novels = []
    pos = 0
    while pos + 4 < len(rdb):
        inflater = zlib.decompressobj()
        data = inflater.decompress(rdb[pos + 4:])
        pos = len(rdb) - len(inflater.unused_data)
        # Serialization header: "X\n", format version, two R versions and,
        # from format 3 on, the native encoding's name.
        p = 2
        version = struct.unpack(">i", data[p:p + 4])[0]
        p += 12
        if version >= 3:
            p += 4 + struct.unpack(">i", data[p:p + 4])[0]
        if struct.unpack(">i", data[p:p + 4])[0] & 0xFF != 16:  # a character vector
            continue
        count = struct.unpack(">i", data[p + 4:p + 8])[0]
        p += 8
        lines = []
        for _ in range(count):
            length = struct.unpack(">i", data[p + 4:p + 8])[0]
            p += 8
            if length > 0:
                lines.append(data[p:p + length].decode("utf-8", errors="ignore"))
                p += length
            else:
                lines.append("")
        novels.append("\n".join(lines))
    return tuple(novels)


@functools.lru_cache(maxsize=None)
def sentence_training_texts() -> tuple[str, ...]:
    """The training corpus of the default sentence model, in a fixed order."""
    texts = (_jargon_file(), _devils_dictionary(), _world_english_bible()) + _jane_austen()
    return tuple(t for t in texts if t.strip())
