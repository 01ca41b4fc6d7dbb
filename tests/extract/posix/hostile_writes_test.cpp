// Extraction with the installed ZIP item routines into a folder that holds
// links, and archives whose paths cannot be made: every write stays inside
// the output folder, never goes through a link, each failure is its own
// item's, and the item after it (after.txt) is still extracted. A canary
// folder beside the output, with a file, a sub-folder and old times, must
// come through unchanged in content, mode and time.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::TTempDir;
using test::TZipBuilder;
using test::WriteNativeFile;

constexpr uint16_t MadeOnUnix = 0x0314;
constexpr uint32_t UnixFile = 0100644u << 16, UnixLink = 0120777u << 16, UnixFolder = (040777u << 16) | 0x10;

// Everything under a native folder, links not followed: relative name ->
// kind, mode, modification time and content.
std::map<std::string, std::string> Snapshot(const std::string &aNative) {
  std::map<std::string, std::string> R;
  auto Add = [&](const fs::path &P, const std::string &Rel) {
    struct stat St;
    if (::lstat(P.c_str(), &St) != 0) return;
    std::string V = std::to_string(St.st_mode) + " " + std::to_string(St.st_mtim.tv_sec) + "." +
                    std::to_string(St.st_mtim.tv_nsec);
    if (S_ISREG(St.st_mode)) V += " " + ReadNativeFile(P.string());
    R[Rel] = V;
  };
  Add(aNative, ".");
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(aNative, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    Add(It->path(), It->path().lexically_relative(aNative).generic_string());
  return R;
}

struct THostileCase {
  const char *What;
  // Prepares the output folder (native paths: root holds out/ and canary/).
  void (*Prepare)(const std::string &aRoot);
  std::vector<std::pair<std::string, uint32_t>> Items; // name, external attributes
  // Items that must fail, with the class and code of the failure event:
  // "io E..." for a folder that cannot be made, "create" for a file.
  std::map<std::string, std::string> Failing;
  // What the output folder holds afterwards (links shown as "name -> target").
  std::set<std::string> Tree;
};

void PrintTo(const THostileCase &C, std::ostream *Os) { *Os << C.What; }

void Nothing(const std::string &) {}

class HostileWrites : public testing::TestWithParam<THostileCase> {
protected:
  void SetUp() override {
    SetCodePages(TCodePages{1252, 437});
    Root = T.Native();
    ASSERT_EQ(::mkdir((Root + "/out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((Root + "/canary").c_str(), 0750), 0);
    ASSERT_EQ(::mkdir((Root + "/canary/sub").c_str(), 0750), 0);
    WriteNativeFile(Root + "/canary/file.txt", "canary");
    ASSERT_EQ(::chmod((Root + "/canary/file.txt").c_str(), 0640), 0);
    for (const char *P : {"/canary/file.txt", "/canary/sub", "/canary"}) {
      struct timespec Old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (Root + P).c_str(), Old, 0), 0);
    }
  }

  // The output tree: folders end in "/", links show their target.
  std::set<std::string> OutputTree() {
    std::set<std::string> R;
    const std::string Out = Root + "/out";
    std::error_code Ec;
    for (auto It = fs::recursive_directory_iterator(Out, Ec); !Ec && It != fs::recursive_directory_iterator();
         It.increment(Ec)) {
      std::string Rel = It->path().lexically_relative(Out).generic_string();
      if (It->is_symlink()) {
        std::string Target = fs::read_symlink(It->path()).string();
        if (Target.compare(0, Root.size(), Root) == 0) Target = "ROOT" + Target.substr(Root.size());
        Rel += " -> " + Target;
      }
      else if (It->is_directory()) Rel += "/";
      R.insert(Rel);
    }
    return R;
  }

  TTempDir T;
  std::string Root;
};

TEST_P(HostileWrites, NothingOutsideChangesAndEveryLaterItemIsExtracted) {
  const THostileCase &C = GetParam();
  C.Prepare(Root);
  const auto CanaryBefore = Snapshot(Root + "/canary");

  TZipBuilder B;
  for (const auto &[Name, Attributes] : C.Items) {
    const std::string Data = Name.back() == '/' ? "" : Attributes == UnixLink ? "sub" : "data of " + Name;
    auto &E = B.Add(Name, Data);
    E.VersionMadeBy = MadeOnUnix;
    E.ExternalAttributes = Attributes;
  }
  B.Add("after.txt", "after").VersionMadeBy = MadeOnUnix;
  B.Entries.back().ExternalAttributes = UnixFile;
  const std::string Bytes = B.Build();
  TReadOnlyMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TAbZipArchive Archive(Stream, "hostile.zip");
  Archive.Load();
  Archive.SetExtractHelper(ExtractZipItemToFile);
  Archive.SetBaseDirectory(T.PathOf("out"));
  Archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  std::map<std::string, std::string> Failed;
  Archive.SetOnProcessItemFailure(
      [&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass Class, int32_t Code) {
        Failed[Item->FileName()] = Class == ecInOutError        ? "io " + std::to_string(Code)
                                   : Class == ecFileCreateError ? "create"
                                                                : "other " + std::to_string(Code);
      });
  // The run goes through whatever fails on the way.
  ASSERT_NO_THROW(Archive.ExtractFiles("*.*"));

  EXPECT_EQ(Failed, C.Failing);
  EXPECT_EQ(ReadNativeFile(Root + "/out/after.txt"), "after");
  EXPECT_EQ(OutputTree(), C.Tree);
  EXPECT_EQ(Snapshot(Root + "/canary"), CanaryBefore);
}

// Folders walked once in a run are not walked again, and items in them are
// made in the folder as walked: one swapped for a link between two of its
// items (here when the later item is confirmed) is never followed; the
// later items go into the folder that was walked. Items that come back to a
// folder after many others are made where they belong; those whose folder
// became a link, walked again once the run let the folder go, meet the
// link and fail.
TEST_F(HostileWrites, AFolderSwappedForALinkBetweenItemsIsNeverFollowed) {
  const auto CanaryBefore = Snapshot(Root + "/canary");
  std::vector<std::string> Names = {"d/1.txt", "e/1.txt", "d/2.txt", "d/sub/3.txt"};
  for (int i = 0; i < 24; ++i) Names.push_back("f" + std::to_string(i) + "/x.txt");
  for (const char *N : {"e/2.txt", "d/4.txt", "f0/y.txt", "g/1.txt"}) Names.push_back(N);
  TZipBuilder B;
  for (const std::string &Name : Names) {
    auto &E = B.Add(Name, "data of " + Name);
    E.VersionMadeBy = MadeOnUnix;
    E.ExternalAttributes = UnixFile;
  }
  const std::string Bytes = B.Build();
  TReadOnlyMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TAbZipArchive Archive(Stream, "swapped.zip");
  Archive.Load();
  Archive.SetExtractHelper(ExtractZipItemToFile);
  Archive.SetBaseDirectory(T.PathOf("out"));
  Archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  const auto Swap = [&](const std::string &aFolder) {
    ASSERT_EQ(::rename((Root + "/out/" + aFolder).c_str(), (Root + "/out/" + aFolder + "-moved").c_str()), 0);
    ASSERT_EQ(::symlink((Root + "/canary").c_str(), (Root + "/out/" + aFolder).c_str()), 0);
  };
  Archive.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *Item, TAbProcessType, bool &Confirm) {
    Confirm = true;
    if (Item->FileName() == "d/2.txt") Swap("d");
    if (Item->FileName() == "e/2.txt") Swap("e");
  });
  std::set<std::string> Failed;
  Archive.SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass, int32_t) {
    Failed.insert(Item->FileName());
  });
  ASSERT_NO_THROW(Archive.ExtractFiles("*.*"));

  EXPECT_EQ(Snapshot(Root + "/canary"), CanaryBefore);
  for (const char *N : {"1.txt", "2.txt", "sub/3.txt"})
    EXPECT_EQ(ReadNativeFile(Root + "/out/d-moved/" + N), "data of d/" + std::string(N)) << N;
  EXPECT_EQ(ReadNativeFile(Root + "/out/e-moved/1.txt"), "data of e/1.txt");
  for (int i = 0; i < 24; ++i) {
    const std::string F = "f" + std::to_string(i);
    EXPECT_EQ(ReadNativeFile(Root + "/out/" + F + "/x.txt"), "data of " + F + "/x.txt");
  }
  EXPECT_EQ(ReadNativeFile(Root + "/out/f0/y.txt"), "data of f0/y.txt");
  EXPECT_EQ(ReadNativeFile(Root + "/out/g/1.txt"), "data of g/1.txt");
  EXPECT_FALSE(PathExists(T.PathOf("out\\d-moved\\4.txt")));
  EXPECT_EQ(Failed, (std::set<std::string>{"d/4.txt", "e/2.txt"}));
}

std::string Io(int aCode) { return "io " + std::to_string(aCode); }

std::string Nested(int aLevels) {
  std::string S;
  for (int I = 0; I < aLevels; ++I) S += "a/";
  return S + "f.txt";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileWrites,
    testing::Values(
        THostileCase{"a link at a file's name is replaced",
                     [](const std::string &R) {
                       ASSERT_EQ(::symlink((R + "/canary/file.txt").c_str(), (R + "/out/victim.txt").c_str()), 0);
                     },
                     {{"victim.txt", UnixFile}},
                     {},
                     {"victim.txt", "after.txt"}},
        THostileCase{"a dangling link at a file's name is replaced",
                     [](const std::string &R) {
                       ASSERT_EQ(::symlink((R + "/canary/new.txt").c_str(), (R + "/out/victim.txt").c_str()), 0);
                     },
                     {{"victim.txt", UnixFile}},
                     {},
                     {"victim.txt", "after.txt"}},
        THostileCase{"a hard link at a file's name is replaced",
                     [](const std::string &R) {
                       ASSERT_EQ(::link((R + "/canary/file.txt").c_str(), (R + "/out/victim.txt").c_str()), 0);
                     },
                     {{"victim.txt", UnixFile}},
                     {},
                     {"victim.txt", "after.txt"}},
        THostileCase{"a folder link on the way fails its items",
                     [](const std::string &R) {
                       ASSERT_EQ(::symlink((R + "/canary").c_str(), (R + "/out/sub").c_str()), 0);
                     },
                     {{"sub/x.txt", UnixFile}, {"sub/deeper/y.txt", UnixFile}, {"sub/", UnixFolder}},
                     {{"sub/x.txt", Io(ELOOP)}, {"sub/deeper/y.txt", Io(ELOOP)}, {"sub/", Io(ELOOP)}},
                     {"sub -> ROOT/canary", "after.txt"}},
        THostileCase{"a relative folder link inside the output is not followed either",
                     [](const std::string &R) {
                       ASSERT_EQ(::mkdir((R + "/out/real").c_str(), 0755), 0);
                       ASSERT_EQ(::symlink("real", (R + "/out/sub").c_str()), 0);
                     },
                     {{"sub/x.txt", UnixFile}},
                     {{"sub/x.txt", Io(ELOOP)}},
                     {"real/", "sub -> real", "after.txt"}},
        THostileCase{"a file, then a folder of its name",
                     Nothing,
                     {{"x", UnixFile}, {"x/", UnixFolder}, {"x/y.txt", UnixFile}},
                     {{"x/", Io(ENOTDIR)}, {"x/y.txt", Io(ENOTDIR)}},
                     {"x", "after.txt"}},
        THostileCase{"a link item, then a file below it",
                     Nothing,
                     {{"lnk", UnixLink}, {"lnk/file", UnixFile}},
                     {{"lnk/file", Io(ENOTDIR)}},
                     {"lnk", "after.txt"}},
        THostileCase{"a name part too long",
                     Nothing,
                     {{std::string(300, 'd'), UnixFile}, {std::string(300, 'c') + "/f.txt", UnixFile}},
                     {{std::string(300, 'd'), "create"}, {std::string(300, 'c') + "/f.txt", Io(ENAMETOOLONG)}},
                     {"after.txt"}},
        THostileCase{"a whole name too long",
                     Nothing,
                     {{std::string(4800, 'n'), UnixFile}, {Nested(10000), UnixFile}},
                     {{std::string(4800, 'n'), "create"}, {Nested(10000), Io(ENAMETOOLONG)}},
                     {"after.txt"}}),
    [](const testing::TestParamInfo<THostileCase> &I) { return "Case" + std::to_string(I.index); });

// A folder item at a folder link: the mode it carries never reaches what
// the link leads to (a canary of another mode).
TEST(HostileWritesDetails, AFolderItemAtALinkChangesNothingThroughIt) {
  TTempDir T;
  ASSERT_EQ(::mkdir(T.NativeOf("out").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(T.NativeOf("canary").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(T.NativeOf("canary").c_str(), T.NativeOf("out/sub").c_str()), 0);
  TZipBuilder B;
  auto &E = B.Add("sub/", "");
  E.VersionMadeBy = MadeOnUnix;
  E.ExternalAttributes = UnixFolder;
  const std::string Bytes = B.Build();
  TReadOnlyMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TAbZipArchive Archive(Stream, "hostile.zip");
  Archive.Load();
  Archive.SetExtractHelper(ExtractZipItemToFile);
  Archive.SetBaseDirectory(T.PathOf("out"));
  Archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  Archive.ExtractFiles("*.*");
  EXPECT_EQ(fs::read_symlink(T.NativeOf("out/sub")).string(), T.NativeOf("canary"));
  struct stat St;
  ASSERT_EQ(::stat(T.NativeOf("canary").c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0700u); // the folder item's 0777 never reached it
}

TEST(HostileWritesDetails, ALinkItemBecomesAPlainFileNobodyElseWritesOrRuns) {
  TTempDir T;
  struct {
    const char *Name;
    uint32_t Attributes;
    uint16_t MadeBy;
    mode_t Mode;
  } Cases[] = {
      {"link-0777", UnixLink, MadeOnUnix, 0644},
      {"link-0700", 0120700u << 16, MadeOnUnix, 0600},
      {"link-0000", 0120000u << 16, MadeOnUnix, 0644}, // no bits: the default
      {"plain-0755", 0100755u << 16, MadeOnUnix, 0755},
      {"dos-link-bits", UnixLink, 20, 0777}, // not made on Unix: an ordinary mode
  };
  TZipBuilder B;
  for (const auto &C : Cases) {
    auto &E = B.Add(C.Name, "target/of/link");
    E.VersionMadeBy = C.MadeBy;
    E.ExternalAttributes = C.Attributes;
  }
  const std::string Bytes = B.Build();
  TReadOnlyMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TAbZipArchive Archive(Stream, "links.zip");
  Archive.Load();
  Archive.SetExtractHelper(ExtractZipItemToFile);
  Archive.SetBaseDirectory(T.Path());
  Archive.SetExtractOptions({eoCreateDirs, eoRestorePath});
  Archive.ExtractFiles("*.*");
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto *Item = dynamic_cast<TAbZipItem *>(Archive.Items(Archive.FindFile(C.Name)));
    EXPECT_EQ(Item->IsUnixSymbolicLink(), C.MadeBy == MadeOnUnix && (C.Attributes >> 28) == 0xA);
    struct stat St;
    ASSERT_EQ(::lstat(T.NativeOf(C.Name).c_str(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(St.st_mode & 07777, C.Mode);
    EXPECT_EQ(ReadNativeFile(T.NativeOf(C.Name)), "target/of/link");
  }
}

} // namespace
} // namespace ovk
