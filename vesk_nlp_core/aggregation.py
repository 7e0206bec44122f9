"""Re-export of `vesk_nlp_core._native.aggregation`."""

from vesk_nlp_core._native import aggregation as _native_aggregation
from vesk_nlp_core._native.aggregation import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_aggregation, "__all__", ()))
