"""The direction of dependencies in src/, read from the sources themselves.

src/core/CMakeLists.txt declares every core folder with the folders it may use
(only folders declared above it). Every #include of src/ is held to those lists:
a core file includes its own folder and the public header (core/<f>/<f>.hpp) of
a folder it names; a binding includes the binding layer, the public headers of
core folders and, inside a submodule's own folder, that folder's files.
"""
import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(ROOT, "src")
CORE = os.path.join(SRC, "core")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def declared_folders():
    text = open(os.path.join(CORE, "CMakeLists.txt"), encoding="utf-8").read()
    folders = {}
    for m in re.finditer(r"^vesk_core_folder\(([^)]*)\)", text, re.M):
        words = m.group(1).split()
        name, uses, mode = words[0], [], None
        for w in words[1:]:
            if w in ("USES", "LIBS"):
                mode = w
            elif mode == "USES":
                uses.append(w)
        folders[name] = uses
    return folders


def source_files(top):
    for dirpath, _, names in os.walk(top):
        for n in names:
            if n.endswith((".cpp", ".hpp", ".h")):
                yield os.path.join(dirpath, n)


def includes(path):
    """The project's own includes of a file (libraries' headers are not ours to check)."""
    found = INCLUDE.findall(open(path, encoding="utf-8").read())
    return [i for i in found if i.split("/")[0] in ("core", "bindings") or os.path.exists(os.path.join(SRC, i))]


def rel(path):
    return os.path.relpath(path, SRC)


def allowed_core_include(inc, own=None, uses=()):
    parts = inc.split("/")
    if parts[0] != "core" or len(parts) < 3:
        return False
    folder = parts[1]
    if folder == own:
        return True
    return folder in uses and inc == f"core/{folder}/{folder}.hpp"


def test_core_holds_only_declared_folders():
    folders = declared_folders()
    entries = sorted(os.listdir(CORE))
    loose = [e for e in entries if os.path.isfile(os.path.join(CORE, e)) and e != "CMakeLists.txt"]
    assert loose == [], "source files directly in src/core"
    on_disk = {e for e in entries if os.path.isdir(os.path.join(CORE, e))}
    assert on_disk == set(folders), "every folder of src/core is declared once in its CMakeLists.txt"
    for name in folders:
        assert os.path.isfile(os.path.join(CORE, name, name + ".hpp")), f"{name} has no public header"


def test_folders_use_only_folders_declared_before_them():
    order = list(declared_folders().items())
    for i, (name, uses) in enumerate(order):
        earlier = {n for n, _ in order[:i]}
        assert set(uses) <= earlier, f"{name} uses {set(uses) - earlier}, not declared before it"


def test_core_includes_follow_the_declared_direction():
    folders = declared_folders()
    bad = []
    for name, uses in folders.items():
        for path in source_files(os.path.join(CORE, name)):
            for inc in includes(path):
                if not allowed_core_include(inc, name, uses):
                    bad.append(f"{rel(path)}: {inc}")
    assert bad == []


def test_bindings_include_the_binding_layer_and_public_core_headers():
    folders = declared_folders()
    bad = []
    binding_root = os.path.join(SRC, "bindings")
    paths = list(source_files(binding_root)) + [os.path.join(SRC, "module.cpp")]
    for path in paths:
        r = rel(path).split(os.sep)
        own = "/".join(r[:2]) + "/" if len(r) > 2 and r[1] != "util" else None
        for inc in includes(path):
            ok = (inc.startswith("bindings/util/")
                  or (own is not None and inc.startswith(own))
                  or allowed_core_include(inc, None, folders))
            if not ok:
                bad.append(f"{rel(path)}: {inc}")
    assert bad == []


@pytest.mark.parametrize("inc, own, uses, ok", [
    ("core/text/text.hpp", "regex", ["text"], True),
    ("core/text/detail/x.hpp", "regex", ["text"], False),   # another folder's internals
    ("core/regex/regex.hpp", "text", ["base"], False),      # upward
    ("core/text/whatever.hpp", "text", [], True),           # own folder
])
def test_include_rule(inc, own, uses, ok):
    assert allowed_core_include(inc, own, uses) is ok
