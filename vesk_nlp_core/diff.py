"""Re-export of `vesk_nlp_core._native.diff`."""

from vesk_nlp_core._native import diff as _native_diff
from vesk_nlp_core._native.diff import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_diff, "__all__", ()))
