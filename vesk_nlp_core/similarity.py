"""Re-export of `vesk_nlp_core._native.similarity`."""

from vesk_nlp_core._native import similarity as _native_similarity
from vesk_nlp_core._native.similarity import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_similarity, "__all__", ()))
