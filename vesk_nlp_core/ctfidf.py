"""Re-export of `vesk_nlp_core._native.ctfidf`."""

from vesk_nlp_core._native import ctfidf as _native_ctfidf
from vesk_nlp_core._native.ctfidf import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_ctfidf, "__all__", ()))
