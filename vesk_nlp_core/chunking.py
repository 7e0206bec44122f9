"""Re-export of `vesk_nlp_core._native.chunking`."""

from vesk_nlp_core._native import chunking as _native_chunking
from vesk_nlp_core._native.chunking import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_chunking, "__all__", ()))
