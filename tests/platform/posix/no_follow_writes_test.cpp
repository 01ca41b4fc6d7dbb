// Writing without following links: creating a file over whatever is at its
// name, setting modes and times on the name itself or on the open file,
// making folders below a base without going through a link, making links,
// and which codes count as the storage's refusal. Whatever a link leads to
// (the "outside" folder and file) must stay exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::ReadNativeFile;
using test::TTempDir;
using test::WriteNativeFile;

struct TStamp {
  bool Exists = false;
  mode_t Mode = 0;
  ino_t Inode = 0;
  int64_t MtimeNs = 0;
  std::string Data;
  bool operator==(const TStamp &) const = default;
};

TStamp StampOf(const std::string &aNative) {
  TStamp S;
  struct stat St;
  if (::lstat(aNative.c_str(), &St) != 0) return S;
  S.Exists = true;
  S.Mode = St.st_mode;
  S.Inode = St.st_ino;
  S.MtimeNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  if (S_ISREG(St.st_mode)) S.Data = ReadNativeFile(aNative);
  return S;
}

// A folder and a file outside the place written to, with times in the past
// so that any change shows.
class NoFollowWrites : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(T.NativeOf("outside").c_str(), 0755), 0);
    WriteNativeFile(T.NativeOf("outside/file.txt"), "outside data");
    ASSERT_EQ(::chmod(T.NativeOf("outside/file.txt").c_str(), 0640), 0);
    ASSERT_EQ(::mkdir(T.NativeOf("out").c_str(), 0755), 0);
    for (const char *P : {"outside/file.txt", "outside"}) {
      struct timespec Old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, T.NativeOf(P).c_str(), Old, 0), 0);
    }
    Before = Outside();
  }
  std::pair<TStamp, TStamp> Outside() {
    return {StampOf(T.NativeOf("outside")), StampOf(T.NativeOf("outside/file.txt"))};
  }
  void ExpectOutsideUnchanged() {
    EXPECT_TRUE(Outside() == Before);
    EXPECT_EQ(ReadNativeFile(T.NativeOf("outside/file.txt")), "outside data");
  }
  TTempDir T;
  std::pair<TStamp, TStamp> Before;
};

TEST_F(NoFollowWrites, CreateReplacesWhatIsAtTheNameWithoutWritingThroughIt) {
  struct {
    const char *What;
    void (*Make)(const TTempDir &, const std::string &);
  } Cases[] = {
      {"link to a file", [](const TTempDir &T, const std::string &N) {
         ASSERT_EQ(::symlink(T.NativeOf("outside/file.txt").c_str(), N.c_str()), 0);
       }},
      {"relative link to a file", [](const TTempDir &, const std::string &N) {
         ASSERT_EQ(::symlink("../outside/file.txt", N.c_str()), 0);
       }},
      {"dangling link into the outside folder", [](const TTempDir &T, const std::string &N) {
         ASSERT_EQ(::symlink(T.NativeOf("outside/new.txt").c_str(), N.c_str()), 0);
       }},
      {"link to a folder", [](const TTempDir &T, const std::string &N) {
         ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), N.c_str()), 0);
       }},
      {"hard link", [](const TTempDir &T, const std::string &N) {
         ASSERT_EQ(::link(T.NativeOf("outside/file.txt").c_str(), N.c_str()), 0);
       }},
      {"named pipe", [](const TTempDir &, const std::string &N) { ASSERT_EQ(::mkfifo(N.c_str(), 0644), 0); }},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Native = T.NativeOf("out/name.txt");
    C.Make(T, Native);
    {
      TFileStream Out(NativeToPath(Native), fmCreate);
      Out.WriteBuffer("new", 3);
    }
    struct stat St;
    ASSERT_EQ(::lstat(Native.c_str(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(St.st_nlink, 1u);
    EXPECT_EQ(ReadNativeFile(Native), "new");
    EXPECT_FALSE(StampOf(T.NativeOf("outside/new.txt")).Exists);
    ExpectOutsideUnchanged();
    ASSERT_EQ(::unlink(Native.c_str()), 0);
  }
}

TEST_F(NoFollowWrites, CreateTruncatesAPlainFileInPlaceAndRefusesAFolder) {
  const std::string Native = T.NativeOf("out/plain.txt");
  WriteNativeFile(Native, "old and longer");
  const ino_t Inode = StampOf(Native).Inode;
  {
    TFileStream Out(NativeToPath(Native), fmCreate);
    Out.WriteBuffer("new", 3);
  }
  EXPECT_EQ(ReadNativeFile(Native), "new");
  EXPECT_EQ(StampOf(Native).Inode, Inode);

  ASSERT_EQ(::mkdir(T.NativeOf("out/folder").c_str(), 0755), 0);
  try {
    TFileStream Out(T.PathOf("out\\folder"), fmCreate);
    ADD_FAILURE() << "a folder was opened as a file";
  } catch (const EFCreateError &E) {
    EXPECT_EQ(E.ErrorCode, EISDIR);
  }
  try {
    TFileStream Out(T.PathOf("out\\" + std::string(300, 'n')), fmCreate);
    ADD_FAILURE() << "an over-long name was created";
  } catch (const EFCreateError &E) {
    EXPECT_EQ(E.ErrorCode, ENAMETOOLONG);
  }
}

TEST_F(NoFollowWrites, SettersByNameActOnTheNameItself) {
  ASSERT_EQ(::symlink(T.NativeOf("outside/file.txt").c_str(), T.NativeOf("out/link").c_str()), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), T.NativeOf("out/dirlink").c_str()), 0);
  for (const char *Name : {"out\\link", "out\\dirlink"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(SetFileUnixMode(T.PathOf(Name), 0777), ELOOP);
    EXPECT_EQ(SetFileAttributesEx(T.PathOf(Name), faReadOnly), ELOOP);
    EXPECT_EQ(SetFileLastWriteUnix(T.PathOf(Name), 1234567890), ELOOP);
  }
  ExpectOutsideUnchanged();
  // On a real file and folder they work as before.
  WriteNativeFile(T.NativeOf("out/real"), "x");
  EXPECT_EQ(SetFileUnixMode(T.PathOf("out\\real"), 0600), 0);
  EXPECT_EQ(StampOf(T.NativeOf("out/real")).Mode & 07777, 0600u);
  EXPECT_EQ(SetFileUnixMode(T.PathOf("out"), 0500), 0);
  EXPECT_EQ(StampOf(T.NativeOf("out")).Mode & 07777, 0700u); // a folder keeps owner rwx
}

TEST_F(NoFollowWrites, SettersOnTheOpenFile) {
  const std::string Native = T.NativeOf("out/f");
  TFileStream Out(NativeToPath(Native), fmCreate);
  Out.WriteBuffer("data", 4);
  EXPECT_EQ(Out.SetUnixMode(04755), 0);
  EXPECT_EQ(StampOf(Native).Mode & 07777, 0755u); // never setuid
  EXPECT_EQ(Out.SetAttributes(faReadOnly), 0);
  EXPECT_EQ(StampOf(Native).Mode & 07777, 0555u);
  EXPECT_EQ(Out.SetAttributes(faArchive), 0);
  EXPECT_EQ(StampOf(Native).Mode & 07777, 0755u);
  EXPECT_EQ(Out.SetLastWriteUnix(1234567890), 0);
  EXPECT_EQ(StampOf(Native).MtimeNs, int64_t{1234567890} * 1000000000);
}

TEST_F(NoFollowWrites, FoldersBelowTheBaseNeverGoThroughALink) {
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), T.NativeOf("out/link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", T.NativeOf("out/inner-link").c_str()), 0);
  ASSERT_EQ(::mkdir(T.NativeOf("out/sub").c_str(), 0755), 0);
  WriteNativeFile(T.NativeOf("out/file"), "f");
  const std::string Long(NAME_MAX + 1, 'c');
  std::string Deep;
  for (int I = 0; I < 3000; ++I) Deep += "a\\";
  Deep += "b";
  struct {
    std::string Relative;
    int Code;
    std::string Failed; // relative to out; "*" for the whole path
  } Cases[] = {
      {"", 0, ""},
      {"new\\deeper\\deepest", 0, ""},
      {"sub\\x", 0, ""},
      {"link", ELOOP, "link"},
      {"link\\x\\y", ELOOP, "link"},
      {"inner-link\\x", ELOOP, "inner-link"}, // even to a folder inside
      {"file\\x", ENOTDIR, "file"},
      {"sub\\" + Long + "\\x", ENAMETOOLONG, "sub\\" + Long},
      {Deep, ENAMETOOLONG, "*"},
      {"sub\\..\\..\\outside", EINVAL, ""},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Relative.substr(0, 60));
    std::string Failed = "unchanged";
    EXPECT_EQ(ForceFoldersBelow(T.PathOf("out"), C.Relative, Failed), C.Code);
    if (C.Code == 0) {
      EXPECT_TRUE(DirectoryExists(T.PathOf("out\\" + C.Relative)));
      EXPECT_EQ(Failed, "");
    } else if (C.Failed == "*") {
      EXPECT_EQ(Failed, T.PathOf("out\\" + C.Relative));
    } else if (!C.Failed.empty()) {
      EXPECT_EQ(Failed, T.PathOf("out\\" + C.Failed));
    }
  }
  // Nothing was made for the names that are too long, nor outside.
  EXPECT_FALSE(PathExists(T.PathOf("out\\a")));
  EXPECT_FALSE(PathExists(T.PathOf("out\\sub\\" + Long)));
  ExpectOutsideUnchanged();
  EXPECT_FALSE(PathExists(T.PathOf("outside\\x")));

  // The base itself may be reached through a link: the caller chose it.
  ASSERT_EQ(::symlink(T.NativeOf("out").c_str(), T.NativeOf("base-link").c_str()), 0);
  std::string Failed;
  EXPECT_EQ(ForceFoldersBelow(T.PathOf("base-link"), "made\\here", Failed), 0);
  EXPECT_TRUE(DirectoryExists(T.PathOf("out\\made\\here")));
}

// The folders of one writer, kept open: a folder swapped for a link after
// it was walked is never followed, neither to make, look at or remove a
// file in it nor to walk on below it; what they held goes into the folder
// that was walked. Once let go (cleared, or pushed out by the many folders
// walked since), the path is walked again, and the link refused.
TEST_F(NoFollowWrites, KeptFoldersNeverFollowALinkPutInTheirPlace) {
  TOutputFolders Folders;
  std::string Failed;
  ASSERT_EQ(Folders.Force(T.PathOf("out"), "a\\b", Failed), 0);
  EXPECT_TRUE(Folders.Holds(T.PathOf("out\\a\\b")));
  EXPECT_TRUE(Folders.Holds(T.PathOf("out\\a\\b\\")));
  EXPECT_FALSE(Folders.Holds(T.PathOf("out\\c")));
  Folders.Create(T.PathOf("out\\a\\b\\x"))->WriteBuffer("x", 1);
  // Swapped: out/a/b moved aside, a link to the outside in its place.
  ASSERT_EQ(::rename(T.NativeOf("out/a/b").c_str(), T.NativeOf("out/a/moved").c_str()), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), T.NativeOf("out/a/b").c_str()), 0);
  WriteNativeFile(T.NativeOf("out/a/moved/old"), "old");

  EXPECT_FALSE(Folders.NonFolderAt(T.PathOf("out\\a\\b\\file.txt"))); // outside's file is not seen
  EXPECT_TRUE(Folders.NonFolderAt(T.PathOf("out\\a\\b\\x")));
  EXPECT_TRUE(Folders.NonFolderAt(T.PathOf("out\\a\\b"))); // the link itself, from out/a
  Folders.Create(T.PathOf("out\\a\\b\\file.txt"))->WriteBuffer("new", 3);
  EXPECT_EQ(Folders.Delete(T.PathOf("out\\a\\b\\old")), 0);
  ASSERT_EQ(Folders.Force(T.PathOf("out"), "a\\b\\c", Failed), 0);
  ExpectOutsideUnchanged();
  EXPECT_FALSE(PathExists(T.PathOf("outside\\c")));
  EXPECT_EQ(ReadNativeFile(T.NativeOf("out/a/moved/file.txt")), "new");
  EXPECT_EQ(ReadNativeFile(T.NativeOf("out/a/moved/x")), "x");
  EXPECT_FALSE(PathExists(T.PathOf("out\\a\\moved\\old")));
  EXPECT_TRUE(DirectoryExists(T.PathOf("out\\a\\moved\\c")));

  // Walked again after Clear: the link is refused.
  Folders.Clear();
  EXPECT_EQ(Folders.Force(T.PathOf("out"), "a\\b\\c", Failed), ELOOP);
  EXPECT_EQ(Failed, T.PathOf("out\\a\\b"));

  // Pushed out by many folders walked since: walked again, link refused.
  ASSERT_EQ(Folders.Force(T.PathOf("out"), "first", Failed), 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Folders.Force(T.PathOf("out"), "many\\f" + std::to_string(i), Failed), 0);
  EXPECT_FALSE(Folders.Holds(T.PathOf("out\\first")));
  ASSERT_EQ(::rename(T.NativeOf("out/first").c_str(), T.NativeOf("out/first-moved").c_str()), 0);
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), T.NativeOf("out/first").c_str()), 0);
  EXPECT_EQ(Folders.Force(T.PathOf("out"), "first\\deeper", Failed), ELOOP);
  // A file of a folder not held goes by its path, which still replaces a
  // link at its name.
  ASSERT_EQ(::symlink(T.NativeOf("outside/file.txt").c_str(), T.NativeOf("out/many/f0/l").c_str()), 0);
  EXPECT_FALSE(Folders.Holds(T.PathOf("out\\many\\f0")));
  Folders.Create(T.PathOf("out\\many\\f0\\l"))->WriteBuffer("l", 1);
  EXPECT_FALSE(IsSymbolicLink(T.PathOf("out\\many\\f0\\l")));
  ExpectOutsideUnchanged();
}

// Many writers at once may run out of descriptors: the folders held are
// let go, and the walk and the file still succeed.
TEST_F(NoFollowWrites, KeptFoldersLetGoWhenDescriptorsRunOut) {
  struct rlimit Old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Old), 0);
  const int Probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC); // the lowest free descriptor
  ASSERT_GE(Probe, 0);
  ::close(Probe);
  TOutputFolders Folders;
  std::string Failed;
  struct rlimit Tight = Old;
  Tight.rlim_cur = static_cast<rlim_t>(Probe) + 3; // three descriptors left
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Tight), 0);
  int Codes[6];
  for (int i = 0; i < 6; ++i) Codes[i] = Folders.Force(T.PathOf("out"), "f" + std::to_string(i), Failed);
  // Only the walk and the creation run short of descriptors: the file is
  // written after the limit is back (the sanitizers' own checks need
  // descriptors too).
  bool Created = false;
  std::unique_ptr<TFileStream> File;
  try {
    File = Folders.Create(T.PathOf("out\\f5\\file"));
    Created = true;
  } catch (const std::exception &) {
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Old), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Codes[i], 0) << i;
  ASSERT_TRUE(Created);
  File->WriteBuffer("f", 1);
  File.reset();
  EXPECT_EQ(ReadNativeFile(T.NativeOf("out/f5/file")), "f");
}

TEST_F(NoFollowWrites, SymbolicLinksAreMadeInPlaceOfFilesAndLinksOnly) {
  ASSERT_TRUE(SymbolicLinksSupported());
  WriteNativeFile(T.NativeOf("out/was-file"), "x");
  ASSERT_EQ(::symlink(T.NativeOf("outside").c_str(), T.NativeOf("out/was-link").c_str()), 0);
  ASSERT_EQ(::mkdir(T.NativeOf("out/folder").c_str(), 0755), 0);
  for (const char *Name : {"new", "was-file", "was-link"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(MakeSymbolicLink(T.PathOf(std::string("out\\") + Name), "sub/target.txt"), 0);
    char Buf[64] = {};
    ASSERT_GT(::readlink(T.NativeOf(std::string("out/") + Name).c_str(), Buf, sizeof Buf - 1), 0);
    EXPECT_STREQ(Buf, "sub/target.txt");
    EXPECT_TRUE(IsSymbolicLink(T.PathOf(std::string("out\\") + Name)));
  }
  EXPECT_EQ(MakeSymbolicLink(T.PathOf("out\\folder"), "x"), EISDIR);
  EXPECT_EQ(MakeSymbolicLink(T.PathOf("out\\empty"), ""), EINVAL);
  EXPECT_FALSE(IsSymbolicLink(T.PathOf("out\\folder")));
  ExpectOutsideUnchanged();
}

TEST(StorageWriteErrors, TheStorageRefusingDataAgainstPathsItCannotTake) {
  for (int Code : {ENOSPC, EDQUOT, EROFS, EFBIG, EIO, EACCES, EPERM}) EXPECT_TRUE(IsStorageWriteError(Code)) << Code;
  for (int Code : {0, ENAMETOOLONG, ELOOP, ENOTDIR, EEXIST, EISDIR, ENOENT, EINVAL})
    EXPECT_FALSE(IsStorageWriteError(Code)) << Code;
}

} // namespace
} // namespace ovk
