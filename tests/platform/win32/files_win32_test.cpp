// Files and folders on the Win32 API: identity path translation, queries,
// attributes, times, listing, tree removal, the current folder and the
// environment.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/platform/win32/win32_test_support.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

// Runs the file functions against the real file system of Windows or Wine and compares their
// results and error codes. The path, current folder, environment and error code tests stand alone;
// the others start from a fixture with a fresh temporary folder holding one small file. Paths from
// PathOf go to the functions being tested, while NativeOf paths go to the helpers that write and
// read content, so effects are checked by a second route. Functions that change something return 0
// on success and a system error code otherwise. Listings are sorted or searched by name, so no
// test depends on the order the system returns.
std::vector<std::string> SortedNames(const std::vector<TDirEntry> &aEntries) {
  std::vector<std::string> Names;
  for (const TDirEntry &E : aEntries) Names.push_back(E.Name);
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The result points into the caller's vector, so it is valid until that vector is changed or
// listed into again. A name that isn't found gives nullptr, which the listing test asserts against
// before it dereferences.
const TDirEntry *FindEntry(const std::vector<TDirEntry> &aEntries, const std::string &aName) {
  for (const TDirEntry &E : aEntries)
    if (E.Name == aName) return &E;
  return nullptr;
}

TEST(Win32Paths, TranslationIsTheIdentity) {
  for (const char *P : {"C:\\a\\b.txt", "C:/mixed\\seps", "\\\\server\\share\\x", "rel\\a", ""}) {
    SCOPED_TRACE(P);
    EXPECT_EQ(PathToNative(P), P);
    EXPECT_EQ(NativeToPath(P), P);
  }
}

TEST(Win32Paths, ExpandFileNameResolvesLikeGetFullPathName) {
  TCurrentDirGuard Guard;
  // The relative cases below are resolved against this folder, so it must be set before they run.
  ASSERT_TRUE(SetCurrentDir("C:\\windows"));
  const struct {
    const char *In, *Out;
  } Cases[] = {
      {"C:\\a\\..\\b\\.\\c", "C:\\b\\c"},
      {"C:\\a\\\\b", "C:\\a\\b"},
      {"C:\\a\\", "C:\\a\\"},          // a trailing separator stays
      {"C:\\..\\..\\x", "C:\\x"},      // ".." stops at the root
      {"x.txt", "C:\\windows\\x.txt"}, // relative to the current folder
      {"\\x", "C:\\x"},                // the current drive's root
      {"c:\\A\\B", "c:\\A\\B"},        // case as given
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(ExpandFileName(C.In), C.Out);
  }
  EXPECT_EQ(ExpandFileName(""), "");
}

TEST(Win32CurrentDir, ADriveRootKeepsItsBackslash) {
  TCurrentDirGuard Guard;
  TTempDir T;
  ASSERT_TRUE(SetCurrentDir("C:\\"));
  EXPECT_EQ(GetCurrentDir(), "C:\\");
  ASSERT_TRUE(SetCurrentDir(T.Path()));
  EXPECT_EQ(GetCurrentDir(), T.Path());
  // A failed change must leave the current folder where it was, which the next line confirms.
  EXPECT_FALSE(SetCurrentDir(T.PathOf("missing")));
  EXPECT_EQ(GetCurrentDir(), T.Path());
}

TEST(Win32Environment, UnsetIsEmptyAndValuesAreUnicode) {
  const std::string Name = "OVK_WIN32_TEST_VALUE";
  {
    // nullopt removes the variable for this scope, and an unset variable must read as no value.
    TScopedWinEnv Unset(Name, std::nullopt);
    EXPECT_FALSE(GetEnvironmentVariable(Name).has_value());
  }
  {
    TScopedWinEnv Korean(Name, "학습지도서 C:\\ebook");
    EXPECT_EQ(GetEnvironmentVariable(Name), "학습지도서 C:\\ebook");
  }
  const std::string Long(5000, 'v'); // beyond any first guess of a buffer
  TScopedWinEnv LongValue(Name, Long);
  EXPECT_EQ(GetEnvironmentVariable(Name), Long);
}

// googletest builds a new fixture object for each test, so changes made to file.txt in one test
// don't reach the next.
class Win32Files : public testing::Test {
protected:
  TTempDir T;
  std::string File() { return T.PathOf("file.txt"); }
  // The content is five bytes long; the size check and the rename test rely on exactly "12345".
  void SetUp() override { WriteNativeFile(T.NativeOf("file.txt"), "12345"); }
};

TEST_F(Win32Files, QueriesTellFilesFoldersAndNothing) {
  EXPECT_TRUE(FileExists(File()));
  EXPECT_FALSE(DirectoryExists(File()));
  EXPECT_TRUE(PathExists(File()));
  EXPECT_TRUE(DirectoryExists(T.Path()));
  EXPECT_TRUE(DirectoryExists(T.Path() + "\\")); // a trailing separator is a folder's
  EXPECT_FALSE(FileExists(T.Path()));
  // Three ways to be missing: the last name, a parent folder as well, and the whole drive. The
  // last one needs Q: to be unmapped on the test machine.
  for (const std::string &Missing : {T.PathOf("missing"), T.PathOf("missing\\deeper"), std::string("Q:\\x")}) {
    SCOPED_TRACE(Missing);
    EXPECT_FALSE(FileExists(Missing));
    EXPECT_FALSE(DirectoryExists(Missing));
    EXPECT_FALSE(PathExists(Missing));
    EXPECT_FALSE(GetFileData(Missing).has_value());
  }
}

TEST_F(Win32Files, FileDataCarriesTheWindowsAttributes) {
  const std::optional<TFileData> F = GetFileData(File());
  ASSERT_TRUE(F.has_value());
  EXPECT_EQ(F->Size, 5);
  EXPECT_EQ(F->Attributes & (faDirectory | faReadOnly), 0u);
  EXPECT_FALSE(F->IsSymlink);
  const std::optional<TFileData> D = GetFileData(T.Path());
  ASSERT_TRUE(D.has_value());
  EXPECT_NE(D->Attributes & faDirectory, 0u);
  // A folder reports size 0, whatever it holds; here it holds file.txt.
  EXPECT_EQ(D->Size, 0);
}

TEST_F(Win32Files, ReadOnlyAttributeGuardsTheFileUntilCleared) {
  // Windows refuses to delete a read-only file, so the delete below must fail with access denied
  // and leave the file in place.
  ASSERT_EQ(SetFileAttributesEx(File(), faReadOnly | faArchive), 0);
  EXPECT_NE(GetFileData(File())->Attributes & faReadOnly, 0u);
  EXPECT_EQ(DeleteFile(File()), WinErrorAccessDenied);
  EXPECT_TRUE(FileExists(File()));
  // Bits that cannot be set (folder, volume) are dropped, not refused.
  ASSERT_EQ(SetFileAttributesEx(File(), faDirectory | faVolumeID), 0);
  // The call replaces the whole attribute set: once the two unsettable bits are dropped nothing is
  // left to set, and the earlier read-only bit is gone too.
  EXPECT_EQ(GetFileData(File())->Attributes & (faReadOnly | faDirectory), 0u);
  EXPECT_EQ(DeleteFile(File()), 0);
  EXPECT_FALSE(PathExists(File()));
}

TEST_F(Win32Files, ChangesReturnTheSystemsCodes) {
  EXPECT_EQ(CreateDir(T.PathOf("d")), 0);
  EXPECT_EQ(CreateDir(T.PathOf("d")), WinErrorAlreadyExists);
  // A missing parent gives "path not found", while a missing last name, as in the delete below,
  // gives "file not found".
  EXPECT_EQ(CreateDir(T.PathOf("no\\such\\parent")), WinErrorPathNotFound);
  EXPECT_EQ(DeleteFile(T.PathOf("missing")), WinErrorFileNotFound);
  EXPECT_NE(RemoveDir(T.PathOf("missing")), 0);
  WriteNativeFile(T.NativeOf("d/inside"), "x");
  EXPECT_NE(RemoveDir(T.PathOf("d")), 0); // not empty
  EXPECT_EQ(DeleteFile(T.PathOf("d\\inside")), 0);
  EXPECT_EQ(RemoveDir(T.PathOf("d")), 0);
  EXPECT_FALSE(DirectoryExists(T.PathOf("d")));
  // Every code has a text of its own, without the system's final period.
  for (int Code : {WinErrorFileNotFound, WinErrorPathNotFound, WinErrorAccessDenied, WinErrorAlreadyExists}) {
    SCOPED_TRACE(Code);
    const std::string Text = SysErrorMessage(Code);
    EXPECT_FALSE(Text.empty());
    EXPECT_NE(Text.back(), '.');
    EXPECT_NE(Text.back(), '\n');
  }
}

TEST_F(Win32Files, RenameNeverReplacesAnExistingTarget) {
  WriteNativeFile(T.NativeOf("other.txt"), "keep");
  EXPECT_EQ(RenameFile(File(), T.PathOf("other.txt")), WinErrorAlreadyExists);
  // Reading the content back shows that the refused rename left the target's data alone, beyond
  // returning the right code.
  EXPECT_EQ(ReadNativeFile(T.NativeOf("other.txt")), "keep");
  EXPECT_EQ(RenameFile(File(), T.PathOf("new.txt")), 0);
  EXPECT_FALSE(PathExists(File()));
  EXPECT_EQ(ReadNativeFile(T.NativeOf("new.txt")), "12345");
}

TEST_F(Win32Files, LastWriteTimeRoundTripsForFilesOnly) {
  // 4102444800 is above 2147483647, the largest signed 32-bit value, so the year 2100 survives
  // only if the time stays 64 bits wide throughout.
  for (int64_t Time : {int64_t{315532800}, int64_t{1234567890}, int64_t{4102444800}}) { // 1980, 2009, 2100
    SCOPED_TRACE(Time);
    ASSERT_EQ(SetFileLastWriteUnix(File(), Time), 0);
    EXPECT_EQ(GetFileData(File())->LastWriteUnix, Time);
  }
  EXPECT_NE(SetFileLastWriteUnix(T.Path(), 1234567890), 0);
  EXPECT_NE(SetFileLastWriteUnix(T.PathOf("missing"), 1234567890), 0);
  // Unix modes have no place on Windows: accepted for a file that exists.
  EXPECT_EQ(SetFileUnixMode(File(), 0755), 0);
  EXPECT_NE(SetFileUnixMode(T.PathOf("missing"), 0755), 0);
}

TEST_F(Win32Files, ListingGivesNamesAndKindsInUtf8) {
  ASSERT_EQ(CreateDir(T.PathOf("폴더")), 0);
  WriteNativeFile(T.NativeOf("폴더/안의 파일.txt"), "x");
  WriteNativeFile(T.NativeOf("Grammar 2.5.txt"), "y");
  std::vector<TDirEntry> Entries;
  ASSERT_EQ(ListDirectory(T.Path(), Entries), 0);
  // The sort compares bytes: "G" (0x47) comes before "f" (0x66), and Korean names in UTF-8 start
  // with higher bytes still. The exact match also shows that "." and ".." are left out.
  EXPECT_EQ(SortedNames(Entries), (std::vector<std::string>{"Grammar 2.5.txt", "file.txt", "폴더"}));
  ASSERT_NE(FindEntry(Entries, "폴더"), nullptr);
  EXPECT_TRUE(FindEntry(Entries, "폴더")->IsDirectory);
  EXPECT_FALSE(FindEntry(Entries, "file.txt")->IsDirectory);
  EXPECT_EQ(SortedNames(ListDirectory(T.PathOf("폴더\\"))), (std::vector<std::string>{"안의 파일.txt"}));
  ASSERT_EQ(CreateDir(T.PathOf("empty")), 0);
  // Entries still holds the earlier listing here, so an empty folder must clear the vector and not
  // merely add nothing to it.
  EXPECT_EQ(ListDirectory(T.PathOf("empty"), Entries), 0);
  EXPECT_TRUE(Entries.empty());
  EXPECT_NE(ListDirectory(T.PathOf("missing"), Entries), 0);
  // Listing a file is told apart from listing a missing folder by its own code.
  EXPECT_EQ(ListDirectory(File(), Entries), WinErrorDirectory);
}

TEST_F(Win32Files, RemoveTreeTakesReadOnlyItemsAndRefusesADriveRoot) {
  ASSERT_EQ(CreateDir(T.PathOf("tree")), 0);
  ASSERT_EQ(CreateDir(T.PathOf("tree\\sub")), 0);
  WriteNativeFile(T.NativeOf("tree/sub/locked.txt"), "disc file");
  WriteNativeFile(T.NativeOf("tree/top.txt"), "x");
  // The read-only file sits one level down, so the removal has to clear the attribute while it
  // descends, not just on the top item.
  ASSERT_EQ(SetFileAttributesEx(T.PathOf("tree\\sub\\locked.txt"), faReadOnly), 0);
  EXPECT_EQ(RemoveTree(T.PathOf("tree") + "\\"), 0);
  EXPECT_FALSE(PathExists(T.PathOf("tree")));
  EXPECT_EQ(RemoveTree(File()), 0); // a file is simply deleted
  EXPECT_FALSE(PathExists(File()));
  EXPECT_NE(RemoveTree(T.PathOf("missing")), 0);
  // Drive roots are refused in three spellings: with a backslash, as the bare drive, and as the
  // root of the current drive.
  for (const char *Root : {"C:\\", "C:", "\\"}) {
    SCOPED_TRACE(Root);
    EXPECT_EQ(RemoveTree(Root), WinErrorAccessDenied);
  }
  EXPECT_TRUE(DirectoryExists("C:\\windows"));
}

TEST_F(Win32Files, FoldersBelowABaseStopAtAFileInTheWay) {
  // The starting text proves that success resets the string to empty and doesn't just leave it
  // untouched.
  std::string Failed = "unchanged";
  EXPECT_EQ(ForceFoldersBelow(T.Path(), "a\\b\\c", Failed), 0);
  EXPECT_TRUE(DirectoryExists(T.PathOf("a\\b\\c")));
  EXPECT_EQ(Failed, "");
  EXPECT_EQ(ForceFoldersBelow(T.Path(), "a\\b", Failed), 0); // already there
  // file.txt is a file, so no folder can be made below it. Failed then names the item in the way,
  // not the full path that was asked for.
  EXPECT_EQ(ForceFoldersBelow(T.Path(), "file.txt\\x", Failed), WinErrorDirectory);
  EXPECT_EQ(Failed, File());
  // From "a" the first ".." returns to the base and the second leaves it, so "up" would land
  // beside the temporary folder. The next line looks for it exactly there.
  EXPECT_NE(ForceFoldersBelow(T.Path(), "a\\..\\..\\up", Failed), 0);
  EXPECT_FALSE(PathExists(T.PathOf("..\\up")));
  // The base itself must already exist; it isn't created along with the folders below it.
  EXPECT_NE(ForceFoldersBelow(T.PathOf("missing"), "x", Failed), 0);
  EXPECT_FALSE(IsSymbolicLink(T.PathOf("a")));
  // Links are not made here: a link item stays a plain file.
  EXPECT_FALSE(SymbolicLinksSupported());
  EXPECT_NE(MakeSymbolicLink(T.PathOf("lnk"), "a"), 0);
  EXPECT_FALSE(PathExists(T.PathOf("lnk")));
}

TEST_F(Win32Files, TimeAndAttributesOnTheOpenFile) {
  {
    TFileStream Out(File(), fmCreate);
    Out.WriteBuffer("data", 4);
    // The time is set after the write, because writing to the file would update it again. Closing
    // the stream at the end of the block must then keep the time that was set.
    EXPECT_EQ(Out.SetLastWriteUnix(1234567890), 0);
    // Read-only is set while the stream is open for writing, so the attribute must still be there
    // once the file is closed.
    EXPECT_EQ(Out.SetAttributes(faReadOnly | faArchive), 0);
    EXPECT_EQ(Out.SetUnixMode(0755), 0);
  }
  const std::optional<TFileData> Data = GetFileData(File());
  ASSERT_TRUE(Data.has_value());
  EXPECT_EQ(Data->LastWriteUnix, 1234567890);
  EXPECT_NE(Data->Attributes & faReadOnly, 0u);
  EXPECT_EQ(ReadNativeFile(T.NativeOf("file.txt")), "data");
  // Takes read-only off again, since a read-only file can't be deleted when the temporary folder
  // is cleaned up.
  ASSERT_EQ(SetFileAttributesEx(File(), faArchive), 0);
}

TEST(Win32StorageErrors, FullReadOnlyAndDeniedAgainstPaths) {
  for (int Code : {112 /* disk full */, 39 /* handle disk full */, 19 /* write protect */, WinErrorAccessDenied})
    EXPECT_TRUE(IsStorageWriteError(Code)) << Code;
  // Success and errors about the path itself don't count as storage errors, so a missing folder
  // isn't mistaken for a full or protected disk.
  for (int Code : {0, WinErrorFileNotFound, WinErrorPathNotFound, WinErrorAlreadyExists, WinErrorDirectory,
                   206 /* name too long */})
    EXPECT_FALSE(IsStorageWriteError(Code)) << Code;
}

TEST_F(Win32Files, RemoveTreeLeavesWhatALinkInsideLeadsTo) {
  // A link made by the host: Wine shows it as a reparse point (as Windows
  // shows a symbolic link) or as the folder itself.
  ASSERT_EQ(CreateDir(T.PathOf("outside")), 0);
  WriteNativeFile(T.NativeOf("outside/precious.txt"), "keep");
  ASSERT_EQ(CreateDir(T.PathOf("tree")), 0);
  // The target is relative to the folder holding the link, so "../outside" in tree means the
  // sibling folder. The Wine check comes first, so on Windows itself no command is run.
  if (!RunningUnderWine() || RunCommand("ln -s ../outside " + ShellQuote(T.NativeOf("tree/link"))) != 0)
    GTEST_SKIP() << "no host shell to make a link with";
  const std::optional<TFileData> Link = GetFileData(T.PathOf("tree\\link"));
  std::vector<TDirEntry> Entries;
  ASSERT_EQ(ListDirectory(T.PathOf("tree"), Entries), 0);
  ASSERT_EQ(Entries.size(), 1u);
  if (!Entries[0].IsSymlink) GTEST_SKIP() << "this Wine shows host links as plain folders";
  // The listing describes the link itself, so it isn't a folder there, although GetFileData below
  // reports the folder attribute of its target. Code that walks a tree by IsDirectory therefore
  // doesn't step into the link.
  EXPECT_FALSE(Entries[0].IsDirectory);
  ASSERT_TRUE(Link.has_value());
  EXPECT_TRUE(Link->IsSymlink);
  EXPECT_NE(Link->Attributes & faDirectory, 0u); // the data of what it leads to
  // The result is kept and judged last. The checks on the outside folder come before the possible
  // skip, so they also run where Wine can't delete the link.
  const int Result = RemoveTree(T.PathOf("tree"));
  // Never entered: what the link leads to stays whatever else happens.
  EXPECT_EQ(ReadNativeFile(T.NativeOf("outside/precious.txt")), "keep");
  EXPECT_TRUE(DirectoryExists(T.PathOf("outside")));
  if (Result != 0 && PathExists(T.PathOf("tree\\link")))
    GTEST_SKIP() << "this Wine cannot delete a host link to a folder (error " << Result << ")";
  EXPECT_EQ(Result, 0);
  EXPECT_FALSE(PathExists(T.PathOf("tree")));
}

} // namespace
} // namespace ovk::test
