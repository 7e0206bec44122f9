"""Re-export of `vesk_nlp_core._native.hashing`."""

from vesk_nlp_core._native import hashing as _native_hashing
from vesk_nlp_core._native.hashing import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_hashing, "__all__", ()))
