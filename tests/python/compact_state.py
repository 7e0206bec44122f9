"""Pickle states in the compact encoding, written by hand in tests."""


def varint(n):
    """An unsigned LEB128 varint: 7 bits a byte, least significant first."""
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)
