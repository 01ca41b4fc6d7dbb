#!/usr/bin/env python3
"""Writes the seeds of fuzz/lzma_fuzzer.cpp and fuzz/ppmd_fuzzer.cpp into
fuzz/corpus/lzma/ and fuzz/corpus/ppmd/ (or OUT_DIR/lzma, OUT_DIR/ppmd):
the data of items that 7zz packs with LZMA and PPMd, small enough to keep.

    fuzz/make_method_seeds.py [OUT_DIR]

Seed layout (fuzz/item_method_fuzz.h): the declared size (3 bytes,
little-endian), the size of each read (0: all at once), the item's data.
"""
import os
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")

text = b"".join(b"line %d of the seed, with some repeats repeats repeats\n" % i for i in range(40))
binary = bytes((i * 7 + (i >> 5)) & 0xFF for i in range(3000))
# name, 7zz method, file, read size
cases = [
    ("lzma", "text", "LZMA", text, 0),
    ("lzma", "text-trickle-3", "LZMA", text, 3),
    ("lzma", "binary-small-dictionary", "LZMA:d=4k", binary * 3, 7),
    ("ppmd", "text", "PPMd", text, 0),
    ("ppmd", "text-order-2-trickle-5", "PPMd:o=2:mem=1m", text, 5),
    ("ppmd", "binary-order-16", "PPMd:o=16:mem=2m", binary, 0),
]


def first_item_data(archive):
    """The data of the archive's first item, found through its local header."""
    with open(archive, "rb") as f:
        z = f.read()
    assert z[:4] == b"PK\x03\x04"
    compressed, = struct.unpack_from("<I", z, 18)
    name_len, extra_len = struct.unpack_from("<HH", z, 26)
    start = 30 + name_len + extra_len
    return z[start:start + compressed]


with tempfile.TemporaryDirectory() as work:
    for folder, name, method, data, chunk in cases:
        with open(os.path.join(work, "in"), "wb") as f:
            f.write(data)
        archive = os.path.join(work, name + ".zip")
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mm=" + method, archive, os.path.join(work, "in")],
                       check=True, stdout=subprocess.DEVNULL)
        item = first_item_data(archive)
        os.remove(archive)
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        with open(os.path.join(out, folder, name), "wb") as f:
            f.write(struct.pack("<I", len(data))[:3] + bytes([chunk]) + item)
