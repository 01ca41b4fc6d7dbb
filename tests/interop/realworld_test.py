"""ovk-unzip against unzip on archives as they come from the wild, and on
archives written by other programs and libraries.

Run by ctest with the path of the built ovk-unzip:
    python3 realworld_test.py --ovk-unzip build/cli/ovk-unzip [unittest args]

RecoveryTest: data glued in front of an archive without adjusting its
offsets, a directory holding fewer entries than the end record claims, names
with "." parts and colons, items of one name, items that cannot be
extracted, methods and encryption without a decoder, a local header naming
an item otherwise. WritersTest: archives made at test time by Python's
zipfile, Java's jar, bsdtar and Info-ZIP zip's zip64 mode. Each is extracted
by both programs; trees and exit codes are compared.
"""

import os
import shutil
import struct
import zlib

import interop_support as S
from interop_support import InteropCase, must, ovk, run


def unzip_extract(archive, out, *options):
    os.makedirs(out, exist_ok=True)
    return run(["unzip", "-q", "-o", *options, archive, "-d", out])


def items(*pairs):
    """Stored items for zip_with_items from (name, data) pairs."""
    return [dict(name=n, data=d, method=0, crc=zlib.crc32(d), usize=len(d)) for n, d in pairs]


def patch_central(data, index, offset, fmt, value):
    """Writes value (struct fmt) at offset of the index-th directory record."""
    b = bytearray(data)
    at = -1
    for _ in range(index + 1):
        at = b.find(b"PK\x01\x02", at + 1)
    struct.pack_into(fmt, b, at + offset, value)
    return bytes(b)


class RecoveryTest(InteropCase):

    def setUp(self):
        super().setUp()
        self.need("zip", "unzip")
        self.need_extraction()

    def assertExtractsLikeUnzip(self, archive, code=None, options=()):
        """Same tree and exit code as unzip; returns ovk-unzip's stderr."""
        ours, ref = self.path("ours"), self.path("ref")
        shutil.rmtree(ours, True)
        shutil.rmtree(ref, True)
        c1, _, err = ovk("-q", "-o", *options, archive, "-d", ours)
        c2, _, rerr = unzip_extract(archive, ref, *options)
        os.makedirs(ours, exist_ok=True)
        self.assertSameTree(ours, ref)
        self.assertEqual(c1, c2, "exit codes differ; ovk-unzip said:\n%s\nunzip said:\n%s"
                         % (err.decode(errors="replace"), rerr.decode(errors="replace")))
        if code is not None:
            self.assertEqual(c1, code)
        return err.decode(errors="replace")

    def plain_archive(self, *options):
        archive = self.path("plain.zip")
        must(["zip", "-q", "-r", "-X", *options, archive, "."], cwd=self.corpus())
        with open(archive, "rb") as f:
            return f.read()

    def test_data_in_front_with_offsets_not_adjusted(self):
        plain = self.plain_archive()
        with open("/bin/true", "rb") as f:
            program = f.read()
        fronts = [
            ("a program glued in front", program),
            ("a shell script", b"#!/bin/sh\necho self-extracting\nexit 0\n"),
            ("padding", b"\0" * 4096),
        ]
        for label, front in fronts:
            with self.subTest(front=label):
                archive = self.path("front.zip")
                with open(archive, "wb") as f:
                    f.write(front + plain)
                err = self.assertExtractsLikeUnzip(archive, code=1)
                self.assertIn("%d extra bytes at beginning or within zipfile" % len(front), err)
                self.assertEqual(err.count("extra bytes"), 1, err)
                for mode in ("-t", "-l", "-v"):
                    c1, _, _ = ovk(mode, archive)
                    c2, _, _ = run(["unzip", mode, archive])
                    self.assertEqual(c1, c2, mode)
                code, piped, _ = ovk("-p", archive, "text/words.txt")
                self.assertEqual(code, 1)
                self.assertEqual(piped, S.read_bytes(os.path.join(self.corpus(), "text/words.txt")))

    def test_zip64_archive_with_data_in_front(self):
        plain = self.plain_archive("-fz")
        archive = self.path("front64.zip")
        with open(archive, "wb") as f:
            f.write(b"#!/bin/sh\nexit 0\n" + plain)
        err = self.assertExtractsLikeUnzip(archive)
        self.assertIn("17 extra bytes", err)

    def test_directory_with_fewer_entries_than_claimed(self):
        plain = self.plain_archive()
        b = bytearray(plain)
        end = b.rfind(b"PK\x05\x06")
        struct.pack_into("<HH", b, end + 8, 65534, 65534)
        archive = self.path("claims.zip")
        with open(archive, "wb") as f:
            f.write(bytes(b))
        err = self.assertExtractsLikeUnzip(archive, code=3)
        self.assertIn("missing", err)
        c1, out, _ = ovk("-t", archive)
        c2, _, _ = run(["unzip", "-t", archive])
        self.assertEqual(c1, c2)
        self.assertIn(b"At least one error", out)

    def test_dot_parts_colons_and_names_of_dots(self):
        archive = self.path("names.zip")
        S.zip_with_items(archive, items(
            (b"./a.txt", b"a"), (b"./dir/b.txt", b"b"), (b"x/./y.txt", b"y"),
            (b"man3/JSON::backportPP::Compat5006.3pm", b"perl"), (b"c:/drive.txt", b"c"),
            (b"time 12:30.txt", b"t"), (b"dots/.../z.txt", b"z")))
        self.assertExtractsLikeUnzip(archive, code=0)
        self.assertTrue(os.path.isfile(self.path("ours", "man3", "JSON::backportPP::Compat5006.3pm")))
        # With -j only the last part counts, colon and all.
        self.assertExtractsLikeUnzip(archive, code=0, options=("-j",))
        self.assertTrue(os.path.isfile(self.path("ours", "JSON::backportPP::Compat5006.3pm")))

    def test_parent_parts_stay_skipped(self):
        archive = self.path("up.zip")
        S.zip_with_items(archive, items((b"./../up.txt", b"u"), (b"ok.txt", b"k")))
        code, _, err = ovk("-q", archive, "-d", self.path("box", "out"))
        self.assertEqual(code, 1)
        self.assertEqual(os.listdir(self.path("box")), ["out"])
        self.assertEqual(os.listdir(self.path("box", "out")), ["ok.txt"])
        self.assertIn(b"unsafe", err)

    def test_items_of_one_name_are_taken_by_position(self):
        archive = self.path("dup.zip")
        it = items((b"same.txt", b"AAAA"), (b"same.txt", b"BBBB"), (b"Case.txt", b"lower"), (b"CASE.TXT", b"UPPER"))
        it[0]["crc"] = 0x1234  # the first one damaged
        S.zip_with_items(archive, it)
        for mode in ("-t",):
            c1, out, _ = ovk(mode, archive)
            c2, _, _ = run(["unzip", mode, archive])
            self.assertEqual((c1, c2), (2, 2))
            self.assertNotIn(b"No errors", out)
        c1, piped, _ = ovk("-p", archive, "same.txt")
        _, ref, _ = run(["unzip", "-p", archive, "same.txt"])
        self.assertEqual(piped, ref)
        self.assertEqual(piped, b"AAAABBBB")
        c1, piped, _ = ovk("-p", archive, "C*")
        _, ref, _ = run(["unzip", "-p", archive, "C*"])
        self.assertEqual(piped, b"lowerUPPER")
        self.assertEqual(piped, ref)
        # --strict tests each item of the pair on its own too.
        code, out, err = ovk("-t", "--strict", archive)
        self.assertEqual(code, 2)
        self.assertEqual(err.count(b"same.txt"), 1, err)

    def test_every_item_not_extracted_is_reported(self):
        for name in (b"", b"far.txt"):
            with self.subTest(name=name):
                archive = self.path("past.zip")
                S.zip_with_items(archive, items((b"ok.txt", b"fine"), (name, b"zzz")))
                with open(archive, "rb") as f:
                    b = patch_central(f.read(), 1, 42, "<I", 808_000_000)  # data 808 MB past the end
                with open(archive, "wb") as f:
                    f.write(b)
                code, out, err = ovk("-t", archive)
                self.assertNotEqual(code, 0)
                self.assertNotIn(b"No errors", out)
                self.assertIn(b"1 of 2 items failed", err)
                code, _, err = ovk("-q", "-o", archive, "-d", self.path("out"))
                self.assertNotEqual(code, 0, err)
                self.assertEqual(os.listdir(self.path("out")), ["ok.txt"])
                self.assertTrue(b"no name" in err or b"far.txt" in err, err)
                shutil.rmtree(self.path("out"))

    def test_unsupported_methods_and_encryption_are_named(self):
        self.need("7zz")
        archive = self.path("aes.zip")
        must(["7zz", "a", "-bd", "-tzip", "-mem=AES256", "-pright", archive, "."], cwd=self.corpus())
        # unzip has no AES: 81 there, everything extracted here.
        code, _, err = ovk("-q", "-P", "right", archive, "-d", self.path("ours"))
        rcode, _, _ = unzip_extract(archive, self.path("ref"), "-P", "right")
        self.assertEqual(rcode, 81)
        self.assertEqual(code, 0, err)
        must(["7zz", "x", "-bd", "-y", "-pright", "-o" + self.path("ref7"), archive])
        self.assertSameTree(self.path("ours"), self.path("ref7"))
        # A strength no AES writer knows: named, 81, never a password error.
        with open(archive, "rb") as f:
            b = bytearray(f.read())
        at = b.find(b"\x01\x99\x07\x00")
        while at >= 0:
            b[at + 8] = 4
            at = b.find(b"\x01\x99\x07\x00", at + 1)
        with open(archive, "wb") as f:
            f.write(b)
        shutil.rmtree(self.path("ours"))
        code, _, err = ovk("-q", "-P", "right", archive, "-d", self.path("ours"))
        self.assertEqual(code, 81)
        self.assertIn(b"AES encryption (WinZip) of strength 4 is not supported", err)
        self.assertNotIn(b"password", err)
        self.assertEqual([k for k, v in S.tree(self.path("ours")).items() if v is not None], [])
        # An unknown method, beside an item that is fine.
        archive = self.path("m77.zip")
        it = items((b"ok.txt", b"fine"), (b"odd.bin", b"xxxxxxxxxx"))
        it[1]["method"] = 77
        S.zip_with_items(archive, it)
        err = self.assertExtractsLikeUnzip(archive, code=81)
        self.assertIn("compression method 77 is not supported", err)
        # A damaged item as well: damage decides, as with unzip.
        it.append(dict(name=b"bad.txt", data=b"data", method=0, crc=1, usize=4))
        S.zip_with_items(archive, it)
        self.assertExtractsLikeUnzip(archive, code=2)

    def test_local_header_naming_the_item_otherwise_is_warned_about(self):
        archive = self.path("mismatch.zip")
        S.zip_with_items(archive, items((b"safe.txt", b"data")))
        with open(archive, "rb") as f:
            b = bytearray(f.read())
        b[30:38] = b"../x.txt"  # the local header's name only
        with open(archive, "wb") as f:
            f.write(bytes(b))
        err = self.assertExtractsLikeUnzip(archive, code=1)
        self.assertIn("safe.txt: warning: its local header names it ../x.txt", err)
        self.assertEqual(os.listdir(self.path("ours")), ["safe.txt"])
        code, _, _ = ovk("-t", archive)
        self.assertEqual(code, 1)

    def test_overwrite_replaces_a_read_only_file(self):
        # As an ordinary user (root writes read-only files anyway): -o
        # replaces the file, as unzip does.
        archive = self.path("ro.zip")
        S.zip_with_items(archive, items((b"a.txt", b"new content")))
        out = self.path("ro")
        os.makedirs(out)
        target = os.path.join(out, "a.txt")
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o444)
        drop = None
        if os.geteuid() == 0:
            nobody = 65534
            for p in (self.dir, out, target):
                os.chown(p, nobody, nobody)
            os.chmod(archive, 0o644)

            def drop():
                os.setgroups([])
                os.setgid(nobody)
                os.setuid(nobody)
        code, _, err = ovk("-q", "-o", archive, "-d", out, preexec_fn=drop)
        self.assertEqual(code, 0, err)
        self.assertEqual(S.read_bytes(target), b"new content")

    def test_names_with_control_characters_are_printed_escaped(self):
        archive = self.path("esc.zip")
        S.zip_with_items(archive, items((b"evil\x1b]0;title\x07.txt", b"x"), (b"two\nlines.txt", b"y")))
        for args in (["-l", archive], ["-v", archive], ["-t", archive], ["-o", archive, "-d", self.path("out")]):
            code, out, err = ovk(*args)
            self.assertEqual(code, 0, err)
            for stream in (out, err):
                self.assertNotIn(b"\x1b", stream, args)
                self.assertNotIn(b"\x07", stream, args)
                self.assertNotIn(b"two\nlines", stream, args)


class WritersTest(InteropCase):
    """Archives of other writers: the same tree as unzip (or 7zz) makes."""

    def setUp(self):
        super().setUp()
        self.need("unzip")
        self.need_extraction()

    def assertLikeReference(self, archive, reader="unzip"):
        ours, ref = self.path("ours"), self.path("ref")
        shutil.rmtree(ours, True)
        shutil.rmtree(ref, True)
        code, _, err = ovk("-q", archive, "-d", ours)
        self.assertEqual(code, 0, err.decode(errors="replace"))
        if reader == "unzip":
            rcode, _, rerr = unzip_extract(archive, ref)
        else:
            os.makedirs(ref)
            rcode, _, rerr = run(["7zz", "x", "-bd", "-y", "-o" + ref, archive])
        self.assertEqual(rcode, 0, rerr.decode(errors="replace"))
        self.assertSameTree(ours, ref)
        code, out, err = ovk("-t", archive)
        self.assertEqual(code, 0, err)
        self.assertIn(b"No errors detected", out)

    def test_python_zipfile(self):
        import zipfile
        src = self.corpus()
        methods = [("stored", zipfile.ZIP_STORED, "unzip"), ("deflated", zipfile.ZIP_DEFLATED, "unzip"),
                   ("bzip2", zipfile.ZIP_BZIP2, "unzip"), ("lzma", zipfile.ZIP_LZMA, "7zz")]
        for label, method, reader in methods:
            for zip64 in (False, True):
                with self.subTest(method=label, zip64=zip64):
                    if reader == "7zz":
                        self.need("7zz")
                    archive = self.path("py-%s-%d.zip" % (label, zip64))
                    with zipfile.ZipFile(archive, "w", compression=method) as z:
                        for root, dirs, files in sorted(os.walk(src)):
                            rel = os.path.relpath(root, src)
                            if rel != ".":
                                z.write(root, rel)
                            for name in sorted(files):
                                full = os.path.join(root, name)
                                arcname = os.path.normpath(os.path.join(rel, name))
                                with open(full, "rb") as f, z.open(arcname, "w", force_zip64=zip64) as out:
                                    out.write(f.read())
                        z.writestr("notes/\u00fcnicode \u00e9t\u00e9.txt", "written by writestr\n")
                        z.comment = b"made by Python's zipfile"
                    self.assertLikeReference(archive, reader)

    def test_java_jar(self):
        self.need("jar")
        src = self.corpus()
        for label, flags in (("deflated", "cfM"), ("stored", "cf0M")):
            with self.subTest(kind=label):
                archive = self.path("java-%s.jar" % label)
                must(["jar", flags, archive, "-C", src, "."])
                self.assertLikeReference(archive)

    def test_bsdtar_zip_format(self):
        self.need("bsdtar")
        src = self.corpus()
        for label, options in (("deflated", []), ("stored", ["--options", "zip:compression=store"])):
            with self.subTest(kind=label):
                archive = self.path("bsdtar-%s.zip" % label)
                must(["bsdtar", "-c", "--format", "zip", *options, "-f", archive, "."], cwd=src)
                self.assertLikeReference(archive)

    def test_bsdtar_writes_dot_slash_names(self):
        # bsdtar keeps "./" in front of every name when given "."; unzip and
        # ovk-unzip drop the "." part.
        self.need("bsdtar")
        archive = self.path("dotslash.zip")
        must(["bsdtar", "-c", "--format", "zip", "-f", archive, "./text"], cwd=self.corpus())
        names = run(["unzip", "-Z1", archive])[1].decode().split()
        self.assertTrue(all(n.startswith("./") for n in names), names)
        self.assertLikeReference(archive)


if __name__ == "__main__":
    S.main()
