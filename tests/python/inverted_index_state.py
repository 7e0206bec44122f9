"""InvertedIndex pickle states read back in Python, for comparing indexes by content."""


def parse_state(data):
    """({term: [(doc_id, term_freq)]}, doc_count, {doc_id: length}) of a state;
    the tables come out as dicts, so their stored order does not matter."""
    pos = 0

    def read():
        nonlocal pos
        v, shift = 0, 0
        while True:
            b = data[pos]
            pos += 1
            v |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return v

    postings = {}
    for _ in range(read()):
        n = read()
        term = data[pos:pos + n].decode()
        pos += n
        postings[term] = [(read(), read()) for _ in range(read())]
    doc_count = read()
    lengths = {}
    for _ in range(read()):
        d = read()
        lengths[d] = read()
    assert pos == len(data)
    return postings, doc_count, lengths


def content(index):
    return parse_state(index.__getstate__())
