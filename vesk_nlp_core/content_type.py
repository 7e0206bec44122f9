"""Re-export of `vesk_nlp_core._native.content_type`."""

from vesk_nlp_core._native import content_type as _native_content_type
from vesk_nlp_core._native.content_type import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_content_type, "__all__", ()))
