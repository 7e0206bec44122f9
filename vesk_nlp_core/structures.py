"""Re-export of `vesk_nlp_core._native.structures`."""

from vesk_nlp_core._native import structures as _native_structures
from vesk_nlp_core._native.structures import *  # noqa: F401,F403

# A submodule gets its __all__ with its first member.
__all__ = list(getattr(_native_structures, "__all__", ()))


def _unpickle_similarity_matrix(state):
    """Rebuilds a pickled SimilarityMatrix from its state bytes.

    SimilarityMatrix.__reduce__ names this function: pickle records a callable
    by its module and name, and this module is importable where the native
    submodule's own function is not."""
    return _native_structures._similarity_matrix_unpickle(state)
