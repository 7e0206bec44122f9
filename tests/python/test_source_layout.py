"""What the compiler cannot see about the includes of src/, read from the sources.

The build itself refuses an include of a core folder that the including folder
does not declare in src/core/CMakeLists.txt (each folder compiles against the
include roots of its own and its declared folders; tests/layers holds the
probes that prove it). Two roads around those roots remain, and a binding's
includes follow a rule of their own, so these are checked here:

- a quoted include is also looked up beside the including file, so every
  include of src/ names its header from the root (core/..., bindings/...);
- a folder's detail/ lies inside its include root, so no file includes the
  detail/ headers of another core folder;
- a binding includes the binding layer, core headers and, inside a
  submodule's own folder, that folder's files.
"""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(ROOT, "src")
CORE = os.path.join(SRC, "core")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def declared_folders():
    text = open(os.path.join(CORE, "CMakeLists.txt"), encoding="utf-8").read()
    return [m.group(1) for m in re.finditer(r"^vesk_core_folder\((\w+)", text, re.M)]


def source_files(top):
    for dirpath, _, names in os.walk(top):
        for n in names:
            if n.endswith((".cpp", ".hpp", ".h")):
                yield os.path.join(dirpath, n)


def includes(path):
    return INCLUDE.findall(open(path, encoding="utf-8").read())


def rel(path):
    return os.path.relpath(path, SRC)


def test_core_holds_only_declared_folders():
    entries = sorted(os.listdir(CORE))
    loose = [e for e in entries if os.path.isfile(os.path.join(CORE, e)) and e != "CMakeLists.txt"]
    assert loose == [], "source files directly in src/core"
    on_disk = sorted(e for e in entries if os.path.isdir(os.path.join(CORE, e)))
    assert on_disk == sorted(declared_folders()), "every folder of src/core is declared once in its CMakeLists.txt"


def test_includes_are_rooted():
    bad = []
    for path in source_files(SRC):
        here = os.path.dirname(path)
        bad += [f"{rel(path)}: {inc}" for inc in includes(path)
                if here != SRC and os.path.exists(os.path.join(here, inc))]
    assert bad == []


def test_no_file_includes_another_folders_details():
    bad = []
    for path in source_files(SRC):
        r = rel(path).split(os.sep)
        own = r[1] if r[0] == "core" else None
        for inc in includes(path):
            parts = inc.split("/")
            if parts[0] == "core" and "detail" in parts[2:-1] and parts[1] != own:
                bad.append(f"{rel(path)}: {inc}")
    assert bad == []


def test_bindings_include_the_binding_layer_and_core_headers():
    bad = []
    binding_root = os.path.join(SRC, "bindings")
    paths = list(source_files(binding_root)) + [os.path.join(SRC, "module.cpp")]
    for path in paths:
        r = rel(path).split(os.sep)
        own = "/".join(r[:2]) + "/" if len(r) > 2 and r[1] != "util" else None
        for inc in includes(path):
            parts = inc.split("/")
            ok = (inc.startswith("bindings/util/")
                  or (own is not None and inc.startswith(own))
                  or (parts[0] == "core" and len(parts) == 3)  # a public header of a core folder
                  or parts[0] not in ("core", "bindings"))      # a library's header
            if not ok:
                bad.append(f"{rel(path)}: {inc}")
    assert bad == []
