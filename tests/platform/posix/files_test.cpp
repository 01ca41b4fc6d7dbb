// Files and folders on disk: path translation, queries, attributes, times,
// listing, tree removal that never follows links, current folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::ReadNativeFile;
using test::TTempDir;
using test::WriteNativeFile;

// Runs the path, folder and file functions on a real disk and, where it can, checks the outcome
// through direct POSIX calls, so that a function is not judged only by its own counterpart.
// TTempDir names the same place in two ways: Native and NativeOf for system calls, Path and PathOf
// for the functions under test. The FilesOnDisk fixture lays out the same six entries before each
// of its tests, while the RemoveTree tests build their own. ModeOf describes a link itself, not
// its target, and gives 0 on failure.
mode_t ModeOf(const std::string &aNative) {
  struct stat St;
  if (::lstat(aNative.c_str(), &St) != 0) return 0;
  return St.st_mode;
}

// Resolves links and dots, so two spellings of one folder compare equal even when the temporary
// folder is itself reached through a link. A path that cannot be resolved gives an empty string.
std::string RealNative(const std::string &aNative) {
  char Buf[PATH_MAX];
  return ::realpath(aNative.c_str(), Buf) ? std::string(Buf) : std::string();
}

// Restores the current folder when a test changed it.
class TCurrentDirGuard {
public:
  TCurrentDirGuard() : FSaved(GetCurrentDir()) {}
  ~TCurrentDirGuard() { SetCurrentDir(FSaved); }

private:
  std::string FSaved;
};

// Each row is checked in both directions, so Native may hold no backslash. Translating byte by
// byte cannot damage the Hangul row, because every byte of a multi-byte UTF-8 character is 80 or
// above. Drive letters and doubled separators get no special treatment.
TEST(PathTranslation, EverySeparatorIsTranslatedAndNothingElse) {
  struct {
    const char *Native, *Path;
  } Cases[] = {
      {"/home/a/b", "\\home\\a\\b"},
      {"/", "\\"},
      {"rel/x.txt", "rel\\x.txt"},
      {"//net/share/", "\\\\net\\share\\"},
      {"./a/../b", ".\\a\\..\\b"},
      {"C:/x", "C:\\x"},
      {"\xED\x95\x9C/\xEA\xB8\x80", "\xED\x95\x9C\\\xEA\xB8\x80"},
      {"", ""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Native);
    EXPECT_EQ(NativeToPath(C.Native), C.Path);
    EXPECT_EQ(PathToNative(C.Path), C.Native);
  }
  // A native name holding a backslash cannot be represented: it comes back
  // as a separator.
  EXPECT_EQ(PathToNative(NativeToPath("/a\\b")), "/a/b");
}

TEST(ExpandFileName, ResolvesDotsByTextAndPrefixesTheCurrentFolder) {
  TTempDir T;
  // Declared after T and so destroyed before it: the process leaves the temporary folder before T
  // goes.
  TCurrentDirGuard Guard;
  ASSERT_TRUE(SetCurrentDir(T.Path()));
  // Read back instead of taken from T.Path(), because the system may report the folder under a
  // resolved spelling.
  std::string Cwd = GetCurrentDir();
  // Nothing named here needs to exist. At the root, further .. parts are dropped. In the sub row
  // the first .. cancels sub and the second removes the last part of Cwd, hence the cut at its
  // last backslash. An empty name stays empty and does not become the current folder.
  struct {
    std::string In, Out;
  } Cases[] = {
      {"\\a\\.\\b\\..\\c", "\\a\\c"},
      {"\\..\\..\\x", "\\x"},
      {"\\a\\\\b", "\\a\\b"},
      {"\\a\\b\\", "\\a\\b\\"},
      {"\\a\\b\\..", "\\a"},
      {"\\", "\\"},
      {"\\a/b", "\\a\\b"},
      {"x", Cwd + "\\x"},
      {"x\\y\\", Cwd + "\\x\\y\\"},
      {".", Cwd},
      {"sub\\..\\..\\y", Cwd.substr(0, Cwd.rfind('\\')) + "\\y"},
      {"", ""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(ExpandFileName(C.In), C.Out);
  }
}

TEST(CurrentDir, SetAndGetUseTheSystemForm) {
  TTempDir T;
  TCurrentDirGuard Guard;
  ASSERT_TRUE(SetCurrentDir(T.Path()));
  EXPECT_EQ(GetCurrentDir(), NativeToPath(RealNative(T.Native())));
  // Asks the system itself where the process is, so a getter that merely echoed the last value set
  // would not be enough.
  EXPECT_EQ(RealNative("."), RealNative(T.Native()));
  // A failed change must leave the process where it was, which the next line confirms.
  EXPECT_FALSE(SetCurrentDir(T.PathOf("missing")));
  EXPECT_EQ(RealNative("."), RealNative(T.Native()));
}

TEST(Environment, UnsetIsEmptyAndEmptyIsPresent) {
  const char *Name = "OVK_TEST_ENV_VALUE";
  ::unsetenv(Name);
  EXPECT_FALSE(GetEnvironmentVariable(Name).has_value());
  ::setenv(Name, "", 1);
  // An optional without a value is not equal to an empty string, so this fails if a variable that
  // is set but empty is reported as unset.
  EXPECT_EQ(GetEnvironmentVariable(Name), std::string());
  ::setenv(Name, "\xED\x95\x9C value", 1);
  EXPECT_EQ(GetEnvironmentVariable(Name), std::string("\xED\x95\x9C value"));
  ::unsetenv(Name);
}

class FilesOnDisk : public ::testing::Test {
protected:
  // The five bytes of file.txt are the size expected later on. Link targets are relative and
  // resolve from the folder holding the link, whatever the current folder is; the target of
  // link-dangling is never created.
  void SetUp() override {
    WriteNativeFile(T.NativeOf("file.txt"), "12345");
    WriteNativeFile(T.NativeOf(".dotfile"), "");
    ASSERT_EQ(::mkdir(T.NativeOf("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("file.txt", T.NativeOf("link-file").c_str()), 0);
    ASSERT_EQ(::symlink("dir", T.NativeOf("link-dir").c_str()), 0);
    ASSERT_EQ(::symlink("nothing", T.NativeOf("link-dangling").c_str()), 0);
  }
  TTempDir T;
};

// The file and folder queries follow links, while PathExists also accepts a link whose target is
// missing, so link-dangling is true only in the last column. A path that goes through a regular
// file counts as missing, not as an error.
TEST_F(FilesOnDisk, ExistenceQueries) {
  struct {
    const char *Name;
    bool File, Dir, Any;
  } Cases[] = {
      {"file.txt", true, false, true},      {".dotfile", true, false, true},
      {"dir", false, true, true},           {"link-file", true, false, true},
      {"link-dir", false, true, true},      {"link-dangling", false, false, true},
      {"missing", false, false, false},     {"file.txt\\x", false, false, false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(FileExists(T.PathOf(C.Name)), C.File);
    EXPECT_EQ(DirectoryExists(T.PathOf(C.Name)), C.Dir);
    EXPECT_EQ(PathExists(T.PathOf(C.Name)), C.Any);
  }
  EXPECT_TRUE(DirectoryExists(T.Path() + "\\"));
}

TEST_F(FilesOnDisk, FileDataGivesWindowsAttributesFromTheMode) {
  // Mode 0555 has no write bit, which is what makes the folder report faReadOnly below, both
  // directly and through link-dir.
  ASSERT_EQ(::chmod(T.NativeOf("dir").c_str(), 0555), 0);
  WriteNativeFile(T.NativeOf("ro.txt"), "ab");
  ASSERT_EQ(::chmod(T.NativeOf("ro.txt").c_str(), 0444), 0);
  struct {
    const char *Name;
    uint32_t Attributes;
    int64_t Size;
    bool IsSymlink;
  } Cases[] = {
      {"file.txt", faArchive, 5, false},
      {".dotfile", faArchive, 0, false}, // never hidden
      {"ro.txt", faArchive | faReadOnly, 2, false},
      {"dir", faDirectory | faReadOnly, 0, false},
      {"link-file", faArchive, 5, true}, // the target's data
      {"link-dir", faDirectory | faReadOnly, 0, true},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = GetFileData(T.PathOf(C.Name));
    ASSERT_TRUE(D.has_value());
    EXPECT_EQ(D->Attributes, C.Attributes);
    EXPECT_EQ(D->Size, C.Size);
    EXPECT_EQ(D->IsSymlink, C.IsSymlink);
    // stat follows links, as GetFileData does for everything but IsSymlink, so link rows are
    // compared with the mode and time of the target. UnixMode is the whole st_mode, type bits
    // included.
    struct stat St;
    ASSERT_EQ(::stat(T.NativeOf(C.Name).c_str(), &St), 0);
    EXPECT_EQ(D->UnixMode, St.st_mode);
    EXPECT_EQ(D->LastWriteUnix, St.st_mtim.tv_sec);
  }
  // There is no target to describe, so no data comes back, although PathExists is true for the
  // same name.
  EXPECT_FALSE(GetFileData(T.PathOf("link-dangling")).has_value());
  EXPECT_FALSE(GetFileData(T.PathOf("missing")).has_value());
  ::chmod(T.NativeOf("dir").c_str(), 0755);
}

TEST_F(FilesOnDisk, ChangesReturnTheSystemsCode) {
  EXPECT_EQ(CreateDir(T.PathOf("new")), 0);
  EXPECT_TRUE(DirectoryExists(T.PathOf("new")));
  EXPECT_EQ(CreateDir(T.PathOf("new")), EEXIST);
  // Only the last part of the path is created; a missing parent is an error and is not filled in.
  EXPECT_EQ(CreateDir(T.PathOf("none\\new")), ENOENT);
  WriteNativeFile(T.NativeOf("new/f"), "x");
  EXPECT_EQ(RemoveDir(T.PathOf("new")), ENOTEMPTY);
  EXPECT_EQ(DeleteFile(T.PathOf("new\\f")), 0);
  EXPECT_EQ(DeleteFile(T.PathOf("new\\f")), ENOENT);
  // Only failure is required, since systems differ in the code they give for unlinking a folder.
  EXPECT_NE(DeleteFile(T.PathOf("new")), 0); // a folder is not a file
  EXPECT_EQ(RemoveDir(T.PathOf("new")), 0);
  EXPECT_FALSE(PathExists(T.PathOf("new")));
  EXPECT_EQ(RemoveDir(T.PathOf("file.txt")), ENOTDIR);
}

TEST_F(FilesOnDisk, RenameNeverReplacesAnExistingTarget) {
  WriteNativeFile(T.NativeOf("other.txt"), "other");
  // The plain POSIX rename would silently replace other.txt. Here the call must refuse, and the
  // next two lines check that neither file was touched.
  EXPECT_EQ(RenameFile(T.PathOf("file.txt"), T.PathOf("other.txt")), EEXIST);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("file.txt")), "12345");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("other.txt")), "other");
  EXPECT_EQ(RenameFile(T.PathOf("file.txt"), T.PathOf("dir\\moved.txt")), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("dir/moved.txt")), "12345");
  EXPECT_FALSE(PathExists(T.PathOf("file.txt")));
  EXPECT_EQ(RenameFile(T.PathOf("file.txt"), T.PathOf("again.txt")), ENOENT);
}

TEST_F(FilesOnDisk, AttributesAndModesMapToPermissionBits) {
  std::string F = T.NativeOf("file.txt"), D = T.NativeOf("dir");
  // Files and folders follow different rules. Clearing read-only on a file adds just the owner's
  // write bit: 0444 | 0200 = 0644. A folder always ends with the owner's full access, so that its
  // contents stay reachable: 0555 | 0700 = 0755, and 0500 becomes 0700. Of a given mode only the
  // low nine bits are taken: 07755 becomes 0755.
  struct {
    const char *Step;
    bool Folder;
    mode_t Before;
    bool UseMode; // SetFileUnixMode rather than SetFileAttributesEx
    uint32_t Value;
    mode_t After;
  } Cases[] = {
      {"read-only clears every write bit", false, 0666, false, faReadOnly | faArchive, 0444},
      {"not read-only adds owner write", false, 0444, false, faArchive, 0644},
      {"not read-only keeps other bits", false, 0751, false, faNormal, 0751},
      {"hidden and system change nothing", false, 0640, false, faHidden | faSysFile, 0640},
      {"a read-only folder keeps owner rwx", true, 0755, false, faReadOnly | faDirectory, 0755},
      {"a folder missing owner bits gets them", true, 0555, false, faDirectory, 0755},
      {"mode bits are taken", false, 0644, true, 0750, 0750},
      {"setuid, setgid and sticky never", false, 0644, true, 07755, 0755},
      {"the type field is ignored", false, 0644, true, 0100600, 0600},
      {"a folder keeps owner rwx", true, 0755, true, 0500, 0700},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Step);
    const std::string &Native = C.Folder ? D : F;
    // Each row starts from its own mode, so the rows do not depend on one another or on the umask.
    ASSERT_EQ(::chmod(Native.c_str(), C.Before), 0);
    std::string Path = NativeToPath(Native);
    int Rc = C.UseMode ? SetFileUnixMode(Path, C.Value) : SetFileAttributesEx(Path, C.Value);
    EXPECT_EQ(Rc, 0);
    // The mask drops the file type but keeps setuid, setgid and sticky, so the row that forbids
    // them would fail if one were set.
    EXPECT_EQ(ModeOf(Native) & 07777, C.After);
  }
  EXPECT_EQ(SetFileAttributesEx(T.PathOf("missing"), 0), ENOENT);
  EXPECT_EQ(SetFileUnixMode(T.PathOf("missing"), 0644), ENOENT);
}

TEST_F(FilesOnDisk, LastWriteTimeRoundTripsForFilesOnly) {
  // The values include one beyond the signed 32-bit limit of 2147483647 and one before 1970, so a
  // narrowed or unsigned time would not survive the round trip.
  for (int64_t When : {int64_t{315532800}, int64_t{1234567890}, int64_t{4102444800}, int64_t{-86400}}) {
    SCOPED_TRACE(When);
    EXPECT_EQ(SetFileLastWriteUnix(T.PathOf("file.txt"), When), 0);
    auto D = GetFileData(T.PathOf("file.txt"));
    ASSERT_TRUE(D.has_value());
    EXPECT_EQ(D->LastWriteUnix, When);
  }
  auto Before = GetFileData(T.PathOf("dir"));
  // A folder is refused with EISDIR and its time must stay as it was, which is why it was read
  // beforehand.
  EXPECT_EQ(SetFileLastWriteUnix(T.PathOf("dir"), 1234567890), EISDIR);
  EXPECT_EQ(GetFileData(T.PathOf("dir"))->LastWriteUnix, Before->LastWriteUnix);
  EXPECT_EQ(SetFileLastWriteUnix(T.PathOf("missing"), 1234567890), ENOENT);
}

TEST_F(FilesOnDisk, ListingGivesKindsWithoutFollowingLinks) {
  std::vector<TDirEntry> Entries;
  ASSERT_EQ(ListDirectory(T.Path(), Entries), 0);
  // The system lists entries in no fixed order, so they are sorted by name to line up with the
  // table; the dot sorts before the letters.
  std::sort(Entries.begin(), Entries.end(), [](auto &A, auto &B) { return A.Name < B.Name; });
  // A link to a folder is listed as a link and not as a directory, so code that walks down by
  // IsDirectory does not leave the tree. The entries . and .. are not reported.
  struct {
    const char *Name;
    bool IsDirectory, IsSymlink;
  } Expected[] = {
      {".dotfile", false, false},  {"dir", true, false},       {"file.txt", false, false},
      {"link-dangling", false, true}, {"link-dir", false, true}, {"link-file", false, true},
  };
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(Entries.size(), std::size(Expected));
  for (size_t I = 0; I < Entries.size(); ++I) {
    SCOPED_TRACE(Expected[I].Name);
    EXPECT_EQ(Entries[I].Name, Expected[I].Name);
    EXPECT_EQ(Entries[I].IsDirectory, Expected[I].IsDirectory);
    EXPECT_EQ(Entries[I].IsSymlink, Expected[I].IsSymlink);
  }
  EXPECT_EQ(ListDirectory(T.Path()).size(), Entries.size());
  EXPECT_EQ(ListDirectory(T.PathOf("dir")).size(), 0u);
  // Entries still holds the earlier listing here; a failed call has to empty it so that old names
  // are not taken for new ones.
  EXPECT_EQ(ListDirectory(T.PathOf("missing"), Entries), ENOENT);
  EXPECT_TRUE(Entries.empty());
  EXPECT_EQ(ListDirectory(T.PathOf("file.txt"), Entries), ENOTDIR);
}

TEST(RemoveTree, RemovesLinksWithoutTouchingWhatTheyPointTo) {
  TTempDir T;
  // Outside the tree: a folder with content and a file, both reachable
  // through links inside the tree.
  ASSERT_EQ(::mkdir(T.NativeOf("outside").c_str(), 0755), 0);
  WriteNativeFile(T.NativeOf("outside/keep.txt"), "keep");
  ASSERT_EQ(::mkdir(T.NativeOf("outside/sub").c_str(), 0755), 0);
  WriteNativeFile(T.NativeOf("outside/sub/deep.txt"), "deep");
  WriteNativeFile(T.NativeOf("outside.txt"), "file");
  // Made read-only so that a permission change carried through /a/file-link would show in the mode
  // check at the end.
  ASSERT_EQ(::chmod(T.NativeOf("outside.txt").c_str(), 0444), 0);

  // The tree: nested folders, read-only files and folders, links.
  std::string R = T.NativeOf("tree");
  // Parents come before children, since mkdir creates one level at a time; the empty string is the
  // root of the tree.
  for (const char *D : {"", "/a", "/a/b", "/a/b/c", "/ro", "/ro/inner", "/noexec"})
    ASSERT_EQ(::mkdir((R + D).c_str(), 0755), 0) << D;
  for (const char *F : {"/top.txt", "/a/b/c/leaf.txt", "/ro/inner/x", "/ro/file", "/noexec/y"})
    WriteNativeFile(R + F, "data");
  ASSERT_EQ(::chmod((R + "/ro/file").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), (R + "/link-to-outside").c_str()), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), (R + "/a/b/deep-link").c_str()), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside.txt").c_str(), (R + "/a/file-link").c_str()), 0);
  // Resolved from tree/ro: the first .. leads to tree and the second to the temporary folder,
  // where outside lies.
  ASSERT_EQ(::symlink("../../outside", (R + "/ro/rel-link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", (R + "/dangling").c_str()), 0);
  // Permissions are taken away last, because a folder without write access would refuse the files
  // and links created above.
  ASSERT_EQ(::chmod((R + "/ro/inner").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((R + "/ro").c_str(), 0555), 0);
  // With mode 0 the folder can be neither listed nor entered by an ordinary user, so RemoveTree
  // has to give itself access before it can delete the file inside.
  ASSERT_EQ(::chmod((R + "/noexec").c_str(), 0), 0);

  EXPECT_EQ(RemoveTree(T.PathOf("tree")), 0);
  EXPECT_FALSE(PathExists(T.PathOf("tree")));
  EXPECT_EQ(ReadNativeFile(T.NativeOf("outside/keep.txt")), "keep");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("outside/sub/deep.txt")), "deep");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("outside.txt")), "file");
  // chmod follows links, so opening up folders by name without first checking for a link could
  // alter these two modes outside the tree.
  EXPECT_EQ(ModeOf(T.NativeOf("outside")) & 0777, 0755u);
  EXPECT_EQ(ModeOf(T.NativeOf("outside.txt")) & 0777, 0444u);
}

TEST(RemoveTree, ALinkAsTheRootIsUnlinkedNotEntered) {
  TTempDir T;
  ASSERT_EQ(::mkdir(T.NativeOf("target").c_str(), 0755), 0);
  WriteNativeFile(T.NativeOf("target/keep.txt"), "keep");
  ASSERT_EQ(::symlink(T.NativeOf("target").c_str(), T.NativeOf("root-link").c_str()), 0);
  EXPECT_EQ(RemoveTree(T.PathOf("root-link")), 0);
  // PathExists is true even for a dangling link, so a false result here means that the link itself
  // is gone.
  EXPECT_FALSE(PathExists(T.PathOf("root-link")));
  EXPECT_EQ(ReadNativeFile(T.NativeOf("target/keep.txt")), "keep");
  // The same with a trailing separator, which would make the system resolve it.
  ASSERT_EQ(::symlink(T.NativeOf("target").c_str(), T.NativeOf("root-link").c_str()), 0);
  EXPECT_EQ(RemoveTree(T.PathOf("root-link") + "\\"), 0);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("target/keep.txt")), "keep");
}

TEST(RemoveTree, FileAndMissingPath) {
  TTempDir T;
  WriteNativeFile(T.NativeOf("f"), "x");
  EXPECT_EQ(RemoveTree(T.PathOf("f")), 0);
  EXPECT_FALSE(PathExists(T.PathOf("f")));
  // A path that is already missing is reported as ENOENT and not as success, so a caller that does
  // not mind has to allow for that code.
  EXPECT_EQ(RemoveTree(T.PathOf("f")), ENOENT);
}

} // namespace
} // namespace ovk
