"""Re-export of `vesk_nlp_core._native.algorithms`."""

from vesk_nlp_core._native import algorithms as _native_algorithms
from vesk_nlp_core._native.algorithms import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_algorithms, "__all__", ()))
