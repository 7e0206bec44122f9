"""Re-export of `vesk_nlp_core._native.segmentation`."""

from vesk_nlp_core._native import segmentation as _native_segmentation
from vesk_nlp_core._native.segmentation import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_segmentation, "__all__", ()))
