"""InvertedIndex pickle states read back in Python, for comparing indexes by content."""

from compact_state import StateReader


def parse_state(data):
    """({term: [(doc_id, term_freq)]}, doc_count, {doc_id: length}) of a state;
    the tables come out as dicts, so their stored order does not matter."""
    r = StateReader(data)
    postings = {}
    for _ in range(r.varint()):
        term = r.string()
        postings[term] = [(r.varint(), r.varint()) for _ in range(r.varint())]
    doc_count = r.varint()
    lengths = {}
    for _ in range(r.varint()):
        d = r.varint()
        lengths[d] = r.varint()
    assert r.at_end()
    return postings, doc_count, lengths


def content(index):
    return parse_state(index.__getstate__())
