"""Every hash table of src/ names its hasher from core/base/hash_tables.hpp.

The compiler holds every table declared as a HashMap or HashSet to the hashers
of that header (the aliases' TableHasher constraint; the probes
hasher_outside_set.cpp and hashers_in_set.cpp show it). This check closes the
road around the aliases: no other file names Abseil's or the standard
library's hash tables or hashes, or includes their headers, so no table can be
declared on a default or hand-written hash.

It reads the declarations, not what is written around them: comments are
removed and the contents of string and character literals blanked before any
name is matched, so a comment naming the keyed hash cannot pass a faulty
declaration, and a comment or string that names a table is no fault.

    python hash_tables.py PATH...          folders are searched for .cpp, .hpp, .h;
                                           exit status 1 when any fault is found
    python hash_tables.py --fixture FILE   a test of the check itself: the faults
                                           found in FILE must be exactly its lines
                                           marked with the comment "expect-fault"
"""

from __future__ import annotations

import os
import re
import sys

# The one file that may name them: the aliases and the hashers.
ALLOWED = os.path.join("core", "base", "hash_tables.hpp")

BANNED_NAMES = re.compile(
    r"\b(?:flat_hash_map|flat_hash_set|node_hash_map|node_hash_set|raw_hash_set|raw_hash_map|hash_default_hash"
    r"|unordered_map|unordered_set|unordered_multimap|unordered_multiset|HashOf)\b"
    r"|\babsl\s*::\s*Hash\b|\bstd\s*::\s*hash\b")
BANNED_HEADERS = re.compile(
    r"^(?:unordered_map|unordered_set|absl/container/(?:flat|node)_hash_(?:map|set)\.h|absl/hash/hash\.h)$")
INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"\n]*)[>\"]", re.M)
MARK = "expect-fault"


def declarations(text: str) -> str:
    """`text` with its comments removed and the contents of its string and
    character literals blanked, line breaks kept; the header names of
    #include lines are kept."""
    out: list[str] = []
    i, n = 0, len(text)
    line_start = 0  # where the current line's code began in `out`
    number = False  # inside a pp-number, where ' separates digits

    def directive() -> bool:
        return re.match(r"[ \t]*#[ \t]*include\b", "".join(out[line_start:])) is not None

    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line_start = len(out)
            number = False
            i += 1
        elif text.startswith("//", i):
            # To the end of the line, continued past a backslash at its end.
            j = i
            while j < n and text[j] != "\n":
                j = j + 2 if text.startswith("\\\n", j) else j + 1
            out.append(" " + "\n" * text.count("\n", i, j))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(" " + "\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or (c == "'" and not number):
            raw = c == '"' and re.search(r"(?:^|[^A-Za-z0-9_])(?:u8|u|U|L)?R$", text[max(0, i - 4):i]) is not None
            if raw:
                m = re.match(r'"([^ ()\\\t\n]{0,16})\(', text[i:])
                end = text.find(")" + (m.group(1) if m else "") + '"', i)
                j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j = min(j + 1, n)
            body = text[i + 1:j - 1]
            kept = body if c == '"' and directive() else re.sub(r"[^\n]", " ", body)
            out.append(c + kept + text[j - 1:j])
            i = j
        else:
            if c.isalnum() or c in "_.":
                if not number and (c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit())):
                    prev = out[-1][-1:] if out else ""
                    number = not (prev.isalnum() or prev == "_")
            else:
                number = False
            out.append(c)
            i += 1
    return "".join(out)


def faults(path: str) -> list[tuple[int, str]]:
    """(line, what) for every name and include of a table or hash outside the aliases."""
    with open(path, encoding="utf-8") as f:
        code = declarations(f.read())
    found = []
    for lineno, line in enumerate(code.split("\n"), 1):
        m = INCLUDE.match(line)
        if m:
            if BANNED_HEADERS.match(m.group(1).strip()):
                found.append((lineno, f"includes {m.group(1).strip()}"))
            continue
        for name in BANNED_NAMES.finditer(line):
            found.append((lineno, "names " + re.sub(r"\s+", "", name.group(0))))
    return found


def sources(paths: list[str]):
    for p in paths:
        if os.path.isdir(p):
            for dirpath, _, names in os.walk(p):
                for name in sorted(names):
                    if name.endswith((".cpp", ".hpp", ".h")):
                        yield os.path.join(dirpath, name)
        else:
            yield p


def check(paths: list[str]) -> int:
    listed, count = [], 0
    for path in sources(paths):
        count += 1
        if os.path.normpath(path).endswith(os.sep + ALLOWED):
            continue
        listed += [f"{path}:{line}: {what}" for line, what in faults(path)]
    if listed:
        print("hash tables or hashes named outside core/base/hash_tables.hpp; declare tables as HashMap or HashSet "
              "with a hasher of that header:\n  " + "\n  ".join(listed))
        return 1
    print(f"{count} files: every hash table names a hasher of core/base/hash_tables.hpp")
    return 0


def check_fixture(path: str) -> int:
    with open(path, encoding="utf-8") as f:
        expected = sorted(i for i, line in enumerate(f.read().split("\n"), 1) if MARK in line)
    got = faults(path)
    lines = sorted({line for line, _ in got})
    for line, what in got:
        print(f"{path}:{line}: {what}")
    if lines != expected:
        print(f"{path}: faults on lines {lines}, marked {expected}")
        return 1
    print(f"{path}: the check finds exactly the {len(expected)} marked fault(s)")
    return 0


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--fixture"] and len(args) == 2:
        sys.exit(check_fixture(args[1]))
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    sys.exit(check(args))
