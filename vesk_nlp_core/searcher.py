"""Re-export of `vesk_nlp_core._native.searcher`."""

from vesk_nlp_core._native import searcher as _native_searcher
from vesk_nlp_core._native.searcher import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_searcher, "__all__", ()))
