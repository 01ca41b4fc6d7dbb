#!/usr/bin/env python3
"""Writes the seeds of fuzz/aes_fuzzer.cpp into fuzz/corpus/aes/ (or OUT_DIR):
items of archives that 7zz encrypts with WinZip AES for the password
"SECRET", each strength with the methods inside, small enough to keep.

    fuzz/make_aes_seeds.py [OUT_DIR]

Seed layout: strength, vendor version, method index (into the harness's
table), password length, password, declared size, CRC-32, stored bytes.
"""
import os
import struct
import subprocess
import sys
import tempfile

METHODS = [0, 8, 9, 12, 14, 98, 99, 77]  # the harness's table
PASSWORD = b"SECRET"
here = os.path.dirname(os.path.abspath(__file__))
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "aes")
os.makedirs(out, exist_ok=True)

text = b"".join(b"line %d of the seed, with some repeats repeats repeats\n" % i for i in range(12))
cases = [("AES128", "Copy"), ("AES192", "Deflate"), ("AES256", "Deflate"), ("AES256", "BZip2"),
         ("AES128", "LZMA"), ("AES256", "PPMd")]
with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "t.txt"), "wb") as f:
        f.write(text)
    for strength, method in cases:
        archive = os.path.join(work, strength + method + ".zip")
        subprocess.run(["7zz", "a", "-bd", "-tzip", "-mem=" + strength, "-mm=" + method, "-p" + PASSWORD.decode(),
                        archive, "t.txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        b = open(archive, "rb").read()
        assert b[:4] == b"PK\x03\x04"
        crc, csize, usize, nlen, xlen = struct.unpack("<III HH", b[14:30])
        extra = b[30 + nlen:30 + nlen + xlen]
        at = extra.find(b"\x01\x99\x07\x00")
        version, vendor, aes_strength, inner = struct.unpack("<H2sBH", extra[at + 4:at + 11])
        stored = b[30 + nlen + xlen:30 + nlen + xlen + csize]
        seed = bytes([aes_strength, version, METHODS.index(inner), len(PASSWORD)]) + PASSWORD
        seed += struct.pack("<II", usize, crc) + stored
        with open(os.path.join(out, "%s-%s" % (strength.lower(), method.lower())), "wb") as f:
            f.write(seed)
print(out)
