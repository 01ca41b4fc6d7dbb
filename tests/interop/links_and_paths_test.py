"""ovk-unzip against archives and output folders built to make it write where
it must not: links already in the output folder, link items, paths blocked
by files or links, names too long for the system.

Run by ctest with the path of the built ovk-unzip:
    python3 links_and_paths_test.py --ovk-unzip build/cli/ovk-unzip

Every case has a canary folder beside the output folder (a file, a
sub-folder, old times, unusual modes) that must come through unchanged, and
ends with a sound item (after.txt) that must be extracted whatever failed
before it. Exit codes are unzip's where unzip behaves soundly.
"""

import json
import os
import shutil
import zlib

import interop_support as S
from interop_support import InteropCase, ovk, run

LINK = 0o120777
FILE = 0o100644
FOLDER = 0o040755
OLD = 1_000_000_000  # 2001-09-09: any change of a time shows


def item(name, data=None, mode=FILE):
    """A stored item made on Unix; a link's data is its target."""
    if isinstance(name, str):
        name = name.encode()
    if name.endswith(b"/"):
        mode, data = FOLDER, b""
    if data is None:
        data = b"data of " + name
    return dict(name=name, data=data, method=0, crc=zlib.crc32(data), usize=len(data), mode=mode)


AFTER = item("after.txt", b"after")


def snapshot(root):
    """{relative path: (kind and mode, mtime, content or link target)} of a
    tree, links not followed, the root included."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in [""] + dirnames + filenames if dirpath == root else dirnames + filenames:
            p = os.path.join(dirpath, name) if name else dirpath
            st = os.lstat(p)
            if os.path.islink(p):
                body = os.readlink(p)
            elif os.path.isfile(p):
                body = S.read_bytes(p)
            else:
                body = None
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_mtime_ns, body)
    return out


def listing(root):
    """The output tree: folders end in "/", links show "-> target"."""
    out = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out.add(rel + " -> " + os.readlink(p))
            elif os.path.isdir(p):
                out.add(rel + "/")
            else:
                out.add(rel)
    return out


class LinksAndPathsTest(InteropCase):
    def setUp(self):
        super().setUp()
        self.need_extraction()
        canary = self.path("canary")
        S.write_file(os.path.join(canary, "file.txt"), b"canary", mtime=OLD)
        S.write_file(os.path.join(canary, "sub", "inner.txt"), b"inner", mtime=OLD)
        os.chmod(os.path.join(canary, "file.txt"), 0o640)
        os.chmod(os.path.join(canary, "sub"), 0o750)
        for d in ("sub", ""):
            os.utime(os.path.join(canary, d), (OLD, OLD))
        self.out = self.path("out")
        os.makedirs(self.out)
        self.canary_before = snapshot(canary)

    def tearDown(self):
        self.assertEqual(snapshot(self.path("canary")), self.canary_before, "the canary folder changed")
        super().tearDown()

    def extract(self, items, *options):
        archive = self.path("a.zip")
        S.zip_with_items(archive, items + [AFTER])
        code, out, err = ovk(*options, archive, "-d", self.out)
        self.assertEqual(S.read_bytes(os.path.join(self.out, "after.txt")), b"after", err.decode())
        return code, out.decode(), err.decode()

    def test_links_already_in_the_output_folder_are_replaced_or_refused(self):
        canary = self.path("canary")
        os.symlink(os.path.join(canary, "file.txt"), os.path.join(self.out, "victim.txt"))
        os.symlink(os.path.join(canary, "new.txt"), os.path.join(self.out, "dangling.txt"))
        os.symlink(canary, os.path.join(self.out, "sub"))
        os.link(os.path.join(canary, "file.txt"), os.path.join(self.out, "hard.txt"))
        items = [item("victim.txt", b"evil"), item("dangling.txt", b"evil"), item("hard.txt", b"evil"),
                 item("sub/"), item("sub/x.txt", b"evil"), item("sub/deeper/y.txt", b"evil")]
        # Without -o nobody is asked (no terminal): the links stay as they are.
        code, _, err = self.extract(items, "-q")
        self.assertEqual(code, 2, err)
        self.assertTrue(os.path.islink(os.path.join(self.out, "victim.txt")))
        # With -o each link at a file's name is replaced; the folder link
        # still fails its items, naming it.
        code, _, err = self.extract(items, "-q", "-o")
        self.assertEqual(code, 2, err)
        for name in ("victim.txt", "dangling.txt", "hard.txt"):
            self.assertFalse(os.path.islink(os.path.join(self.out, name)))
            self.assertEqual(S.read_bytes(os.path.join(self.out, name)), b"evil")
            self.assertEqual(os.stat(os.path.join(self.out, name)).st_nlink, 1)
        self.assertFalse(os.path.exists(os.path.join(canary, "new.txt")))
        self.assertEqual(listing(self.out),
                         {"victim.txt", "dangling.txt", "hard.txt", "sub -> " + canary, "after.txt"})
        failures = [l for l in err.splitlines() if l.startswith("ovk-unzip: sub/")]
        self.assertEqual(len(failures), 3, err)
        for line in failures:
            self.assertIn("Link in the way", line)
            self.assertIn(os.path.join("out", "sub"), line)
        self.assertIn("3 of 7 items failed", err)

    def test_each_blocked_path_fails_only_its_item(self):
        deep = "a/" * 10000 + "f.txt"
        cases = [
            # (what, items, exit code, output tree, failing names, message part)
            ("file then folder", [item("x"), item("x/"), item("x/y.txt")], 2, {"x", "after.txt"},
             ["x/", "x/y.txt"], "Not a directory"),
            ("link item then a file below it", [item("lnk", b"real", LINK), item("real/"), item("lnk/file")], 2,
             {"lnk -> real", "real/", "after.txt"}, ["lnk/file"], "Link in the way"),
            ("name part too long", [item("d" * 300), item("c" * 300 + "/f.txt")], 2, {"after.txt"},
             ["d" * 300, "c" * 300 + "/f.txt"], "too long"),
            ("whole name too long", [item("n" * 4800), item(deep)], 2, {"after.txt"},
             ["n" * 4800, deep], "too long"),
        ]
        for what, items, code, tree, failing, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.out)
                os.makedirs(self.out)
                got, _, err = self.extract(items, "-q")
                self.assertEqual(got, code, err[:2000])
                self.assertEqual(listing(self.out), tree)
                lines = err.splitlines()
                for name in failing:
                    mine = [l for l in lines if l.startswith("ovk-unzip: " + name + ": ")]
                    self.assertEqual(len(mine), 1, (name[:40], err[:2000]))
                    self.assertIn(message, mine[0])
                self.assertIn("%d of %d items failed" % (len(failing), len(items) + 1), err)
                self.assertNotIn("stopped", err)

    def test_blocked_folder_exit_code_matches_unzip(self):
        self.need("unzip")
        archive = self.path("b.zip")
        S.zip_with_items(archive, [item("x"), item("x/"), item("x/y.txt"), AFTER])
        code, _, err = ovk("-q", archive, "-d", self.out)
        rcode, _, _ = run(["unzip", "-q", archive, "-d", self.path("ref")])
        self.assertEqual((code, rcode), (2, 2), err)
        self.assertEqual(listing(self.out), listing(self.path("ref")))

    def test_link_items_inside_the_output_folder_are_made(self):
        items = [item("lib/"), item("lib/a.so.1", b"library"),
                 item("lib/a.so", b"a.so.1", LINK), item("bin/lib", b"../lib", LINK),
                 item("doc/latest", b"./v2/../v2", LINK), item("doc/v2/index.txt", b"v2"),
                 item("self", b".", LINK)]
        code, out, err = self.extract(items)
        self.assertEqual(code, 0, err)
        self.assertEqual(listing(self.out), {
            "lib/", "lib/a.so.1", "lib/a.so -> a.so.1", "bin/", "bin/lib -> ../lib", "doc/",
            "doc/latest -> ./v2/../v2", "doc/v2/", "doc/v2/index.txt", "self -> .", "after.txt"})
        self.assertIn("    linking: " + os.path.join(self.out, "lib", "a.so") + " -> a.so.1", out)
        self.assertEqual(S.read_bytes(os.path.join(self.out, "bin", "lib", "a.so")), b"library")

    def test_link_items_leading_outside_are_skipped(self):
        items = [item("up", b"../canary/file.txt", LINK), item("abs", b"/etc/passwd", LINK),
                 item("deep/er/l", b"../../../x", LINK), item("back", b"a/../../x", LINK),
                 item("win", b"..\\x", LINK), item("empty", b"", LINK),
                 item("inside", b"deep/er", LINK)]
        code, _, err = self.extract(items)
        self.assertEqual(code, 1, err)
        self.assertEqual(listing(self.out), {"deep/", "deep/er/", "inside -> deep/er", "after.txt"})
        skipped = [l for l in err.splitlines() if "link not made" in l]
        self.assertEqual(len(skipped), 6, err)
        self.assertTrue(any(l.startswith("ovk-unzip: abs: ") and "absolute" in l for l in skipped), err)
        self.assertTrue(any(l.startswith("ovk-unzip: up: ") and "outside the output folder" in l for l in skipped))

    def test_a_link_the_archive_made_is_never_written_through(self):
        # The link leads to a real folder inside the output folder; a later
        # item through it still fails, a later item at its name replaces it.
        items = [item("real/"), item("lnk", b"real", LINK), item("lnk/file", b"through"),
                 item("flink", b"real/t.txt", LINK), item("real/t.txt", b"t")]
        code, _, err = self.extract(items)
        self.assertEqual(code, 2, err)
        self.assertEqual(listing(self.out), {"real/", "real/t.txt", "lnk -> real", "flink -> real/t.txt",
                                             "after.txt"})
        self.assertEqual(S.read_bytes(os.path.join(self.out, "real", "t.txt")), b"t")
        code, _, err = self.extract([item("flink", b"replaced")], "-o")
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.islink(os.path.join(self.out, "flink")))
        self.assertEqual(S.read_bytes(os.path.join(self.out, "real", "t.txt")), b"t")

    def test_json_result_counts_every_item(self):
        os.symlink(self.path("canary"), os.path.join(self.out, "sub"))
        items = [item("sub/x.txt"), item("x"), item("x/y.txt"), item("up", b"../x", LINK), item("ok.txt")]
        code, out, err = self.extract(items, "--json")
        self.assertEqual(code, 2, err)
        doc = json.loads(out)
        got = [(i["name"], i["status"], i.get("kind")) for i in doc["items"]]
        self.assertEqual([g[:2] for g in got], [
            ("sub/x.txt", "failed"), ("x", "ok"), ("x/y.txt", "failed"), ("up", "skipped"), ("ok.txt", "ok"),
            ("after.txt", "ok")])
        self.assertEqual([g[2] for g in got if g[1] == "failed"], ["path", "path"])
        self.assertEqual(doc["exit_code"], 2)

    def test_test_and_pipe_give_a_link_items_target(self):
        archive = self.path("t.zip")
        S.zip_with_items(archive, [item("up", b"../../etc/passwd", LINK), AFTER])
        code, out, err = ovk("-p", archive, "up")
        self.assertEqual((code, out), (0, b"../../etc/passwd"), err)
        code, out, err = ovk("-t", archive)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    S.main()
