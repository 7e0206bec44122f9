"""Pickle states in the compact encoding, written by hand in tests."""


def varint(n):
    """An unsigned LEB128 varint: 7 bits a byte, least significant first."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


class StateReader:
    """Reads a state back field by field: varints and strings, from the start."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def varint(self):
        v, shift = 0, 0
        while True:
            b = self.data[self.pos]
            self.pos += 1
            v |= (b & 0x7F) << shift
            shift += 7
            if b < 0x80:
                return v

    def string(self):
        n = self.varint()
        self.pos += n
        return self.data[self.pos - n:self.pos].decode()

    def at_end(self):
        return self.pos == len(self.data)


def varints(data):
    """The successive unsigned varints of `data`, read from its start."""
    reader = StateReader(data)
    while not reader.at_end():
        yield reader.varint()
