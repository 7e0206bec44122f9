"""Fast native primitives for text and document pipelines.

The work is done by the extension module ``vesk_nlp_core._native``; each of its
20 submodules is re-exported here under the same name (``vesk_nlp_core.matching``
and so on).
"""

from vesk_nlp_core import _native
from vesk_nlp_core._native import __version__

from vesk_nlp_core import (  # noqa: E402
    aggregation, algorithms, characters, ctfidf, chunking, content_type, diff,
    hashing, lexicon, matching, quality, readability, searcher, segmentation,
    similarity, spans, structure, structures, token_properties, tokenizer,
)

__all__ = ["__version__"] + list(_native.__all__[1:])
