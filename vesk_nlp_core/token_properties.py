"""Re-export of `vesk_nlp_core._native.token_properties`."""

from vesk_nlp_core._native import token_properties as _native_token_properties
from vesk_nlp_core._native.token_properties import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_token_properties, "__all__", ()))
