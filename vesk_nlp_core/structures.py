"""Re-export of `vesk_nlp_core._native.structures`."""

from vesk_nlp_core._native import structures as _native_structures
from vesk_nlp_core._native.structures import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_structures, "__all__", ()))
