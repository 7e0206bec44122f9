"""Pickle states in the compact encoding, written by hand in tests."""


def varint(n):
    """An unsigned LEB128 varint: 7 bits a byte, least significant first."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def varints(data):
    """The successive unsigned LEB128 varints of `data`, read from its start."""
    value, shift = 0, 0
    for b in data:
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            yield value
            value, shift = 0, 0
