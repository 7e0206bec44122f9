"""The case tables of tests/data, shared with the C++ tests (the head of each
file describes its form)."""

import functools
import os

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
_WIDTH = {"x": 2, "u": 4, "U": 8}


def decode(field):
    """A string field: printable ASCII with \\xHH, \\uHHHH, \\UHHHHHHHH and \\\\; "" is empty."""
    if field == '""':
        return ""
    out, i = [], 0
    while i < len(field):
        c = field[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif field[i + 1:i + 2] == "\\":
            out.append("\\")
            i += 2
        else:
            width = _WIDTH[field[i + 1]]
            out.append(chr(int(field[i + 2:i + 2 + width], 16)))
            i += 2 + width
    return "".join(out)


@functools.lru_cache(maxsize=None)
def sections(name):
    """{section: [fields of each line]} of tests/data/<name>; fields are decoded."""
    tables, current = {}, None
    with open(os.path.join(DATA, name), encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                current = tables.setdefault(line.strip("[]"), [])
            else:
                current.append([decode(x) for x in line.split()])
    return tables


def rows(name, section):
    return sections(name)[section]
