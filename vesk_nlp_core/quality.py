"""Re-export of `vesk_nlp_core._native.quality`."""

from vesk_nlp_core._native import quality as _native_quality
from vesk_nlp_core._native.quality import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_quality, "__all__", ()))
