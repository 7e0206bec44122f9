"""Re-export of `vesk_nlp_core._native.characters`."""

from vesk_nlp_core._native import characters as _native_characters
from vesk_nlp_core._native.characters import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_characters, "__all__", ()))
