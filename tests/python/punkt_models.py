"""Punkt model documents for tests: the empty model with some fields replaced,
and what a model holds in a form that compares regardless of order."""
import json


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


def content(p):
    """Everything a model (PunktParameters or its JSON text) holds, in a form
    that compares regardless of order."""
    doc = json.loads(p if isinstance(p, str) else p.to_json())
    doc["collocations"] = sorted(map(tuple, doc["collocations"]))
    doc["sent_starters"] = sorted(doc["sent_starters"])
    return doc
