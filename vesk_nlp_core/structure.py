"""Re-export of `vesk_nlp_core._native.structure`."""

from vesk_nlp_core._native import structure as _native_structure
from vesk_nlp_core._native.structure import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_structure, "__all__", ()))
