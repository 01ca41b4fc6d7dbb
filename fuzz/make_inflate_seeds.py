#!/usr/bin/env python3
"""Writes the seed inputs of the inflate fuzzer into fuzz/corpus/inflate/.

Each input is one mode byte (see fuzz/inflate_fuzzer.cpp) followed by a raw
deflate or deflate64 stream. Run from the repository root:
    python3 fuzz/make_inflate_seeds.py
"""
import os
import zlib


def raw_deflate(data, level, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


class Bits:
    """Deflate bit packing: fields LSB first, Huffman codes MSB first."""

    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]
        return self

    def code(self, value, count):
        self.bits += [(value >> (count - 1 - i)) & 1 for i in range(count)]
        return self

    def bytes(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            out.append(sum(b << k for k, b in enumerate(self.bits[i:i + 8])))
        return bytes(out)


def fixed_literal(b, byte):
    return b.code(0x30 + byte, 8) if byte <= 143 else b.code(0x190 + byte - 144, 9)


text = b"the window of the stream holds the history of the output; " * 3
seeds = {
    "deflate_dynamic": bytes([0]) + raw_deflate(text, 9),
    "deflate_fixed_small_reads": bytes([2]) + raw_deflate(b"abcabcabcabcabc", 6, zlib.Z_FIXED),
    "deflate_stored_test_mode": bytes([8]) + raw_deflate(bytes(range(40)), 0),
    "deflate_partial_size": bytes([16, 0]) + raw_deflate(text, 1),
}
# Deflate64: fixed block, literal 'a', symbol 285 with 16 extra bits (a copy
# of 3 + 300 bytes), distance code 0 (distance 1), end of block.
b = Bits().put(1, 1).put(1, 2)
fixed_literal(b, ord("a"))
b.code(0xC0 + 285 - 280, 8).put(300, 16).code(0, 5).code(0, 7)
seeds["deflate64_long_copy"] = bytes([1]) + b.bytes()

folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "inflate")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    print(name, len(data))
