"""Re-export of `vesk_nlp_core._native.tokenizer`."""

from vesk_nlp_core._native import tokenizer as _native_tokenizer
from vesk_nlp_core._native.tokenizer import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_tokenizer, "__all__", ()))
