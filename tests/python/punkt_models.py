"""Punkt model documents for tests: the empty model with some fields replaced."""


def model(**fields):
    """A model document: the empty model with some fields replaced."""
    doc = {
        "abbrev_types": {},
        "collocations": [],
        "sent_starters": [],
        "ortho_context": {},
        "token_stats": {},
        "total_period_tokens": 0,
        "total_tokens": 0,
    }
    doc.update(fields)
    return doc
