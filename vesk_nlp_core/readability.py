"""Re-export of `vesk_nlp_core._native.readability`."""

from vesk_nlp_core._native import readability as _native_readability
from vesk_nlp_core._native.readability import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_readability, "__all__", ()))
