"""Re-export of `vesk_nlp_core._native.spans`."""

from vesk_nlp_core._native import spans as _native_spans
from vesk_nlp_core._native.spans import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_spans, "__all__", ()))
