// The archive object's extraction loop: selection, output paths under the
// base folder, folders, overwriting, events and their order, progress,
// aborts, per-item failures and logging. Results are checked on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::TZipBuilder;

// Every file and folder under a native folder, relative, '/'-separated.
std::set<std::string> TreeOf(const std::string &aNative) {
  // The error_code form turns an absent or unreadable folder into an empty or shortened set
  // instead of an exception. Links to folders are listed but not entered, the iterator's default.
  std::set<std::string> R;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(aNative, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    R.insert(fs::relative(It->path(), aNative).generic_string() + (It->is_directory() ? "/" : ""));
  return R;
}

// An archive in memory with an extraction routine for stored items: it reads
// the local header and the data, checks the CRC-32, writes the file and
// reports progress through the archive's OnProgress, as an item extractor
// does; a directory item becomes a folder.
class ExtractFixture : public testing::Test {
protected:
  // Base is a subfolder of the temporary folder, not the folder itself, so that a file written one
  // level too high still lands where TreeOf(Dir.Native()) can see it. A failed ASSERT here keeps
  // the test body from running.
  void SetUp() override {
    SetCodePages(TCodePages{1252, 437});
    Base = Dir.Path() + "\\out";
    ASSERT_EQ(CreateDir(Base), 0);
  }

  // aOnDemand: the directory kept, the items made one at a time.
  TAbZipArchive &Open(const TZipBuilder &B, bool aOnDemand = false) {
    // Each call makes a new archive, so options, tags and handlers start afresh and a reference
    // from an earlier call is dead.
    Bytes = B.Build();
    Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Archive = std::make_unique<TAbZipArchive>(*Stream, "test.zip");
    Archive->SetItemsOnDemand(aOnDemand);
    Archive->Load();
    Archive->SetBaseDirectory(Base);
    // Runs for each item the archive decides to extract. The name is noted before the work, so
    // Extracted also holds items that then fail.
    Archive->SetExtractHelper([this](TObject &Sender, TAbArchiveItem *Item, const std::string &NewName) {
      EXPECT_EQ(&Sender, Archive.get());
      Extracted.push_back(NewName);
      ExtractStored(*dynamic_cast<TAbZipItem *>(Item), NewName);
    });
    // One line per failure as name:type:class:code, so bad.txt:2:0:19 is a failed extraction with
    // code 19.
    Archive->SetOnProcessItemFailure(
        [this](TObject &, TAbArchiveItem *Item, TAbProcessType Type, TAbErrorClass Class, int32_t Code) {
          Failures.push_back(Item->FileName() + ":" + std::to_string(static_cast<int>(Type)) + ":" +
                             std::to_string(static_cast<int>(Class)) + ":" + std::to_string(Code));
        });
    return *Archive;
  }

  void ExtractStored(TAbZipItem &Item, const std::string &NewName) {
    if (Item.IsDirectory()) {
      ForceDirectoryPath(NewName);
      return;
    }
    TStream &S = Archive->Stream();
    // Loading the local header has to leave the stream at the first data byte, past the name and
    // the extra block, since the read below starts right there. The length comes from the
    // directory item, not from the local header.
    S.Seek(Item.RelativeOffset(), soBeginning);
    TAbZipLocalFileHeader Local;
    Local.LoadFromStream(S);
    std::string Data(static_cast<size_t>(Item.CompressedSize()), '\0');
    S.ReadBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    {
      // The inner block closes the file before the checksum is compared, and on an abort as well,
      // when the exception leaves it.
      TFileStream Out(NewName, fmCreate);
      Out.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
      bool Abort = false;
      // One fixed report of 50 percent after the data is written; the abort test expects exactly
      // this value.
      Archive->OnProgress()(50, Abort);
      if (Abort) {
        // The status must be set before the throw: it is what makes the archive refuse the next
        // item after an abort.
        Archive->SetStatus(asInvalid);
        throw EAbUserAbort();
      }
    }
    // Checked last, so an item with a wrong checksum leaves its file on disk.
    if (test::ReferenceCrc32(Data) != Item.CRC32()) throw EAbZipBadCRC();
  }

  std::string Read(const std::string &aRelative) { return test::ReadNativeFile(Dir.NativeOf("out/" + aRelative)); }

  // Members are destroyed in reverse order: the archive goes before its stream, the stream before
  // the bytes it was built from, and the folder is removed last.
  TTempDir Dir;
  std::string Base;
  std::string Bytes;
  std::unique_ptr<TReadOnlyMemoryStream> Stream;
  std::unique_ptr<TAbZipArchive> Archive;
  std::vector<std::string> Extracted;
  std::vector<std::string> Failures;
  std::string MemoryCopy;
};

TEST_F(ExtractFixture, RestorePathBuildsTheFoldersUnderTheBase) {
  TZipBuilder B;
  B.Add("Data/Sub/File.bin", "payload");
  B.Add("top.txt", "top");
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  A.ExtractFiles("*.*");
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")),
            (std::set<std::string>{"Data/", "Data/Sub/", "Data/Sub/File.bin", "top.txt"}));
  EXPECT_EQ(Read("Data/Sub/File.bin"), "payload");
  EXPECT_EQ(Extracted.front(), Base + "\\Data\\Sub\\File.bin");
  EXPECT_TRUE(Failures.empty());
}

TEST_F(ExtractFixture, EveryRunMakesAndChecksItsFoldersAgain) {
  // Folders in a mixed order of depths: a folder made for one item serves
  // the later ones of the run.
  TZipBuilder B;
  B.Add("a/b/c/1.txt", "1");
  B.Add("a/2.txt", "2");
  B.Add("a/b/3.txt", "3");
  B.Add("x/4.txt", "4");
  B.Add("a/b/c/d/5.txt", "5");
  B.Add("a/b/c/6.txt", "6");
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  const std::set<std::string> Tree{"a/",        "a/2.txt",   "a/b/",          "a/b/3.txt",  "a/b/c/",
                                   "a/b/c/1.txt", "a/b/c/6.txt", "a/b/c/d/", "a/b/c/d/5.txt", "x/",
                                   "x/4.txt"};
  A.ExtractFiles("*.*");
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), Tree);
  // Nothing of one run's folders is taken for granted by the next.
  fs::remove_all(Dir.NativeOf("out/a"));
  A.ExtractFiles("*.*");
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), Tree);
  EXPECT_TRUE(Failures.empty());
#ifndef _WIN32
  // A link put in place of a folder between runs is found, not followed.
  fs::remove_all(Dir.NativeOf("out/a/b"));
  // A sibling of out: were the link followed, the files would show up here.
  ASSERT_EQ(CreateDir(Dir.Path() + "\\elsewhere"), 0);
  fs::create_directory_symlink(Dir.NativeOf("elsewhere"), Dir.NativeOf("out/a/b"));
  A.ExtractFiles("*.*");
  // Files 1, 3, 5 and 6 go through the link; a/2.txt and x/4.txt do not and still succeed.
  EXPECT_EQ(Failures.size(), 4u); // the four items below a/b
  EXPECT_TRUE(TreeOf(Dir.NativeOf("elsewhere")).empty());
#endif
}

// eoCreateDirs alone has nothing to create here: with the folder part dropped, the file lands
// straight in the base folder.
TEST_F(ExtractFixture, WithoutRestorePathOnlyTheNameIsKept) {
  TZipBuilder B;
  B.Add("Data/Sub/File.bin", "payload");
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs});
  A.ExtractFiles("*.*");
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"File.bin"}));
}

TEST_F(ExtractFixture, MissingFolderWithoutCreateDirsEndsTheRun) {
  TZipBuilder B;
  B.Add("first.txt", "1");
  B.Add("Data/Sub/File.bin", "2");
  B.Add("last.txt", "3");
  auto &A = Open(B);
  A.SetExtractOptions({eoRestorePath});
  EXPECT_THROW(A.ExtractFiles("*.*"), EAbNoSuchDirectory);
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"first.txt"}));
}

// Three option sets over the same folder entry: with both the folder is made, with eoCreateDirs
// alone the item is confirmed but dropped before the helper, and with none it is not even
// confirmed.
TEST_F(ExtractFixture, DirectoryEntriesMakeFoldersOnlyWithBothOptions) {
  TZipBuilder B;
  B.Add("Data/Empty/").ExternalAttributes = 0x10;
  {
    auto &A = Open(B);
    A.SetExtractOptions({eoCreateDirs, eoRestorePath});
    A.ExtractFiles("*.*");
    EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"Data/", "Data/Empty/"}));
    EXPECT_EQ(Extracted, (std::vector<std::string>{Base + "\\Data\\Empty"}));
  }
  // The three runs share one base folder and one Extracted list, so both are emptied here.
  RemoveTree(Base + "\\Data");
  Extracted.clear();
  {
    auto &A = Open(B);
    A.SetExtractOptions({eoCreateDirs});
    int Confirms = 0, Others = 0;
    A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *, TAbProcessType, bool &) { ++Confirms; });
    A.SetOnConfirmOverwrite([&](std::string &, bool &) { ++Others; });
    A.ExtractFiles("*.*");
    EXPECT_EQ(Confirms, 1);
    EXPECT_EQ(Others, 0);
    EXPECT_TRUE(Extracted.empty());
    EXPECT_TRUE(TreeOf(Dir.NativeOf("out")).empty());
  }
  {
    auto &A = Open(B);
    A.SetExtractOptions({});
    int Confirms = 0;
    A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *, TAbProcessType, bool &) { ++Confirms; });
    A.ExtractFiles("*.*");
    EXPECT_EQ(Confirms, 0); // passed over before ExtractAt
  }
}

TEST_F(ExtractFixture, StoredNamesNeverLeaveTheBaseFolder) {
  // Climbs with either slash, network paths, rooted paths and a name with a zero byte. The last
  // needs its explicit length of 17, or the string would end after ev.
  const std::string Hostile[] = {"../evil.txt",
                                 "..\\evil.txt",
                                 "a/../../evil.txt",
                                 "\\\\srv\\share\\evil.txt",
                                 "//srv/share/evil.txt",
                                 "/tmp/evil.txt",
                                 "\\evil.txt",
                                 "sub/../../../evil.txt",
                                 std::string("ev\0il/../../x.txt", 17)};
  TZipBuilder B;
  for (const auto &N : Hostile) B.Add(N, "evil");
  B.Add("good.txt", "good");
  // A name from a 0x7075 field that leaves the folder, over a harmless raw name.
  B.Add("harmless.txt", "evil").CentralExtra =
      TZipBuilder::SubField(0x7075, TZipBuilder::UnicodePathData("harmless.txt", "../../evil.txt"));
  // The same through a wide name.
  B.Add("harmless2.txt", "evil").CentralExtra =
      TZipBuilder::SubField(0x554E, TZipBuilder::WideNameData(u"..\\..\\evil.txt"));
  const std::set<std::string> Outside = TreeOf(Dir.Native());
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  A.ExtractFiles("*.*");
  std::set<std::string> After = TreeOf(Dir.Native());
  // One new name in all: the file of good.txt. A stray folder such as sub or a would raise the
  // count as well.
  EXPECT_EQ(After.size(), Outside.size() + 1);
  EXPECT_TRUE(After.count("out/good.txt"));
  EXPECT_EQ(Extracted, (std::vector<std::string>{Base + "\\good.txt"}));
  EXPECT_TRUE(Failures.empty()); // skipped silently
  // The host may have its own /tmp/evil.txt, so only one with this test's content counts.
  EXPECT_FALSE(fs::exists("/tmp/evil.txt") && test::ReadNativeFile("/tmp/evil.txt") == "evil");
}

TEST_F(ExtractFixture, ColonsAndDotNamesAreOrdinaryWhereTheSystemGivesThemNoMeaning) {
  // A drive, a stream, "..." or a "." part on Windows; ordinary names (and a
  // dropped "." part) elsewhere, always inside the base folder.
  TZipBuilder B;
  for (const char *N : {"C:\\x.txt", "C:y.txt", "...", "man/JSON::PP.3pm", "./dot/./z.txt"}) B.Add(N, N);
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  A.ExtractFiles("*.*");
  std::set<std::string> Got;
  for (const std::string &F : TreeOf(Dir.Native()))
    if (F.rfind("out/", 0) == 0) Got.insert(F);
  // Decided at run time. With Windows names four of the five entries are refused; elsewhere the
  // backslash still separates, so C: becomes a folder holding x.txt.
  if (SystemNamesAreWindows()) {
    EXPECT_EQ(Got, (std::set<std::string>{"out/", "out/dot/", "out/dot/z.txt"}));
  } else {
    EXPECT_EQ(Got, (std::set<std::string>{"out/", "out/C:/", "out/C:/x.txt", "out/C:y.txt", "out/...", "out/man/",
                                          "out/man/JSON::PP.3pm", "out/dot/", "out/dot/z.txt"}));
    EXPECT_EQ(test::ReadNativeFile(Dir.NativeOf("out/man/JSON::PP.3pm")), "man/JSON::PP.3pm");
    EXPECT_EQ(test::ReadNativeFile(Dir.NativeOf("out/C:/x.txt")), "C:\\x.txt");
  }
  EXPECT_EQ(test::ReadNativeFile(Dir.NativeOf("out/dot/z.txt")), "./dot/./z.txt");
  EXPECT_TRUE(Failures.empty());
}

// Four runs over a planted a.txt. A new archive is opened for each, so a handler from one run is
// gone in the next.
TEST_F(ExtractFixture, OverwriteQuestion) {
  TZipBuilder B;
  B.Add("a.txt", "new");
  test::WriteNativeFile(Dir.NativeOf("out/a.txt"), "old");
  {
    auto &A = Open(B);
    A.ExtractFiles("*.*");
    EXPECT_EQ(Read("a.txt"), "new"); // no handler: overwritten
  }
  test::WriteNativeFile(Dir.NativeOf("out/a.txt"), "old");
  {
    auto &A = Open(B);
    std::string Asked;
    A.SetOnConfirmOverwrite([&](std::string &Name, bool &Confirm) {
      Asked = Name;
      Confirm = false;
    });
    A.ExtractFiles("*.*");
    EXPECT_EQ(Asked, Base + "\\a.txt");
    EXPECT_EQ(Read("a.txt"), "old");
    EXPECT_TRUE(Failures.empty());
  }
  {
    auto &A = Open(B);
    // Changing Name redirects the extraction. Confirm is left as it came, which means yes, and
    // a.txt keeps the old content that the last run starts from.
    A.SetOnConfirmOverwrite([&](std::string &Name, bool &) { Name = Base + "\\renamed.txt"; });
    A.ExtractFiles("*.*");
    EXPECT_EQ(Read("renamed.txt"), "new");
    EXPECT_EQ(Read("a.txt"), "old");
  }
  {
    auto &A = Open(B);
    A.SetLooksBeforeReplacing(false);
    bool Asked = false;
    A.SetOnConfirmOverwrite([&](std::string &, bool &Confirm) {
      Asked = true;
      Confirm = false;
    });
    A.ExtractFiles("*.*");
    EXPECT_FALSE(Asked);
    EXPECT_EQ(Read("a.txt"), "new"); // replaced without a look
  }
}

TEST_F(ExtractFixture, FailureOfOneItemIsReportedAndTheNextIsExtracted) {
  TZipBuilder B;
  // A wrong checksum in the headers makes the helper throw EAbZipBadCRC after writing the file;
  // the archive turns this into a failure event and goes on.
  B.Add("bad.txt", "data").Crc = 0x12345678;
  B.Add("good.txt", "fine");
  auto &A = Open(B);
  A.ExtractFiles("*.*");
  EXPECT_EQ(Failures, (std::vector<std::string>{"bad.txt:2:0:19"})); // ptExtract, ecMorvane, 19
  EXPECT_EQ(Read("good.txt"), "fine");
}

TEST_F(ExtractFixture, NoRoutineInstalledFailsEachItemWithNoExtraction) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  auto &A = Open(B);
  // Clears the helper that Open installed. Each item then fails on its own with code 3 and the run
  // goes to its end.
  A.SetExtractHelper(nullptr);
  A.ExtractFiles("*.*");
  EXPECT_EQ(Failures, (std::vector<std::string>{"a.txt:2:0:3", "b.txt:2:0:3"}));
}

TEST_F(ExtractFixture, ArchiveProgressAfterEveryIndexThenOneHundred) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("skip.bin", "2");
  B.Add("c.txt", "3");
  auto &A = Open(B);
  std::vector<int> Seen;
  A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &) { Seen.push_back(P); });
  A.ExtractFiles("*.txt");
  // The share of indexes passed, rounded down: 100 / 3 = 33, 200 / 3 = 66, then 100, and a closing
  // 100. skip.bin counts although the mask leaves it out.
  EXPECT_EQ(Seen, (std::vector<int>{33, 66, 100, 100}));
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"a.txt", "c.txt"}));
}

// With no items even the closing 100 is left out.
TEST_F(ExtractFixture, EmptyArchiveRaisesNoEvent) {
  TZipBuilder B;
  auto &A = Open(B);
  int Events = 0;
  A.SetOnArchiveProgress([&](TObject &, uint8_t, bool &) { ++Events; });
  A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *, TAbProcessType, bool &) { ++Events; });
  A.ExtractFiles("*.*");
  A.ExtractTaggedItems();
  EXPECT_EQ(Events, 0);
}

TEST_F(ExtractFixture, AbortFromArchiveProgressEndsTheRunAfterTheCurrentItem) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  B.Add("c.txt", "3");
  auto &A = Open(B);
  // Reports are 33 after a.txt and 66 after b.txt, so the abort comes when b.txt is already on
  // disk and c.txt not yet begun.
  A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &Abort) { Abort = P > 50; });
  EXPECT_THROW(A.ExtractFiles("*.*"), EAbUserAbort);
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"a.txt", "b.txt"}));
}

// An abort inside the helper is caught like an error of b.txt and reported with code 9. It ends
// the run only through the invalid status, which c.txt then meets.
TEST_F(ExtractFixture, AbortInsideAnItemInvalidatesTheArchive) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  B.Add("c.txt", "3");
  auto &A = Open(B);
  std::vector<std::string> Progress;
  A.SetOnArchiveItemProgress([&](TObject &, TAbArchiveItem *Item, uint8_t P, bool &Abort) {
    Progress.push_back(Item->FileName() + "@" + std::to_string(P));
    Abort = Item->FileName() == "b.txt";
  });
  EXPECT_THROW(A.ExtractFiles("*.*"), EAbNoArchive); // from c.txt's EnsureValid
  EXPECT_EQ(Progress, (std::vector<std::string>{"a.txt@50", "b.txt@50"}));
  EXPECT_EQ(Failures, (std::vector<std::string>{"b.txt:2:0:9"}));
  EXPECT_EQ(A.Status(), asInvalid);
}

TEST_F(ExtractFixture, EventsOfOneItemComeInOrder) {
  TZipBuilder B;
  B.Add("a.txt", "x").Crc = 1;
  test::WriteNativeFile(Dir.NativeOf("out/a.txt"), "old");
  auto &A = Open(B);
  std::vector<std::string> Order;
  A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *, TAbProcessType T, bool &) {
    Order.push_back("confirm" + std::to_string(static_cast<int>(T)));
  });
  A.SetOnConfirmOverwrite([&](std::string &, bool &) { Order.push_back("overwrite"); });
  A.SetOnArchiveItemProgress([&](TObject &, TAbArchiveItem *, uint8_t, bool &) { Order.push_back("item"); });
  A.SetOnProcessItemFailure(
      [&](TObject &, TAbArchiveItem *, TAbProcessType, TAbErrorClass, int32_t) { Order.push_back("failure"); });
  A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &) { Order.push_back("archive" + std::to_string(P)); });
  A.ExtractFiles("*.*");
  // The failed item still counts as progress: 1 of 1 gives 100, followed by the closing 100.
  EXPECT_EQ(Order, (std::vector<std::string>{"confirm2", "overwrite", "item", "failure", "archive100", "archive100"}));
}

// A run over items made from the kept directory goes as one over the list:
// the same items confirmed, files, failures and progress; an item taken
// from the run (as a caller that finishes items elsewhere does) stays its
// taker's after the run, and only the item of the run's step can be taken.
TEST_F(ExtractFixture, ItemsMadeOnDemandRunAsTheListsAndMayBeTaken) {
  // One item for each way through the loop: a folder, a good file to be taken, a bad checksum, an
  // unsafe name, a masked name and a file in a folder already made.
  TZipBuilder B;
  B.Add("docs/").ExternalAttributes = 0x10;
  B.Add("docs/a.txt", "alpha");
  B.Add("bad.txt", "data").Crc = 0x12345678;
  B.Add("../up.txt", "unsafe");
  B.Add("skip.bin", "masked");
  B.Add("docs/b.txt", "beta");
  struct TRun {
    std::vector<std::string> Confirmed, Extracted, Failures;
    std::vector<int> Progress;
    std::set<std::string> Tree;
  };
  // Declared outside Run, so a taken item outlives the run it came from.
  std::vector<std::unique_ptr<TAbArchiveItem>> Taken;
  const auto Run = [&](bool aOnDemand) {
    RemoveTree(Base);
    EXPECT_EQ(CreateDir(Base), 0);
    Extracted.clear();
    Failures.clear();
    TRun R;
    auto &A = Open(B, aOnDemand);
    EXPECT_EQ(A.Directory() != nullptr, aOnDemand);
    A.SetExtractOptions({eoCreateDirs, eoRestorePath});
    A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *Item, TAbProcessType, bool &) {
      R.Confirmed.push_back(Item->FileName());
      if (Item->FileName() != "docs/a.txt") return;
      // Taking hands over ownership but leaves the object alive, so the run can go on and extract
      // docs/a.txt. In list mode the answer is null and the item stays with the archive.
      std::unique_ptr<TAbArchiveItem> Took = A.TakeItem(Item);
      EXPECT_EQ(Took != nullptr, aOnDemand);
      EXPECT_EQ(A.TakeItem(Item), nullptr); // once
      if (Took) Taken.push_back(std::move(Took));
    });
    A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &) { R.Progress.push_back(P); });
    A.ExtractFilesEx("*.*", "*.bin");
    EXPECT_EQ(A.TakeItem(A.CurrentItem()), nullptr); // outside a run
    R.Extracted = Extracted;
    R.Failures = Failures;
    R.Tree = TreeOf(Dir.NativeOf("out"));
    return R;
  };
  const TRun List = Run(false);
  const TRun OnDemand = Run(true);
  EXPECT_EQ(OnDemand.Confirmed, List.Confirmed);
  EXPECT_EQ(OnDemand.Extracted, List.Extracted);
  EXPECT_EQ(OnDemand.Failures, List.Failures);
  EXPECT_EQ(OnDemand.Progress, List.Progress);
  EXPECT_EQ(OnDemand.Tree, List.Tree);
  // Comparing the runs with each other would pass if both were wrong alike, so one is also held
  // against fixed names. bad.txt is there because its file is written before the checksum fails.
  EXPECT_EQ(List.Tree, (std::set<std::string>{"docs/", "docs/a.txt", "docs/b.txt", "bad.txt"}));
  ASSERT_EQ(Taken.size(), 1u);
  EXPECT_EQ(Taken[0]->FileName(), "docs/a.txt");
  EXPECT_EQ(Read("docs/a.txt"), "alpha");
}

TEST_F(ExtractFixture, DeclinedItemIsSkippedWithoutFailure) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  auto &A = Open(B);
  A.SetOnConfirmProcessItem([&](TObject &, TAbArchiveItem *Item, TAbProcessType, bool &Confirm) {
    Confirm = Item->FileName() != "a.txt";
  });
  A.ExtractFiles("*.*");
  // A refusal is the caller's choice, not an error: no file and no failure event.
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"b.txt"}));
  EXPECT_TRUE(Failures.empty());
}

TEST_F(ExtractFixture, MasksAndTags) {
  TZipBuilder B;
  B.Add("docs/readme.txt", "r");
  B.Add("docs/notes.ini", "n");
  B.Add("bin/tool.exe", "t");
  B.Add("docs/").ExternalAttributes = 0x10;
  auto &A = Open(B);
  A.SetExtractOptions({eoCreateDirs, eoRestorePath});
  // The first argument is a list of masks separated by semicolons, the second takes matches away
  // again: notes.ini fits *.ini but also notes.*. A mask without a folder part matches names below
  // docs too.
  A.ExtractFilesEx("*.txt; *.ini", "notes.*");
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"docs/", "docs/readme.txt"}));
  RemoveTree(Base + "\\docs");
  A.TagItems("bin\\*.*");
  // Adds to the tag set above. The mask tags the folder entry alone, not what lies below it, so
  // docs comes back empty.
  A.TagItems("docs");
  A.ExtractTaggedItems();
  EXPECT_EQ(TreeOf(Dir.NativeOf("out")), (std::set<std::string>{"bin/", "bin/tool.exe", "docs/"}));
  A.ClearTags();
  for (int i = 0; i < A.Count(); ++i) EXPECT_FALSE(A.Items(i)->Tagged());
}

TEST_F(ExtractFixture, ExtractAtWithANewNameAndExtractToStream) {
  TZipBuilder B;
  B.Add("a.txt", "alpha");
  B.Add("b.txt", "beta").Crc = 7;
  auto &A = Open(B);
  // A name given here is used as it is, in place of the stored one joined to the base folder.
  A.ExtractAt(0, Base + "\\chosen.name");
  EXPECT_EQ(Read("chosen.name"), "alpha");

  TMemoryStream Out;
  A.SetExtractToStreamHelper([&](TObject &, TAbArchiveItem *Item, TStream &S) {
    if (Item->FileName() == "b.txt") throw EAbZipBadCRC();
    S.WriteBuffer("alpha", 5);
  });
  A.ExtractToStream("A.TXT", Out); // names match without regard to ASCII case
  EXPECT_EQ(Out.Size(), 5);
  A.ExtractToStream("missing.txt", Out);
  EXPECT_TRUE(Failures.empty());
  // The helper's exception is caught and reported as a failure event, while the unknown name above
  // raised neither.
  A.ExtractToStream("b.txt", Out);
  EXPECT_EQ(Failures, (std::vector<std::string>{"b.txt:2:0:19"}));
}

TEST_F(ExtractFixture, TestTaggedItemsStopsAtTheFirstFailure) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  B.Add("c.txt", "3");
  auto &A = Open(B);
  std::vector<std::string> Tested;
  A.SetTestHelper([&](TObject &, TAbArchiveItem *Item) {
    Tested.push_back(Item->FileName());
    if (Item->FileName() == "b.txt") throw EAbZipBadCRC();
  });
  A.TagItems("*.*");
  // Unlike extraction, a test run lets the helper's error through to the caller: c.txt is not
  // tested and no failure event is raised.
  EXPECT_THROW(A.TestTaggedItems(), EAbZipBadCRC);
  EXPECT_EQ(Tested, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(Failures.empty());
}

TEST_F(ExtractFixture, LogLinesAreUtf16WithTheActionWord) {
  TZipBuilder B;
  // Flag 0x0800 marks the name as UTF-8, so C3 A9 is read as one letter whatever the code pages
  // are.
  B.Add("caf\xC3\xA9.txt", "x").Flags = 0x0800;
  auto &A = Open(B);
  A.SetLogFile(Dir.PathOf("log.txt"));
  A.SetLogging(true);
  A.ExtractFiles("*.*");
  A.SetLogging(false);
  std::string Raw = test::ReadNativeFile(Dir.NativeOf("log.txt"));
  ASSERT_EQ(Raw.size() % 2, 0u);
  // Joins two bytes, low one first: E9 00 gives U+00E9. The casts to uint8_t keep bytes from 0x80
  // up from sign-extending into the high half.
  std::u16string Units;
  for (size_t i = 0; i < Raw.size(); i += 2)
    Units += static_cast<char16_t>(static_cast<uint8_t>(Raw[i]) | static_cast<uint8_t>(Raw[i + 1]) << 8);
  std::string Text = Utf16ToUtf8(Units);
  size_t Break = Text.find("\r\n");
  ASSERT_NE(Break, std::string::npos);
  EXPECT_EQ(Text.rfind("test.zip logging ", 0), 0u) << Text;
  std::string Second = Text.substr(Break + 2);
  EXPECT_EQ(Second.rfind("caf\xC3\xA9.txt extracted ", 0), 0u) << Second;
  EXPECT_EQ(Second.substr(Second.size() - 2), "\r\n");
  EXPECT_NE(static_cast<uint8_t>(Raw[0]), 0xFF); // no byte-order mark

  A.SetLogFile(Dir.PathOf("no-such-folder\\log.txt"));
  // A plain try, since the message and the code are checked too. Setting the name is accepted; the
  // error is expected when logging is switched on.
  try {
    A.SetLogging(true);
    FAIL() << "no error";
  } catch (const EAbException &E) {
    EXPECT_STREQ(E.what(), "Error creating Log File");
    EXPECT_EQ(E.ErrorCode, 0);
  }
}

TEST_F(ExtractFixture, BaseDirectoryRules) {
  TZipBuilder B;
  auto &A = Open(B);
  // One trailing backslash is stripped, but not when it is the whole path or, as below, follows a
  // colon.
  A.SetBaseDirectory(Base + "\\");
  EXPECT_EQ(A.BaseDirectory(), Base);
  A.SetBaseDirectory("");
  EXPECT_EQ(A.BaseDirectory(), "");
  A.SetBaseDirectory("\\");
  EXPECT_EQ(A.BaseDirectory(), "\\");
  // A trailing backslash after a colon stays (the "C:\" rule).
  ASSERT_EQ(CreateDir(Base + "\\x:"), 0);
  A.SetBaseDirectory(Base + "\\x:\\");
  EXPECT_EQ(A.BaseDirectory(), Base + "\\x:\\");
  A.SetBaseDirectory(Base);
  EXPECT_THROW(A.SetBaseDirectory(Base + "\\missing"), EAbNoSuchDirectory);
  EXPECT_EQ(A.BaseDirectory(), Base);
}

TEST_F(ExtractFixture, ModificationMarksItemsAndReportsDuplicates) {
  TZipBuilder B;
  B.Add("a.txt", "1");
  B.Add("b.txt", "2");
  auto &A = Open(B);
  // Names collide without regard to case, so the move onto b.txt is refused and reported under the
  // item's old name.
  A.Move(*A.Items(0), "B.TXT");
  EXPECT_EQ(Failures, (std::vector<std::string>{"a.txt:4:0:7"})); // ptMove, code 7
  A.Move(*A.Items(0), "dir\\c.txt");
  EXPECT_EQ(A.Items(0)->FileName(), "dir/c.txt");
  EXPECT_EQ(A.Items(0)->Action(), aaMove);
  EXPECT_EQ(A.FindFile("DIR/C.TXT"), 0);
  EXPECT_EQ(A.FindFile("a.txt"), -1);
  // Deleting marks the item and leaves it in the list, which is why Count is still 2 below.
  A.DeleteFiles("b.*");
  EXPECT_EQ(A.Items(1)->Action(), aaDelete);
  EXPECT_TRUE(A.IsDirty());
  Failures.clear();
  // The name given by the move above now counts as used, so this Add is refused and the list does
  // not grow.
  A.Add(A.CreateItem("dir/c.txt"));
  EXPECT_EQ(Failures, (std::vector<std::string>{"dir/c.txt:0:0:7"})); // ptAdd, code 7
  EXPECT_EQ(A.Count(), 2);
  A.Add(A.CreateItem("new.txt"));
  EXPECT_EQ(A.Count(), 3);
  EXPECT_EQ(A.Items(2)->Action(), aaAdd);
  // A pending change is saved before an item is extracted: this kind cannot
  // write, and says so.
  EXPECT_THROW(A.ExtractAt(0, ""), EAbZipNoInsertion);
}

TEST_F(ExtractFixture, SpanningMediaRequestIsNotSupported) {
  TZipBuilder B;
  auto &A = Open(B);
  std::string Name;
  bool Abort = false;
  EXPECT_THROW(A.DoSpanningMediaRequest(A, 1, Name, Abort), EAbSpanningNotSupported);
}

TEST_F(ExtractFixture, LoadFailureStillNotifiesLoaded) {
  // A hundred bytes of g hold no end record, so Load throws; the handler must have run by then all
  // the same.
  std::string Garbage(100, 'g');
  TReadOnlyMemoryStream S(Garbage.data(), 100);
  TAbZipArchive A(S, "g.zip");
  bool Loaded = false;
  A.SetOnLoad([&](TObject &) { Loaded = true; });
  EXPECT_THROW(A.Load(), EAbZipInvalid);
  EXPECT_TRUE(Loaded);
}

TEST_F(ExtractFixture, ExternalZipSlipArchiveExtractsOnlyTheGoodItem) {
  std::string Fixtures = test::ExternalFixturesDir();
  if (Fixtures.empty()) GTEST_SKIP() << "external fixtures not found (set OVK_EXTERNAL_FIXTURES)";
  std::string Zip = Fixtures + "/legacy/legacy-zipslip-sharpcompress/archive.zip";
  if (!fs::exists(Zip)) GTEST_SKIP() << "no " << Zip;
  MemoryCopy = test::ReadNativeFile(Zip);
  TMemoryStream S;
  S.WriteBuffer(MemoryCopy.data(), static_cast<int64_t>(MemoryCopy.size()));
  Stream.reset();
  Archive = std::make_unique<TAbZipArchive>(S, "zipslip.zip");
  Archive->Load();
  Archive->SetBaseDirectory(Base);
  Archive->SetExtractOptions({eoCreateDirs, eoRestorePath});
  Archive->SetExtractHelper([this](TObject &, TAbArchiveItem *Item, const std::string &NewName) {
    Extracted.push_back(NewName);
    ExtractStored(*dynamic_cast<TAbZipItem *>(Item), NewName);
  });
  const std::set<std::string> Before = TreeOf(Dir.Native());
  Archive->ExtractFiles("*.*");
  EXPECT_EQ(Extracted, (std::vector<std::string>{Base + "\\good.txt"}));
  std::set<std::string> After = TreeOf(Dir.Native());
  EXPECT_EQ(After.size(), Before.size() + 1);
  // The archive was built on the local S, which ends with this function, while the fixture member
  // would live on. So the archive has to go first.
  Archive.reset();
}

} // namespace
} // namespace ovk
