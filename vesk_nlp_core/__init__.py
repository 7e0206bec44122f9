"""Fast native primitives for text and document pipelines.

The work is done by the extension module ``vesk_nlp_core._native``; each of its
20 submodules is re-exported here under the same name (``vesk_nlp_core.matching``
and so on).
"""

from importlib import import_module as _import_module

from vesk_nlp_core import _native
from vesk_nlp_core._native import __version__

# The submodules are named once, by the extension (its __all__, after
# __version__, in build order); each has its re-export module beside this file.
# Importing one binds it here as an attribute of the package.
for _name in _native.__all__[1:]:
    _import_module(f"{__name__}.{_name}")
del _name, _import_module

__all__ = ["__version__"] + list(_native.__all__[1:])
