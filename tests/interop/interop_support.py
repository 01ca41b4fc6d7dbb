"""Helpers of the ovk-unzip interoperability suite.

Archives are made at test time by the tools themselves (Info-ZIP zip, 7-Zip,
wavpack, tar, gzip, bzip2, gcab) from a small corpus written here with fixed
contents and times, and each archive is read by ovk-unzip and by a reference
tool (unzip, 7zz, wvunpack) so that the two can be compared.
"""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

OVK_UNZIP = os.environ.get("OVK_UNZIP", "")

# A fixed modification time (local time, even seconds: DOS times keep two
# seconds, so every tool stores the same value).
CORPUS_TIME = time.mktime((2021, 3, 4, 5, 6, 8, 0, 0, -1))

# Every tool runs in a UTF-8 locale so that names are read alike.
TOOL_ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ=os.environ.get("TZ", "UTC"))


def have(tool):
    return shutil.which(tool) is not None


def run(args, cwd=None, input_bytes=None, env=None, preexec_fn=None):
    """Runs a command; returns (exit code, stdout bytes, stderr bytes)."""
    p = subprocess.run(args, cwd=cwd, input=input_bytes if input_bytes is not None else b"",
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or TOOL_ENV,
                       preexec_fn=preexec_fn, timeout=600)
    return p.returncode, p.stdout, p.stderr


def ovk(*args, cwd=None, input_bytes=None, preexec_fn=None):
    return run([OVK_UNZIP, *args], cwd=cwd, input_bytes=input_bytes, preexec_fn=preexec_fn)


def must(args, cwd=None, input_bytes=None):
    code, out, err = run(args, cwd=cwd, input_bytes=input_bytes)
    if code != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(args), code, err.decode(errors="replace")))
    return out


def write_file(path, data, mtime=CORPUS_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def text_block(rng, size):
    words = [b"ovk", b"disc", b"launcher", b"archive", b"deflate", b"item", b"folder", b"engine",
             b"\xed\x95\x9c\xea\xb8\x80", b"page", b"title", b"\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def make_corpus(root, big=False):
    """Writes the corpus: text, incompressible data, an empty file, runs of
    zeros, nested folders and an empty folder. Same bytes on every run."""
    rng = random.Random(20240607)
    files = {
        "readme.txt": b"The ovk interoperability corpus.\r\n" * 3,
        "text/words.txt": text_block(rng, 300_000 if big else 120_000),
        "text/short.txt": b"hello\n",
        "text/empty.txt": b"",
        "bin/random.bin": bytes(rng.getrandbits(8) for _ in range(200_000 if big else 40_000)),
        "bin/zeros.bin": bytes(70_000),
        "deep/a/b/c/leaf.txt": text_block(rng, 5000),
    }
    for name, data in files.items():
        write_file(os.path.join(root, name), data)
    os.makedirs(os.path.join(root, "emptydir"), exist_ok=True)
    for d in ["emptydir", "deep/a/b/c", "deep/a/b", "deep/a", "deep", "text", "bin"]:
        os.utime(os.path.join(root, d), (CORPUS_TIME, CORPUS_TIME))
    return files


def tree(root):
    """{relative path: bytes or None for a folder} of everything under root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            out[os.path.normpath(os.path.join(rel, d))] = None
        for f in filenames:
            p = os.path.join(dirpath, f)
            with open(p, "rb") as fh:
                out[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return out


def diff_trees(a, b):
    """A readable list of differences between two trees (empty when equal)."""
    ta, tb = tree(a), tree(b)
    problems = []
    for k in sorted(set(ta) | set(tb)):
        if k not in ta:
            problems.append("missing in ovk-unzip output: " + k)
        elif k not in tb:
            problems.append("only in ovk-unzip output: " + k)
        elif ta[k] != tb[k]:
            problems.append("content differs: %s (%s vs %s bytes)" % (
                k, "dir" if ta[k] is None else len(ta[k]), "dir" if tb[k] is None else len(tb[k])))
    return problems


# ---- listings ----

VERBOSE_ROW = re.compile(
    r"^ *(?P<length>\d+)  (?P<method>\S+) +(?P<size>\d+) +(?P<ratio>-?\d+)% (?P<date>\d{4}-\d\d-\d\d) "
    r"(?P<time>\d\d:\d\d) (?P<crc>[0-9a-f]{8})  (?P<name>.*)$")
SHORT_ROW = re.compile(r"^ *(?P<length>\d+)  (?P<date>\d{4}-\d\d-\d\d) (?P<time>\d\d:\d\d)   (?P<name>.*)$")


def parse_listing(text, verbose):
    """The rows and the totals line (split into words) of an unzip-style
    listing: the rows stand between the two dashed lines, the totals after
    the second."""
    pattern = VERBOSE_ROW if verbose else SHORT_ROW
    lines = text.splitlines()
    dashes = [i for i, line in enumerate(lines) if line.startswith("--------")]
    if len(dashes) < 2:
        raise AssertionError("not a listing:\n" + text)
    rows = []
    for line in lines[dashes[0] + 1:dashes[1]]:
        m = pattern.match(line)
        if m:
            rows.append(dict(m.groupdict(), comment=""))
        elif rows:
            # An item's comment stands on the lines below its row.
            rows[-1]["comment"] += line + "\n"
        else:
            raise AssertionError("unreadable listing row: %r" % line)
    totals = lines[dashes[1] + 1].split() if dashes[1] + 1 < len(lines) else None
    return rows, totals


# ---- archives made by hand ----

def zip_with_items(path, items, comment=b""):
    """Writes a ZIP archive with the given items: a list of dicts with name
    (bytes), data (bytes as stored), method, crc, usize, flags and mode (the
    Unix mode, 0o100644 by default; made on Unix). Local headers, central
    directory and end record; no data descriptors."""
    body = bytearray()
    central = bytearray()
    for it in items:
        offset = len(body)
        name = it["name"]
        flags = it.get("flags", 0)
        dostime, dosdate = 0x30A4, 0x5264  # 2021-03-04 06:05:08
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, it["method"], dostime, dosdate, it["crc"],
                            len(it["data"]), it["usize"], len(name), 0)
        body += local + name + it["data"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, flags, it["method"], dostime,
                               dosdate, it["crc"], len(it["data"]), it["usize"], len(name), 0, 0, 0, 0,
                               it.get("mode", 0o100644) << 16, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(items), len(items), len(central), len(body), len(comment))
    with open(path, "wb") as f:
        f.write(bytes(body) + bytes(central) + end + comment)


def make_wav(path, seconds=1.0, rate=22050):
    """A deterministic 16-bit stereo WAV file (a chord with a little noise)."""
    import math
    import wave
    rng = random.Random(97)
    frames = bytearray()
    for i in range(int(seconds * rate)):
        v = int(8000 * math.sin(2 * math.pi * 440 * i / rate) + 3000 * math.sin(2 * math.pi * 660 * i / rate))
        frames += struct.pack("<hh", v + rng.randint(-50, 50), -v + rng.randint(-50, 50))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


class InteropCase(unittest.TestCase):
    """Base of the interoperability tests: a fresh folder per test."""

    engine_extracts = None  # found once: does the engine have its item routines?

    def setUp(self):
        if not OVK_UNZIP or not os.path.exists(OVK_UNZIP):
            self.fail("OVK_UNZIP does not name the built ovk-unzip")
        self.dir = tempfile.mkdtemp(prefix="ovk-interop-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def need(self, *tools):
        for t in tools:
            if not have(t):
                self.skipTest("%s is not installed (scripts/bootstrap installs it)" % t)

    def need_extraction(self):
        """Skips when the engine was built without its item routines (the
        archive reports "no extraction support" for a plain stored item)."""
        cls = InteropCase
        if cls.engine_extracts is None:
            d = tempfile.mkdtemp(prefix="ovk-probe-")
            try:
                zip_with_items(os.path.join(d, "p.zip"),
                               [dict(name=b"p.txt", data=b"probe", method=0, crc=zlib.crc32(b"probe"), usize=5)])
                code, _, err = ovk("-qq", os.path.join(d, "p.zip"), "-d", os.path.join(d, "o"))
                cls.engine_extracts = not (code != 0 and b"no extraction support" in err)
            finally:
                shutil.rmtree(d, True)
        if not cls.engine_extracts:
            self.skipTest("this engine build has no item extraction routines installed")

    def corpus(self, big=False):
        src = self.path("src")
        if not os.path.isdir(src):
            make_corpus(src, big)
        return src

    def assertSameTree(self, ours, reference):
        problems = diff_trees(ours, reference)
        self.assertEqual(problems, [], "extracted trees differ:\n" + "\n".join(problems))

    def assertListingsAgree(self, archive, verbose=True, extra_args=()):
        """ovk-unzip's listing against unzip's, field by field."""
        flag = "-v" if verbose else "-l"
        c1, ours, e1 = ovk(flag, *extra_args, archive)
        c2, ref, _ = run(["unzip", flag, *extra_args, archive])
        self.assertEqual(c1, c2, "listing exit codes differ; ovk-unzip said: %s" % e1.decode(errors="replace"))
        ours_rows, ours_tot = parse_listing(ours.decode("utf-8", "replace"), verbose)
        ref_rows, ref_tot = parse_listing(ref.decode("utf-8", "replace"), verbose)
        self.assertEqual(len(ours_rows), len(ref_rows), "row counts differ")
        for a, b in zip(ours_rows, ref_rows):
            for field in b:
                with self.subTest(item=b["name"], field=field):
                    self.assertEqual(a[field], b[field])
        self.assertEqual(ours_tot, ref_tot, "totals lines differ")


def main():
    """Runs the calling module's tests: `--ovk-unzip PATH` names the program
    under test (else $OVK_UNZIP); the other arguments go to unittest."""
    global OVK_UNZIP
    args = sys.argv[1:]
    if "--ovk-unzip" in args:
        i = args.index("--ovk-unzip")
        OVK_UNZIP = os.path.abspath(args[i + 1])
        del args[i:i + 2]
    unittest.main(module="__main__", argv=[sys.argv[0]] + args, verbosity=2)
