"""Re-export of `vesk_nlp_core._native.matching`."""

from vesk_nlp_core._native import matching as _native_matching
from vesk_nlp_core._native.matching import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_matching, "__all__", ()))
