"""Re-export of `vesk_nlp_core._native.lexicon`."""

from vesk_nlp_core._native import lexicon as _native_lexicon
from vesk_nlp_core._native.lexicon import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_lexicon, "__all__", ()))
