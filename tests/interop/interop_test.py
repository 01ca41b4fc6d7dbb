"""Interoperability of ovk-unzip with the tools that make and read ZIP archives.

Run by ctest with the path of the built ovk-unzip:
    python3 interop_test.py --ovk-unzip build/cli/ovk-unzip [unittest args]

Every archive is made here by zip, 7zz, wavpack, tar, gzip, bzip2 or gcab;
ovk-unzip's extraction is compared byte for byte with unzip's or 7zz's,
listings field by field with unzip's, exit codes with unzip's.
"""

import json
import os
import shutil
import signal
import struct
import subprocess
import time
import zlib

import interop_support as S
from interop_support import InteropCase, must, ovk, run

# (label, tool, command run inside the corpus folder; ARCHIVE is replaced,
#  reference reader: "unzip" or "7zz")
MAKERS = [
    ("zip stored", "zip", ["zip", "-q", "-r", "-X", "-0", "ARCHIVE", "."], "unzip"),
    ("zip deflate", "zip", ["zip", "-q", "-r", "-X", "-6", "ARCHIVE", "."], "unzip"),
    ("zip deflate fast", "zip", ["zip", "-q", "-r", "-X", "-1", "ARCHIVE", "."], "unzip"),
    ("zip deflate max", "zip", ["zip", "-q", "-r", "-X", "-9", "ARCHIVE", "."], "unzip"),
    ("zip bzip2", "zip", ["zip", "-q", "-r", "-X", "-Z", "bzip2", "ARCHIVE", "."], "unzip"),
    ("7zz stored", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=Copy", "ARCHIVE", "."], "unzip"),
    ("7zz deflate", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=Deflate", "ARCHIVE", "."], "unzip"),
    ("7zz deflate64", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=Deflate64", "ARCHIVE", "."], "unzip"),
    ("7zz bzip2", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=BZip2", "ARCHIVE", "."], "unzip"),
    ("7zz lzma", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=LZMA", "ARCHIVE", "."], "7zz"),
    ("7zz ppmd", "7zz", ["7zz", "a", "-bd", "-tzip", "-mm=PPMd", "ARCHIVE", "."], "7zz"),
]


def reference_extract(reader, archive, out, password=None):
    os.makedirs(out, exist_ok=True)
    if reader == "unzip":
        args = ["unzip", "-q", "-o"] + (["-P", password] if password else []) + [archive, "-d", out]
    else:
        args = ["7zz", "x", "-bd", "-y", "-o" + out] + (["-p" + password] if password else []) + [archive]
    return run(args)


class MethodsTest(InteropCase):
    """Every method the tools write, extracted, listed, tested and piped."""

    def test_every_method_extracts_like_the_reference(self):
        self.need_extraction()
        src = self.corpus()
        for label, tool, cmd, reader in MAKERS:
            with self.subTest(archive=label):
                if not S.have(tool) or not S.have(reader):
                    self.skipTest("%s or %s missing" % (tool, reader))
                archive = self.path(label.replace(" ", "_") + ".zip")
                must([archive if a == "ARCHIVE" else a for a in cmd], cwd=src)
                ours, ref = self.path(label + "-ovk"), self.path(label + "-ref")
                code, _, err = ovk("-q", archive, "-d", ours)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                rcode, _, rerr = reference_extract(reader, archive, ref)
                self.assertEqual(rcode, 0, rerr.decode(errors="replace"))
                self.assertSameTree(ours, ref)
                # The test mode decodes everything and agrees with unzip's.
                code, out, err = ovk("-t", archive)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                self.assertIn(b"No errors detected", out)
                # -p writes the same bytes as unzip -p (or 7zz -so).
                code, piped, err = ovk("-p", archive, "text/words.txt")
                self.assertEqual(code, 0, err.decode(errors="replace"))
                with open(os.path.join(src, "text/words.txt"), "rb") as f:
                    self.assertEqual(piped, f.read())

    def test_every_method_lists_like_unzip(self):
        self.need("unzip")
        src = self.corpus()
        for label, tool, cmd, _ in MAKERS:
            with self.subTest(archive=label):
                if not S.have(tool):
                    self.skipTest(tool + " missing")
                archive = self.path(label.replace(" ", "_") + ".zip")
                must([archive if a == "ARCHIVE" else a for a in cmd], cwd=src)
                self.assertListingsAgree(archive, verbose=True)
                self.assertListingsAgree(archive, verbose=False)


class FeaturesTest(InteropCase):
    """Encryption, split sets, zip64, comments, names, descriptors, stubs,
    WavPack, masks."""

    def zip_corpus(self, name, *options):
        src = self.corpus()
        archive = self.path(name)
        must(["zip", "-q", "-r", "-X", *options, archive, "."], cwd=src)
        return archive

    def test_zipcrypto_from_zip_with_password(self):
        self.need("zip", "unzip")
        self.need_extraction()
        archive = self.zip_corpus("crypt.zip", "-P", "s3cret pw")
        self.assertListingsAgree(archive)
        code, _, err = ovk("-q", "-P", "s3cret pw", archive, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        reference_extract("unzip", archive, self.path("ref"), "s3cret pw")
        self.assertSameTree(self.path("ours"), self.path("ref"))

    def test_zipcrypto_from_7zz_with_password(self):
        self.need("7zz")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("crypt7.zip")
        must(["7zz", "a", "-bd", "-tzip", "-pletmein", "-mem=ZipCrypto", archive, "."], cwd=src)
        code, _, err = ovk("-q", "-P", "letmein", archive, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        reference_extract("7zz", archive, self.path("ref"), "letmein")
        self.assertSameTree(self.path("ours"), self.path("ref"))

    def test_winzip_aes_from_7zz_and_bsdtar(self):
        self.need("7zz")
        self.need_extraction()
        src = self.corpus()
        makers = [
            ("AES-128 (stored)", ["7zz", "a", "-bd", "-tzip", "-mem=AES128", "-mm=Copy", "-pSECRET"]),
            ("AES-192 (bzip2)", ["7zz", "a", "-bd", "-tzip", "-mem=AES192", "-mm=BZip2", "-pSECRET"]),
            ("AES-256 (deflate)", ["7zz", "a", "-bd", "-tzip", "-mem=AES256", "-mm=Deflate", "-pSECRET"]),
            ("AES-256 (lzma)", ["7zz", "a", "-bd", "-tzip", "-mem=AES256", "-mm=LZMA", "-pSECRET"]),
        ]
        if S.have("bsdtar"):
            makers.append(("AES-256 (deflate)", ["bsdtar", "-c", "--format", "zip", "--options",
                                                 "zip:encryption=aes256", "--passphrase", "SECRET", "-f"]))
        for i, (method, cmd) in enumerate(makers):
            with self.subTest(maker=" ".join(cmd)):
                archive = self.path("aes%d.zip" % i)
                must(cmd + [archive, "."] if cmd[0] == "7zz" else cmd + [archive] + sorted(os.listdir(src)), cwd=src)
                ours, ref = self.path("aes%d-ovk" % i), self.path("aes%d-ref" % i)
                code, _, err = ovk("-q", "-P", "SECRET", archive, "-d", ours)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                rcode, _, rerr = reference_extract("7zz", archive, ref, "SECRET")
                self.assertEqual(rcode, 0, rerr.decode(errors="replace"))
                self.assertSameTree(ours, ref)
                code, out, err = ovk("-t", "-P", "SECRET", archive)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                self.assertIn(b"No errors detected", out)
                code, piped, _ = ovk("-p", "-P", "SECRET", archive, "text/words.txt")
                self.assertEqual(code, 0)
                self.assertEqual(piped, S.read_bytes(os.path.join(src, "text/words.txt")))
                # The method and the strength are named in both listings.
                code, out, _ = ovk("-v", archive)
                self.assertEqual(code, 0)
                self.assertIn(method.encode(), out)
                code, out, _ = ovk("-v", "--json", archive)
                doc = json.loads(out)
                names = {i["name"]: i for i in doc["items"]}
                self.assertEqual(names["text/words.txt"]["method_name"], method)
                self.assertEqual(names["text/words.txt"]["method"], 99)
                self.assertTrue(names["text/words.txt"]["encrypted"])
        # A wrong password: every file fails with the password error and
        # nothing of them is written (the folders are made: exit 1, and 82
        # with files alone); a damaged byte in an item's data: that item
        # fails as damaged (2), the others are fine.
        archive = self.path("aes2.zip")
        code, _, err = ovk("-q", "-P", "secret", archive, "-d", self.path("wrong"))
        self.assertEqual(code, 1, err)
        self.assertIn(b"text/words.txt: Cannot extract file - invalid password", err)
        self.assertEqual([f for _, _, fs in os.walk(self.path("wrong")) for f in fs], [])
        code, _, err = ovk("-q", "-P", "secret", archive, "text/*", "readme.txt", "-d", self.path("wrong2"))
        self.assertEqual(code, 82, err)
        with open(archive, "rb") as f:
            b = bytearray(f.read())
        name = b"text/words.txt"
        at = b.find(b"PK\x03\x04" + b"", 0)
        while at >= 0 and b[at + 30:at + 30 + len(name)] != name:
            at = b.find(b"PK\x03\x04", at + 4)
        self.assertGreaterEqual(at, 0)
        nlen, xlen = struct.unpack("<HH", b[at + 26:at + 30])
        csize, = struct.unpack("<I", b[at + 18:at + 22])
        b[at + 30 + nlen + xlen + csize // 2] ^= 0x01
        with open(archive, "wb") as f:
            f.write(b)
        code, _, err = ovk("-q", "-P", "SECRET", archive, "-d", self.path("bad"))
        self.assertEqual(code, 2, err)
        self.assertIn(b"text/words.txt: AES authentication code mismatch", err)
        self.assertFalse(os.path.exists(self.path("bad", "text", "words.txt")))
        self.assertTrue(os.path.exists(self.path("bad", "readme.txt")))

    def test_wrong_password_exit_codes_match_unzip(self):
        self.need("zip", "unzip")
        self.need_extraction()
        src = self.corpus()
        only = self.path("only.zip")
        must(["zip", "-q", "-X", "-P", "right", only, "text/short.txt", "readme.txt"], cwd=src)
        mixed = self.path("mixed.zip")
        shutil.copy(only, mixed)
        must(["zip", "-q", "-X", mixed, "bin/zeros.bin"], cwd=src)
        # Traditional encryption checks a password against one byte, so one
        # wrong password in 256 passes the check and decodes garbage (a
        # damaged item, not a password failure). Take a wrong password that
        # fails the check of both items, as unzip's test tells.
        wrong = next((w for w in ("wrong%d" % i for i in range(50))
                      if run(["unzip", "-qq", "-t", "-P", w, only])[0] == 82), None)
        self.assertIsNotNone(wrong, "no wrong password fails the check")
        for archive, expected in [(only, 82), (mixed, 1)]:
            with self.subTest(archive=os.path.basename(archive)):
                out = self.path("o-" + os.path.basename(archive))
                code, _, err = ovk("-q", "-P", wrong, archive, "-d", out)
                rcode, _, _ = run(["unzip", "-q", "-P", wrong, archive, "-d", self.path("r")])
                self.assertEqual(code, rcode)
                self.assertEqual(code, expected)
                # One line per failed item, naming it.
                lines = [l for l in err.decode().splitlines() if "readme.txt" in l or "short.txt" in l]
                self.assertEqual(len(lines), 2, err.decode())
                # Nothing of the encrypted items was left behind.
                self.assertFalse(os.path.exists(os.path.join(out, "readme.txt")))
                self.assertFalse(os.path.exists(os.path.join(out, "text", "short.txt")))
        self.assertTrue(os.path.exists(self.path("o-mixed.zip", "bin", "zeros.bin")))

    def test_no_password_without_terminal_fails_items_and_goes_on(self):
        self.need("zip")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("np.zip")
        must(["zip", "-q", "-X", "-P", "right", archive, "readme.txt"], cwd=src)
        must(["zip", "-q", "-X", archive, "text/short.txt"], cwd=src)
        code, _, err = ovk("-q", archive, "-d", self.path("o"))
        self.assertEqual(code, 1, err.decode())
        self.assertIn(b"readme.txt", err)
        self.assertFalse(os.path.exists(self.path("o", "readme.txt")))
        self.assertTrue(os.path.exists(self.path("o", "text", "short.txt")))

    def test_split_set_extracts_like_7zz(self):
        self.need("zip", "7zz")
        self.need_extraction()
        src = self.corpus(big=True)
        archive = self.path("split.zip")
        must(["zip", "-q", "-r", "-X", "-s", "64k", archive, "."], cwd=src)
        self.assertTrue(os.path.exists(self.path("split.z01")), "zip made no split set")
        code, _, err = ovk("-q", archive, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        # unzip cannot read a split set (and Debian's refuses the joined copy
        # of this one as "overlapped components"); 7zz reads the set itself.
        rcode, _, rerr = reference_extract("7zz", archive, self.path("ref"))
        self.assertEqual(rcode, 0, rerr.decode(errors="replace"))
        self.assertSameTree(self.path("ours"), self.path("ref"))
        self.assertSameTree(self.path("ours"), src)

    def test_split_set_lists_like_the_joined_archive(self):
        self.need("zip", "unzip")
        src = self.corpus(big=True)
        archive = self.path("split.zip")
        must(["zip", "-q", "-r", "-X", "-s", "64k", archive, "."], cwd=src)
        joined = self.path("joined.zip")
        must(["zip", "-q", "-s", "0", archive, "--out", joined])
        _, ours, _ = ovk("-v", archive)
        _, ref, _ = run(["unzip", "-v", joined])
        self.assertEqual(S.parse_listing(ours.decode(), True), S.parse_listing(ref.decode(), True))

    def test_zip64_records(self):
        self.need("zip", "unzip")
        archive = self.zip_corpus("z64.zip", "-fz")
        _, info, _ = run(["unzip", "-Z", "-v", archive])
        self.assertIn(b"4.5", info, "zip did not write zip64 records")
        self.assertListingsAgree(archive)
        self.need_extraction()
        code, _, err = ovk("-q", archive, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        reference_extract("unzip", archive, self.path("ref"))
        self.assertSameTree(self.path("ours"), self.path("ref"))

    def test_comments_are_shown_like_unzip(self):
        self.need("zip", "unzip")
        src = self.corpus()
        archive = self.path("comment.zip")
        must(["zip", "-q", "-X", "-z", archive, "readme.txt"], cwd=src,
             input_bytes=b"Disc 1 of the title.\nSecond line.\n.\n")
        must(["zip", "-q", "-c", archive, "readme.txt"], cwd=src, input_bytes=b"the readme\n")
        for flag in ("-l", "-v"):
            _, ours, _ = ovk(flag, archive)
            _, ref, _ = run(["unzip", flag, archive])
            head = lambda t: t.decode().split("Length")[0]
            self.assertEqual(head(ours), head(ref))
        self.assertListingsAgree(archive)
        _, doc, _ = ovk("-l", "--json", archive)
        listing = json.loads(doc)
        # zip stores the comment's line ends as CR LF; JSON keeps the text as stored.
        self.assertEqual(listing["comment"].replace("\r\n", "\n"), "Disc 1 of the title.\nSecond line.")
        self.assertEqual(listing["items"][0]["comment"], "the readme")

    def test_unicode_names_from_zip_and_7zz(self):
        self.need_extraction()
        src = self.path("uni")
        names = ["한글 문서.txt", "Ölfässer/naïve.txt", "日本語/ファイル.txt", "emoji 🎉.bin"]
        for i, n in enumerate(names):
            S.write_file(os.path.join(src, n), ("item %d %s\n" % (i, n)).encode() * 50)
        cases = []
        if S.have("zip") and S.have("unzip"):
            a = self.path("uni-zip.zip")
            must(["zip", "-q", "-r", "-X", a, "."], cwd=src)
            cases.append((a, "unzip"))
        if S.have("7zz"):
            a = self.path("uni-7z.zip")
            must(["7zz", "a", "-bd", "-tzip", "-mcu=on", a, "."], cwd=src)
            cases.append((a, "7zz"))
        if not cases:
            self.skipTest("neither zip nor 7zz installed")
        for archive, reader in cases:
            with self.subTest(archive=os.path.basename(archive)):
                ours, ref = archive + "-ovk", archive + "-ref"
                code, _, err = ovk("-q", archive, "-d", ours)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                reference_extract(reader, archive, ref)
                self.assertSameTree(ours, ref)
                if reader == "unzip":
                    self.assertListingsAgree(archive)

    def test_oem_names_follow_the_O_code_page(self):
        self.need_extraction()
        raw = "Ölfässer.txt".encode("cp437")
        archive = self.path("oem.zip")
        S.zip_with_items(archive, [dict(name=raw, data=b"oel", method=0, crc=zlib.crc32(b"oel"), usize=3)])
        # Made on DOS: version made by 0x0014.
        data = bytearray(S.read_bytes(archive))
        cd = data.find(b"PK\x01\x02")
        data[cd + 4:cd + 6] = b"\x14\x00"
        S.write_file(archive, bytes(data))
        for charset, expected in [("cp437", "Ölfässer.txt"), ("cp850", "Ölfässer.txt"),
                                  ("cp866", raw.decode("cp866"))]:
            with self.subTest(charset=charset):
                out = self.path("o-" + charset)
                code, _, err = ovk("-q", "-O", charset, archive, "-d", out)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                self.assertEqual(os.listdir(out), [expected])
        code, _, err = ovk("-O", "no-such-charset", archive)
        self.assertEqual(code, 10)

    def test_data_descriptor_items_and_strict_test(self):
        self.need("zip")
        self.need_extraction()
        archive = self.path("stream.zip")
        payload = b"streamed through a pipe\n" * 2000
        # Written to a pipe, zip cannot go back to the local header: sizes and
        # CRC follow the data in a descriptor.
        S.write_file(archive, must(["zip", "-q", "-", "-"], input_bytes=payload))
        code, out, err = ovk("-p", archive, "-")
        self.assertEqual((code, out), (0, payload), err.decode(errors="replace"))
        code, _, err = ovk("-t", archive)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        # --strict compares the local header, which a streamed item leaves
        # without sizes: documented to fail.
        code, _, err = ovk("-t", "--strict", archive)
        self.assertEqual(code, 2)
        self.assertEqual(len(err.decode().strip().splitlines()), 2, err.decode())  # the item, the summary

    def test_self_extracting_archive(self):
        self.need("zip", "unzip")
        self.need_extraction()
        inner = self.zip_corpus("inner.zip")
        sfx = self.path("sfx.bin")
        with open(sfx, "wb") as f:
            f.write(S.read_bytes("/bin/true"))
            f.write(S.read_bytes(inner))
        must(["zip", "-q", "-A", sfx])
        code, _, err = ovk("-q", sfx, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        reference_extract("unzip", sfx, self.path("ref"))
        self.assertSameTree(self.path("ours"), self.path("ref"))

    def test_wavpack_item(self):
        self.need("wavpack", "wvunpack", "unzip")
        self.need_extraction()
        wav, wv = self.path("tone.wav"), self.path("tone.wv")
        S.make_wav(wav)
        must(["wavpack", "-q", "-y", wav, "-o", wv])
        unpacked = self.path("unpacked.wav")
        must(["wvunpack", "-q", "-y", wv, "-o", unpacked])
        original = S.read_bytes(wav)
        self.assertEqual(S.read_bytes(unpacked), original, "wvunpack does not restore the file")
        archive = self.path("wavpack.zip")
        S.zip_with_items(archive, [dict(name=b"tone.wav", data=S.read_bytes(wv), method=97,
                                        crc=zlib.crc32(original), usize=len(original))])
        code, _, err = ovk("-q", archive, "-d", self.path("ours"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        self.assertEqual(S.read_bytes(self.path("ours", "tone.wav")), original)
        self.assertListingsAgree(archive)

    def test_zstd_and_xz_items(self):
        # 7zz writes XZ items itself; a Zstandard item is the zstd tool's
        # output in a ZIP made here. Extracted like 7zz does, tested, piped,
        # and named in the verbose listing and the JSON document.
        self.need("7zz", "zstd")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("xz.zip")
        must(["7zz", "a", "-bd", "-tzip", "-mm=XZ", archive, "."], cwd=src)
        ours, ref = self.path("xz-ovk"), self.path("xz-ref")
        code, _, err = ovk("-q", archive, "-d", ours)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        rcode, _, rerr = reference_extract("7zz", archive, ref)
        self.assertEqual(rcode, 0, rerr.decode(errors="replace"))
        self.assertSameTree(ours, ref)
        code, out, err = ovk("-t", archive)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        self.assertIn(b"No errors detected", out)
        original = S.read_bytes(os.path.join(src, "text/words.txt"))
        code, piped, err = ovk("-p", archive, "text/words.txt")
        self.assertEqual(piped, original)
        zst = run(["zstd", "-q", "-c", os.path.join(src, "text/words.txt")])[1]
        archive = self.path("zstd.zip")
        S.zip_with_items(archive, [dict(name=b"words.txt", data=zst, method=93,
                                        crc=zlib.crc32(original), usize=len(original))])
        code, piped, err = ovk("-p", archive, "words.txt")
        self.assertEqual(code, 0, err.decode(errors="replace"))
        self.assertEqual(piped, original)
        code, out, _ = ovk("-v", archive)
        self.assertRegex(out.decode(), r"\bzstd\b.*words\.txt")
        code, out, _ = ovk("-v", "--json", self.path("xz.zip"))
        methods = {i["name"]: i["method_name"] for i in json.loads(out)["items"]}
        self.assertEqual(methods["text/words.txt"], "xz")

    def test_masks_exclusions_and_junk_paths_like_unzip(self):
        self.need("zip", "unzip")
        self.need_extraction()
        archive = self.zip_corpus("masks.zip")
        for args in (["*.txt", "-x", "text/*"], ["bin/*"], ["-j"], ["-j", "*.bin", "*.txt"]):
            with self.subTest(args=args):
                tag = "_".join(a.replace("*", "S").replace("/", "_") for a in args)
                ours, ref = self.path("o" + tag), self.path("r" + tag)
                options = [a for a in args if a == "-j"]
                rest = [a for a in args if a != "-j"]
                code, _, err = ovk("-q", *options, archive, *rest, "-d", ours)
                rcode, _, _ = run(["unzip", "-q", *options, archive, *rest, "-d", ref])
                self.assertEqual(code, rcode, err.decode(errors="replace"))
                self.assertSameTree(ours, ref)


class DamagedInputTest(InteropCase):
    """Bad input: one clear line, unzip's exit code, nothing written outside
    -d, no partial file."""

    def check_like_unzip(self, archive_args, expected, out_name="o"):
        out = self.path(out_name)
        code, stdout, err = ovk("-q", *archive_args, "-d", out)
        rcode, _, _ = run(["unzip", "-q", *archive_args, "-d", self.path("ref-" + out_name)])
        self.assertEqual(code, rcode, "unzip gave %d, ovk-unzip %d: %s" % (rcode, code, err.decode()))
        self.assertEqual(code, expected)
        self.assertTrue(err.strip(), "no message")
        return out, err

    def test_whole_archive_failures(self):
        self.need("unzip")
        src = self.corpus()
        not_zip = self.path("notes.txt")
        S.write_file(not_zip, b"just text\n" * 100)
        empty = self.path("empty.zip")
        S.write_file(empty, b"")
        good = self.path("good.zip")
        must(["zip", "-q", "-r", "-X", good, "."], cwd=src)
        truncated = self.path("truncated.zip")
        S.write_file(truncated, S.read_bytes(good)[:os.path.getsize(good) // 2])
        cases = [("missing", self.path("no-such.zip")), ("folder", src), ("not a zip", not_zip),
                 ("empty", empty), ("truncated", truncated)]
        for label, archive in cases:
            with self.subTest(case=label):
                out, err = self.check_like_unzip([archive], 9, "o-" + label.replace(" ", "_"))
                self.assertEqual(len(err.decode().strip().splitlines()), 1, err.decode())
                self.assertFalse(os.path.exists(os.path.join(out, "readme.txt")))

    def test_other_archive_kinds_are_named(self):
        self.need("unzip")
        src = self.corpus()
        kinds = []
        if S.have("tar"):
            kinds.append(("tar", "tar archive", ["tar", "-cf", self.path("c.tar"), "."], "c.tar"))
            if S.have("gzip"):
                kinds.append(("gzip", "gzip file", ["tar", "-czf", self.path("c.tgz"), "."], "c.tgz"))
            if S.have("bzip2"):
                kinds.append(("bzip2", "bzip2 file", ["tar", "-cjf", self.path("c.tbz"), "."], "c.tbz"))
        if S.have("gcab"):
            kinds.append(("cab", "cabinet file", ["gcab", "-c", "-n", self.path("c.cab"), "readme.txt"], "c.cab"))
        if S.have("gzip"):
            kinds.append(("plain gzip", "gzip file", ["sh", "-c", "gzip -c readme.txt > " + self.path("r.gz")], "r.gz"))
        for label, words, cmd, name in kinds:
            with self.subTest(kind=label):
                must(cmd, cwd=src)
                _, err = self.check_like_unzip([self.path(name)], 9, "o-" + label.replace(" ", "_"))
                self.assertIn(words.encode(), err)

    def test_damaged_items(self):
        self.need("zip", "unzip")
        self.need_extraction()
        src = self.corpus()
        good = self.path("good.zip")
        must(["zip", "-q", "-X", good, "text/words.txt", "readme.txt"], cwd=src)
        data = S.read_bytes(good)
        # Corrupt deflate data: overwrite bytes in the middle of words.txt's
        # compressed data (its local header is first).
        corrupt = bytearray(data)
        for i in range(200, 260):
            corrupt[i] ^= 0xA5
        S.write_file(self.path("corrupt.zip"), bytes(corrupt))
        out, err = self.check_like_unzip([self.path("corrupt.zip")], 2, "o-corrupt")
        self.assertFalse(os.path.exists(os.path.join(out, "text", "words.txt")), "partial file left")
        self.assertTrue(os.path.exists(os.path.join(out, "readme.txt")), "the next item was not extracted")
        self.assertIn(b"text/words.txt", err)

        # A stored item whose data no longer match its CRC: the file stays.
        stored = self.path("stored.zip")
        must(["zip", "-q", "-X", "-0", stored, "text/short.txt"], cwd=src)
        bad = bytearray(S.read_bytes(stored))
        pos = bad.find(b"hello\n")
        bad[pos] = ord("j")
        S.write_file(self.path("crc.zip"), bytes(bad))
        out, err = self.check_like_unzip([self.path("crc.zip")], 2, "o-crc")
        self.assertEqual(S.read_bytes(os.path.join(out, "text", "short.txt")), b"jello\n")
        self.assertIn(b"file kept", err)

    def test_item_time_that_is_no_date_keeps_the_file(self):
        self.need_extraction()
        archive = self.path("d0.zip")
        S.zip_with_items(archive, [dict(name=b"zero-date.txt", data=b"abc", method=0, crc=zlib.crc32(b"abc"), usize=3),
                                   dict(name=b"next.txt", data=b"n", method=0, crc=zlib.crc32(b"n"), usize=1)])
        data = bytearray(S.read_bytes(archive))
        data[12:14] = b"\0\0"  # local header date
        cd = data.find(b"PK\x01\x02")
        data[cd + 14:cd + 16] = b"\0\0"  # directory date: 0 is no date
        S.write_file(archive, bytes(data))
        code, _, err = ovk("-q", archive, "-d", self.path("o"))
        self.assertEqual(code, 1, err.decode())
        self.assertEqual(S.read_bytes(self.path("o", "zero-date.txt")), b"abc")
        self.assertEqual(S.read_bytes(self.path("o", "next.txt")), b"n")
        self.assertIn(b"file kept", err)

    def test_masks_matching_nothing(self):
        self.need("zip", "unzip")
        src = self.corpus()
        archive = self.path("m.zip")
        must(["zip", "-q", "-r", "-X", archive, "."], cwd=src)
        _, err = self.check_like_unzip([archive, "nothing*.xyz"], 11, "o-none")
        self.assertIn(b"nothing*.xyz", err)
        self.assertFalse(os.path.exists(self.path("o-none", "readme.txt")))
        self.assertEqual(ovk("-l", archive, "nothing*.xyz")[0], run(["unzip", "-l", archive, "nothing*.xyz"])[0])


class OutputFolderTest(InteropCase):
    """Existing files, read-only and full output folders."""

    def archive(self):
        self.need("zip")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("a.zip")
        must(["zip", "-q", "-r", "-X", archive, "readme.txt", "bin", "text"], cwd=src)
        return archive

    def test_existing_file_without_terminal_is_kept(self):
        self.need("unzip")
        archive = self.archive()
        out = self.path("o")
        S.write_file(os.path.join(out, "readme.txt"), b"mine")
        code, _, err = ovk("-q", archive, "-d", out)
        rcode, _, _ = run(["unzip", "-q", archive, "-d", self.path("o")])  # also keeps ours: no answer
        self.assertEqual((code, rcode), (1, 1))
        self.assertEqual(S.read_bytes(os.path.join(out, "readme.txt")), b"mine")
        self.assertIn(b"-o or -n", err)
        code, _, _ = ovk("-q", "-n", archive, "-d", out)
        self.assertEqual(code, 0)
        self.assertEqual(S.read_bytes(os.path.join(out, "readme.txt")), b"mine")
        code, _, _ = ovk("-q", "-o", archive, "-d", out)
        self.assertEqual(code, 0)
        self.assertNotEqual(S.read_bytes(os.path.join(out, "readme.txt")), b"mine")

    def as_nobody(self):
        if os.geteuid() != 0:
            return None
        if not shutil.which("setpriv"):
            self.skipTest("running as root without setpriv: cannot drop the write permission")
        prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if run(prefix + [S.OVK_UNZIP, "--version"])[0] != 0:
            self.skipTest("the build folder is closed to other users: cannot run ovk-unzip without root")
        return prefix

    def test_read_only_output_folder(self):
        self.need("unzip")
        archive = self.archive()
        os.chmod(self.dir, 0o755)
        os.chmod(archive, 0o644)
        ro = self.path("ro")
        os.makedirs(ro)
        os.chmod(ro, 0o555)
        prefix = self.as_nobody() or []
        code, _, err = run(prefix + [S.OVK_UNZIP, "-q", archive, "-d", ro])
        rcode, _, _ = run(prefix + ["unzip", "-q", archive, "-d", ro])
        self.assertEqual(code, rcode, err.decode())
        self.assertEqual(code, 50)
        self.assertEqual(os.listdir(ro), [])
        self.assertTrue(err.strip())

    def test_full_output_folder_leaves_no_partial_file(self):
        self.need("unzip")
        archive = self.archive()
        import resource

        def small_disk():
            # Files may not grow past 60 000 bytes: writes beyond fail with
            # EFBIG, as on a full disk (and SIGXFSZ is ignored).
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (60_000, 60_000))

        out = self.path("full")
        code, _, err = S.ovk("-q", archive, "-d", out, preexec_fn=small_disk)
        rcode, _, _ = run(["unzip", "-q", archive, "-d", self.path("full-ref")], preexec_fn=small_disk)
        self.assertEqual(code, rcode, err.decode())
        self.assertEqual(code, 50)
        # words.txt (120 000 bytes) and zeros.bin (70 000) cannot be written:
        # no partial file of them stays.
        self.assertFalse(os.path.exists(os.path.join(out, "text", "words.txt")))
        self.assertFalse(os.path.exists(os.path.join(out, "bin", "zeros.bin")))
        self.assertTrue(os.path.exists(os.path.join(out, "text", "short.txt")))
        self.assertIn(b"words.txt", err)

    def test_workers_fail_as_one_on_a_full_or_closed_folder(self):
        # The storage refusing the output fails the same items with the same
        # lines and code whatever the number of workers, and leaves no part
        # of a file.
        archive = self.archive()
        import resource

        def small_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (60_000, 60_000))

        def unplaced(text, folder):
            # The folder's name as typed and in the engine's form.
            return text.replace(folder.encode(), b"OUT").replace(folder.replace("/", "\\").encode(), b"OUT")

        src = self.corpus()
        outcomes = {}
        for threads in ("1", "4"):
            out = self.path("full" + threads)
            code, stdout, err = S.ovk("--threads", threads, archive, "-d", out, preexec_fn=small_disk)
            tree = S.tree(out)
            for name, data in tree.items():
                if data is not None:
                    self.assertEqual(S.read_bytes(os.path.join(src, name)), S.read_bytes(os.path.join(out, name)),
                                     "part of a file left: " + name)
            outcomes[threads] = (code, unplaced(stdout, out), unplaced(err, out), sorted(tree))
        self.assertEqual(outcomes["1"][0], 50)
        self.assertEqual(outcomes["4"], outcomes["1"])

        os.chmod(self.dir, 0o755)
        os.chmod(archive, 0o644)
        prefix = self.as_nobody() or []
        for threads in ("1", "4"):
            ro = self.path("ro" + threads)
            os.makedirs(ro)
            os.chmod(ro, 0o555)
            code, stdout, err = run(prefix + [S.OVK_UNZIP, "--threads", threads, archive, "-d", ro])
            self.assertEqual(os.listdir(ro), [])
            outcomes[threads] = (code, unplaced(stdout, ro), unplaced(err, ro))
        self.assertEqual(outcomes["1"][0], 50)
        self.assertEqual(outcomes["4"], outcomes["1"])

    def test_interrupt_stops_every_worker_and_leaves_no_part_of_a_file(self):
        # bzip2 decodes slowly enough to be interrupted inside the items.
        self.need("7zz")
        src = self.path("big")
        os.makedirs(src)
        for i in range(4):
            S.write_file(os.path.join(src, "part%d.txt" % i), os.urandom(3_000_000).hex().encode())
        archive = self.path("big.zip")
        must(["7zz", "a", "-bd", "-tzip", "-mm=BZip2", "-mmt=2", archive, "."], cwd=src)
        for threads in ("1", "4"):
            out = self.path("out" + threads)
            p = subprocess.Popen([S.OVK_UNZIP, "--threads", threads, archive, "-d", out],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # As soon as the first file is being written.
            for _ in range(20000):
                if os.path.isdir(out) and any(os.path.getsize(os.path.join(out, f)) > 0 for f in os.listdir(out)):
                    break
                if p.poll() is not None:
                    break
                time.sleep(0.001)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=120)
            self.assertEqual(p.returncode, 80, err.decode())
            self.assertIn(b"interrupted", err)
            left = os.listdir(out)
            self.assertLess(len(left), 4, "nothing was stopped")
            for name in left:
                self.assertEqual(S.read_bytes(os.path.join(out, name)), S.read_bytes(os.path.join(src, name)),
                                 "part of a file left: " + name)

    def test_nothing_written_outside_the_output_folder(self):
        self.need_extraction()
        archive = self.path("evil.zip")
        items = [dict(name=n, data=b"x", method=0, crc=zlib.crc32(b"x"), usize=1)
                 for n in (b"../escape.txt", b"/abs.txt", b"ok/../../up.txt", b"c:/drive.txt", b"good.txt")]
        S.zip_with_items(archive, items)
        out = self.path("box", "out")
        code, _, err = ovk("-q", archive, "-d", out)
        self.assertEqual(code, 1, err.decode())
        self.assertEqual(sorted(os.listdir(self.path("box"))), ["out"])
        # A colon is an ordinary character here: c:/drive.txt is a folder
        # "c:" inside the output folder, as unzip makes it.
        self.assertEqual(sorted(os.listdir(out)), ["c:", "good.txt"])
        self.assertEqual(os.listdir(os.path.join(out, "c:")), ["drive.txt"])
        self.assertFalse(os.path.exists("/abs.txt") and os.path.getsize("/abs.txt") == 1)
        self.assertEqual(len([l for l in err.decode().splitlines() if "unsafe" in l]), 3, err.decode())


class TerminalTest(InteropCase):
    """Questions on a terminal: ovk-unzip runs on a pseudo-terminal that is
    its controlling terminal, and the test answers like a person."""

    def spawn(self, *args):
        import pty
        import termios
        import fcntl
        master, slave = pty.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        p = subprocess.Popen([S.OVK_UNZIP, *args], stdin=slave, stdout=slave, stderr=slave,
                             preexec_fn=take_terminal, env=S.TOOL_ENV, close_fds=True)
        os.close(slave)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p, master

    def read_until(self, master, text, timeout=20):
        import select
        seen = b""
        while text.encode() not in seen:
            r, _, _ = select.select([master], [], [], timeout)
            if not r:
                self.fail("no %r on the terminal; saw %r" % (text, seen))
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        return seen

    def finish(self, p, master, timeout=60):
        import select
        seen = b""
        while True:
            r, _, _ = select.select([master], [], [], timeout)
            if not r:
                p.kill()
                self.fail("ovk-unzip waits for something; the terminal shows %r" % seen)
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return p.wait(timeout=60), seen

    def test_replace_question(self):
        self.need("zip")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("r.zip")
        must(["zip", "-q", "-X", archive, "readme.txt", "text/short.txt", "text/empty.txt"], cwd=src)
        out = self.path("o")
        for name in ("readme.txt", "text/short.txt", "text/empty.txt"):
            S.write_file(os.path.join(out, name), b"old")
        # n: keep readme; r: short.txt goes to a new name; A: all the rest.
        p, master = self.spawn("-q", archive, "-d", out)
        seen = self.read_until(master, "replace %s/readme.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: " % out)
        os.write(master, b"n\n")
        self.read_until(master, "replace %s/text/short.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: " % out)
        os.write(master, b"r\n")
        self.read_until(master, "new name: ")
        os.write(master, (os.path.join(out, "renamed.txt") + "\n").encode())
        self.read_until(master, "replace %s/text/empty.txt?" % out)
        os.write(master, b"A\n")
        code, rest = self.finish(p, master)
        self.assertEqual(code, 0, seen + rest)
        self.assertEqual(S.read_bytes(os.path.join(out, "readme.txt")), b"old")
        self.assertEqual(S.read_bytes(os.path.join(out, "text/short.txt")), b"old")
        self.assertEqual(S.read_bytes(os.path.join(out, "renamed.txt")), b"hello\n")
        self.assertEqual(S.read_bytes(os.path.join(out, "text/empty.txt")), b"")

    def test_password_question_without_echo_and_empty_answer(self):
        self.need("zip")
        self.need_extraction()
        src = self.corpus()
        archive = self.path("p.zip")
        must(["zip", "-q", "-X", "-P", "hidden-word", archive, "readme.txt", "text/short.txt"], cwd=src)
        # First item: the right password (not echoed). It stays the password,
        # so the second item needs no question.
        p, master = self.spawn("-q", archive, "-d", self.path("o1"))
        self.read_until(master, "readme.txt password: ")
        os.write(master, b"hidden-word\n")
        code, rest = self.finish(p, master)
        self.assertEqual(code, 0, rest)
        self.assertNotIn(b"hidden-word", rest)
        self.assertTrue(os.path.exists(self.path("o1", "text", "short.txt")))
        # An empty answer skips each item; the run goes on and ends with 82.
        p, master = self.spawn("-q", archive, "-d", self.path("o2"))
        self.read_until(master, "readme.txt password: ")
        os.write(master, b"\n")
        self.read_until(master, "short.txt password: ")
        os.write(master, b"\n")
        code, rest = self.finish(p, master)
        self.assertEqual(code, 82, rest)
        self.assertFalse(os.path.exists(self.path("o2", "readme.txt")))


def external_fixtures_dir():
    """The folder of other projects' archives, read in place (never copied)."""
    for var in ("OVK_EXTERNAL_FIXTURES", "OVK_EXTERNAL_FIXTURES_DEFAULT"):
        d = os.environ.get(var, "")
        if d and os.path.isdir(d):
            return d
    return ""


class ExternalFixturesTest(InteropCase):
    """Archives of other projects that no tool here writes (the legacy
    methods), compared with their recorded expected contents."""

    def test_legacy_methods_archive(self):
        self.need_extraction()
        root = external_fixtures_dir()
        case = os.path.join(root, "legacy", "legacy-all-methods-zipada") if root else ""
        if not case or not os.path.isdir(case):
            self.skipTest("external fixtures not present (set OVK_EXTERNAL_FIXTURES)")
        # Shrunk, reduced 1-4, imploded, deflated, deflate64, bzip2, LZMA:
        # every item holds the same bytes.
        code, _, err = ovk("-q", os.path.join(case, "archive.zip"), "-d", self.path("o"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        self.assertSameTree(self.path("o"), os.path.join(case, "expected"))
        code, _, err = ovk("-t", os.path.join(case, "archive.zip"))
        self.assertEqual(code, 0, err.decode(errors="replace"))
        # -p runs the legacy decoders on a pipe (their window stream seeks the
        # destination, which -p allows only at its end).
        for name in ("$01PK090.TMP", "$05PK090.TMP", "$06PK101.TMP", "$07PK110.TMP"):
            with self.subTest(item=name):
                code, out, err = ovk("-p", os.path.join(case, "archive.zip"), name)
                self.assertEqual(code, 0, err.decode(errors="replace"))
                self.assertEqual(out, S.read_bytes(os.path.join(case, "expected", name)))


class JsonTest(InteropCase):
    def test_listing_and_result_documents(self):
        self.need("zip")
        src = self.corpus()
        archive = self.path("j.zip")
        must(["zip", "-q", "-r", "-X", archive, "."], cwd=src)
        code, doc, _ = ovk("-v", "--json", archive)
        self.assertEqual(code, 0)
        listing = json.loads(doc)
        names = {i["name"]: i for i in listing["items"]}
        self.assertEqual(names["text/short.txt"]["length"], 6)
        self.assertEqual(names["text/short.txt"]["crc32"], "%08x" % zlib.crc32(b"hello\n"))
        self.assertEqual(names["text/short.txt"]["modified"], "2021-03-04T05:06:08")
        self.assertTrue(names["emptydir/"]["directory"])
        self.assertEqual(listing["totals"]["files"], len(listing["items"]))
        self.need_extraction()
        code, doc, _ = ovk("--json", archive, "-d", self.path("o"), "nothing.here", "readme.txt")
        result = json.loads(doc)
        self.assertEqual(code, 11)
        self.assertEqual(result["exit_code"], 11)
        self.assertEqual(result["unmatched_masks"], ["nothing.here"])
        self.assertEqual([(i["name"], i["status"]) for i in result["items"]], [("readme.txt", "ok")])


if __name__ == "__main__":
    S.main()
