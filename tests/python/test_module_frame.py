import importlib
import inspect
import pathlib
import subprocess
import sys
import tomllib

import pytest

import vesk_nlp_core
import vesk_nlp_core._native as native
from surface import CLASSES, DOC_FIRST_LINES, REGISTRY

# The submodules as the extension builds them; the order itself is held by
# test_root_module_attributes against the surface table.
SUBMODULES = native.__all__[1:]

def test_root_module_attributes():
    pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
    with open(pyproject, "rb") as f:
        version = tomllib.load(f)["project"]["version"]
    assert native.__version__ == version
    assert native.__all__ == ["__version__"] + list(REGISTRY)
    assert native.__path__ == []
    assert native.__package__ == "vesk_nlp_core._native"
    assert native.__doc__.startswith("The root Python module `vesk_nlp_core._native`.\n\n")
    assert vesk_nlp_core.__version__ == version
    assert vesk_nlp_core.__all__ == native.__all__


def test_each_submodule_has_its_reexport_file():
    package = pathlib.Path(vesk_nlp_core.__file__).parent
    assert {p.stem for p in package.glob("*.py")} - {"__init__"} == set(SUBMODULES)


@pytest.mark.parametrize("name", SUBMODULES)
def test_submodule_is_registered_under_its_dotted_name(name):
    sub = getattr(native, name)
    assert sub.__name__ == name
    assert sub.__doc__ is None
    assert sys.modules["vesk_nlp_core._native." + name] is sub
    assert importlib.import_module("vesk_nlp_core._native." + name) is sub
    # The thin re-export module exposes the same names.
    reexport = importlib.import_module("vesk_nlp_core." + name)
    assert getattr(vesk_nlp_core, name) is reexport  # bound by the package's import
    assert reexport.__all__ == list(getattr(sub, "__all__", []))
    for member in reexport.__all__:
        assert getattr(reexport, member) is getattr(sub, member)


@pytest.mark.parametrize("name", SUBMODULES)
def test_members_follow_the_registration_order(name):
    sub = getattr(native, name)
    expected = [m for m, _ in REGISTRY[name]]
    present = list(getattr(sub, "__all__", []))
    # __all__ lists every member, in registration order, and nothing else.
    assert present == expected
    public = {k for k in vars(sub) if not k.startswith("__")}
    assert public == set(present)


def _functions():
    for sub, members in REGISTRY.items():
        for member, signature in members:
            if signature is not None:
                yield sub, member, signature


@pytest.mark.parametrize("sub,member,signature", list(_functions()))
def test_function_signature_and_module(sub, member, signature):
    module = getattr(native, sub)
    f = getattr(module, member)
    assert f.__name__ == member
    assert f.__module__ == sub
    assert f.__self__ is module
    assert member + f.__text_signature__ == signature
    inspect.signature(f)  # the interpreter can read the line


@pytest.mark.parametrize("cls_name", sorted(CLASSES))
def test_class_type_object(cls_name):
    sub, _frozen, ctor = CLASSES[cls_name]
    cls = getattr(getattr(native, sub), cls_name)
    assert cls.__module__ == "vesk_nlp_core._native." + sub
    assert cls.__qualname__ == cls.__name__ == cls_name
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    if ctor is None:
        assert cls.__text_signature__ is None
        with pytest.raises(TypeError, match="cannot create"):
            cls()
    else:
        assert cls_name + cls.__text_signature__ == ctor
        inspect.signature(cls)
    assert (cls.__doc__ if cls.__doc__ is None else cls.__doc__.split("\n")[0]) == DOC_FIRST_LINES[cls_name]


def test_every_class_has_its_first_docstring_line():
    assert set(DOC_FIRST_LINES) == set(CLASSES)


def test_import_in_a_fresh_interpreter_starts_no_thread():
    # Persistence settings are read by the calls that use them, never at import.
    code = (
        "import threading, vesk_nlp_core._native as n\n"
        "assert threading.active_count() == 1\n"
        "print(len(n.__all__))\n"
    )
    env = {"VESK_NLP_ZSTD_LEVEL": "garbage", "VESK_NLP_MAX_LOAD_BYTES": "x", "PATH": ""}
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, cwd="/")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "21"


def test_other_interpreters_are_refused_and_the_main_one_keeps_working():
    # Type objects and interned strings are made once per process, for the
    # main interpreter: an isolated sub-interpreter and one that shares the
    # main GIL both get ImportError, whether they try before the main
    # interpreter has imported the module or after; the main one keeps working.
    code = (
        "import _interpreters\n"
        "def try_others():\n"
        "    for config in ('isolated', 'legacy'):\n"
        "        interp = _interpreters.create(config)\n"
        "        try:\n"
        "            err = _interpreters.exec(interp, 'import vesk_nlp_core._native')\n"
        "        finally:\n"
        "            _interpreters.destroy(interp)\n"
        "        print(config, err.type.__name__ if err else None, err.msg if err else '')\n"
        "try_others()\n"
        "import vesk_nlp_core._native as n\n"
        "try_others()\n"
        "print(n.characters.is_letter('a'), n.algorithms.levenshtein('ab', 'b')['distance'])\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd="/")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == 5 and lines[4] == "True 1.0"
    for isolated, legacy in (lines[0:2], lines[2:4]):
        assert isolated.startswith("isolated ImportError ") and "subinterpreters" in isolated
        assert legacy == ("legacy ImportError vesk_nlp_core._native can only be imported in the main interpreter, "
                          "not in a sub-interpreter")
