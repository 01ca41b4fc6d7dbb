// Loading ZIP archives: archives made at test time by Info-ZIP zip and 7-Zip,
// crafted archives for what no tool writes, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>
#include <typeinfo>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/span_read_stream.h"
#include "archive/zip/zip_archive.h"
#include "platform/ask_ok_cancel.h"
#include "platform/codepages.h"
#include "platform/streams.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TTempDir;
using test::TZipBuilder;

constexpr uint16_t ReadMode = fmOpenRead | fmShareDenyWrite;

// The names in directory order as Info-ZIP's zipinfo lists them.
std::vector<std::string> ZipInfoNames(const std::string &aNativeZip) {
  // A folder of its own, so that the listing never lands beside the archive being tested.
  TTempDir T;
  std::string Out = T.NativeOf("names.txt");
  // A non-fatal check, because gtest's ASSERT macros return without a value and this function has
  // to return the names.
  EXPECT_EQ(RunCommand("unzip -Z1 " + ShellQuote(aNativeZip) + " > " + ShellQuote(Out) + " 2>/dev/null"), 0);
  std::vector<std::string> Names;
  std::istringstream In(test::ReadNativeFile(Out));
  for (std::string Line; std::getline(In, Line);) Names.push_back(Line);
  return Names;
}

// Works on the item list, so it fits ordinary loads; with items on demand Count() stays 0 and this
// would return nothing.
std::vector<std::string> LoadedNames(const TAbArchive &A) {
  std::vector<std::string> Names;
  for (int i = 0; i < A.Count(); ++i) Names.push_back(A.Items(i)->FileName());
  return Names;
}

// A small tree of files: text, a nested folder and an empty folder.
void MakeTree(const TTempDir &T) {
  // A failed ASSERT here leaves only this helper; the calling test runs on. The tree holds three
  // files and, with src itself, four folders.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                       " && mkdir -p src/docs/deep src/empty && printf 'alpha' > src/a.txt"
                       " && printf 'readme text' > src/docs/readme.md"
                       " && head -c 5000 /dev/urandom > src/docs/deep/blob.bin"),
            0);
}

class ZipLoadTool : public testing::Test {
protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests can use both tools
    // without asking again.
    if (RunCommand("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
      GTEST_SKIP() << "Info-ZIP zip/unzip not installed";
    SetCodePages(TCodePages{1252, 437});
  }
  TTempDir T;
};

TEST_F(ZipLoadTool, InfoZipArchiveListsTheSameNamesInTheSameOrder) {
  MakeTree(T);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) + " && zip -qr a.zip src"), 0);
  TAbZipArchive A(T.PathOf("a.zip"), ReadMode);
  A.Load();
  EXPECT_EQ(A.Status(), asIdle);
  EXPECT_FALSE(A.Spanned());
  EXPECT_FALSE(A.IsDirty());
  // An archive that is no executable reports all ones, not 0, as its stub size.
  EXPECT_EQ(A.StubSize(), 0xFFFFFFFFu);
  EXPECT_EQ(LoadedNames(A), ZipInfoNames(T.NativeOf("a.zip")));
  // Directory entries and a Unix-made file.
  int Folders = 0;
  for (int i = 0; i < A.Count(); ++i) {
    TAbZipItem *Item = A.Items(i);
    EXPECT_EQ(Item->Action(), aaNone);
    if (Item->IsDirectory()) ++Folders;
    if (Item->FileName() == "src/a.txt") {
      EXPECT_EQ(Item->UncompressedSize(), 5);
      EXPECT_EQ(Item->CRC32(), test::ReferenceCrc32("alpha"));
      // The high byte tells the system that made the entry; 3 stands for Unix in the ZIP format.
      EXPECT_EQ(Item->VersionMadeBy() >> 8, 3);
    }
  }
  EXPECT_EQ(Folders, 4); // src/, src/docs/, src/docs/deep/, src/empty/
}

TEST_F(ZipLoadTool, ArchiveCommentIsRead) {
  MakeTree(T);
  // The comment is added by a second run of zip, which reads it from standard input. printf ends
  // it without a newline, so the bytes compare exactly.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                       " && zip -qr c.zip src && printf 'one line of comment' | zip -qz c.zip"),
            0);
  TAbZipArchive A(T.PathOf("c.zip"), ReadMode);
  A.Load();
  EXPECT_EQ(A.ZipfileComment().Bytes(), "one line of comment");
  EXPECT_EQ(LoadedNames(A), ZipInfoNames(T.NativeOf("c.zip")));
}

TEST_F(ZipLoadTool, ForcedZip64RecordsAreMerged) {
  MakeTree(T);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) + " && zip -qr -fz z.zip src"), 0);
  // The tool escaped the directory offset of the classic record.
  const std::string Raw = test::ReadNativeFile(T.NativeOf("z.zip"));
  // Without an archive comment the file ends with the four-byte directory offset and the two-byte
  // comment length, so the offset starts six bytes before the end.
  ASSERT_EQ(Raw.substr(Raw.size() - 6, 4), std::string(4, '\xFF'));
  TAbZipArchive A(T.PathOf("z.zip"), ReadMode);
  A.Load();
  EXPECT_FALSE(A.Info().IsZip64()); // every escaped field got its zip64 value
  EXPECT_LT(A.Info().DirectoryOffset(), Raw.size());
  EXPECT_EQ(A.Info().TotalEntries(), static_cast<uint64_t>(A.Count()));
  EXPECT_EQ(LoadedNames(A), ZipInfoNames(T.NativeOf("z.zip")));
}

// Reads the stored data of an item through the archive's stream, the way
// item extraction positions it (SeekImage on a multi-part stream).
std::string ReadStoredData(TAbZipArchive &A, TAbZipItem &Item) {
  TStream &S = A.Stream();
  // In a split set the offset counts from the start of the part the item begins in, so the part
  // number is needed too; a single file needs the offset alone.
  if (auto *Span = dynamic_cast<TAbSpanReadStream *>(&S))
    Span->SeekImage(Item.DiskNumberStart(), Item.RelativeOffset());
  else
    S.Seek(Item.RelativeOffset(), soBeginning);
  TAbZipLocalFileHeader Local;
  // Reading the local header leaves the stream on the first data byte. The distance cannot be
  // taken from the directory record, whose extra field may differ in length from the local one.
  Local.LoadFromStream(S);
  // These are the compressed bytes as they lie in the archive, equal to the file's content only
  // for stored items; hence the -0 given to zip below.
  std::string Data(static_cast<size_t>(Item.CompressedSize()), '\0');
  S.ReadBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  return Data;
}

TEST_F(ZipLoadTool, SplitArchiveReadsAcrossItsParts) {
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                       " && head -c 200000 /dev/urandom > big.bin && printf 'small' > small.txt"
                       " && zip -q -0 -s 64k Data.zip big.bin small.txt"),
            0);
  ASSERT_TRUE(FileExists(T.PathOf("Data.z03")));
  TAbZipArchive A(T.PathOf("Data.zip"), ReadMode);
  A.Load();
  EXPECT_TRUE(A.Spanned());
  // Disk numbers start at 0: Data.z01 to Data.z03 are 0 to 2 and Data.zip is 3. Three parts of
  // 65536 bytes hold 196608, less than the 200000 of big.bin, so a fourth is needed.
  EXPECT_EQ(A.Info().DiskNumber(), 3u);
  auto *Span = dynamic_cast<TAbSpanReadStream *>(&A.Stream());
  ASSERT_NE(Span, nullptr);
  EXPECT_TRUE(Span->IsSplit());
  ASSERT_EQ(LoadedNames(A), (std::vector<std::string>{"big.bin", "small.txt"}));
  // big.bin starts in Data.z01 and runs on through Data.z02 and Data.z03.
  EXPECT_EQ(ReadStoredData(A, *A.Items(0)), test::ReadNativeFile(T.NativeOf("big.bin")));
  EXPECT_EQ(ReadStoredData(A, *A.Items(1)), "small");
  // Reading the first item again after the second shows that the stream can go back from a later
  // part to an earlier one.
  EXPECT_EQ(ReadStoredData(A, *A.Items(0)), test::ReadNativeFile(T.NativeOf("big.bin")));
}

TEST_F(ZipLoadTool, SplitArchiveGivenAsAStreamItDoesNotOwnIsRefused) {
  ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                       " && head -c 100000 /dev/urandom > big.bin && zip -q -0 -s 64k Data.zip big.bin"),
            0);
  // A multi-part stream takes ownership of the archive's stream, which is impossible for this
  // local object. Loading must therefore refuse, although the other part lies beside it. F is
  // declared before A so that it outlives it.
  TFileStream F(T.PathOf("Data.zip"), ReadMode);
  TAbZipArchive A(F, T.PathOf("Data.zip"));
  EXPECT_THROW(A.Load(), EAbZipBadSpanStream);
}

TEST_F(ZipLoadTool, SelfExtractingStubSizeIsTheFirstLocalHeaderOffset) {
  MakeTree(T);
  // Only the first bytes imitate an executable; the rest is filler. The stubs are 2 + 998 = 1000
  // and 4 + 1496 = 1500 bytes long. "ELF" is a separate literal because its E would otherwise be
  // read as part of the hex escape.
  struct Case {
    const char *Why;
    std::string Stub;
  } Cases[] = {
      {"Windows executable", "MZ" + std::string(998, '\x90')},
      {"ELF executable", "\x7F" "ELF" + std::string(1496, '\x01')},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    test::WriteNativeFile(T.NativeOf("stub"), C.Stub);
    // cat leaves the offsets counting from the start of plain.zip. zip -A then rewrites them to
    // count the stub, which makes the first local header offset equal to the stub's size.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(T.Native()) +
                         " && rm -f plain.zip sfx.exe && zip -qr plain.zip src && cat stub plain.zip > sfx.exe"
                         " && zip -qA sfx.exe"),
              0);
    TAbZipArchive A(T.PathOf("sfx.exe"), ReadMode);
    A.Load();
    EXPECT_TRUE(A.IsExecutable());
    EXPECT_EQ(A.StubSize(), C.Stub.size());
    EXPECT_EQ(LoadedNames(A), ZipInfoNames(T.NativeOf("plain.zip")));
  }
}

TEST_F(ZipLoadTool, SevenZipArchiveWithUnicodeNames) {
  if (RunCommand("command -v 7zz >/dev/null") != 0) GTEST_SKIP() << "7zz not installed";
  const std::vector<std::string> Names = {"\xED\x95\x9C\xEA\xB8\x80.txt", "caf\xC3\xA9.txt", "plain.txt",
                                          "\xE2\x82\xAC uro.txt"};
  std::string Cmd = "cd " + ShellQuote(T.Native()) + " && mkdir in";
  for (const auto &N : Names) Cmd += " && printf x > " + ShellQuote("in/" + N);
  // The UTF-8 locale makes 7zz read the file names as the bytes written above.
  Cmd += " && cd in && LC_ALL=C.UTF-8 7zz a -tzip -bd ../u.zip . >/dev/null";
  ASSERT_EQ(RunCommand(Cmd), 0);
  TAbZipArchive A(T.PathOf("u.zip"), ReadMode);
  A.Load();
  std::vector<std::string> Got = LoadedNames(A), Want = Names;
  // Both lists are sorted because the order in which 7zz adds the files is not under test.
  std::sort(Got.begin(), Got.end());
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(Got, Want);
}

// ---- crafted archives ----

// Everything loading gives an item, as one line, so that two loads can be
// compared item by item.
std::string DescribeItem(const TAbZipItem &I) {
  // Only what is written here takes part in the comparisons: a new item field that loading fills
  // has to be added, or a difference in it goes unnoticed.
  std::ostringstream S;
  const auto &Extra = I.ExtraField().Buffer();
  S << I.FileName() << '|' << I.DiskFileName() << '|' << I.RawFileName().Bytes() << '|' << I.CompressedSize() << '|'
    << I.UncompressedSize() << '|' << I.RelativeOffset() << '|' << I.DataLimit() << '|' << I.DiskNumberStart() << '|'
    << I.CRC32() << '|' << I.CompressionMethod() << '|' << I.GeneralPurposeBitFlag() << '|'
    << I.ExternalFileAttributes() << '|' << I.LastModFileDate() << '|' << I.LastModFileTime() << '|'
    << I.FileComment().Bytes() << '|' << I.VersionMadeBy() << '|' << I.VersionNeededToExtract() << '|'
    << std::string(Extra.begin(), Extra.end()) << '|' << static_cast<int>(I.Action()) << '|' << I.Tagged() << '|'
    << (I.LocalFileName() != nullptr);
  return S.str();
}

// A load of an archive in memory: the error's type, or the items and what
// the archive learnt.
struct TLoadOutcome {
  // Empty when the load succeeded. After a failure the other fields keep their defaults, so two
  // failed loads are equal when their error types are.
  std::string Error;
  std::vector<std::string> Items;
  int64_t ExtraBytes = 0;
  uint64_t Missing = 0;
  uint32_t StubSize = 0;
};

TLoadOutcome LoadOutcome(const std::string &Zip, bool aOnDemand) {
  TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
  TAbZipArchive A(S, "outcome.zip");
  A.SetItemsOnDemand(aOnDemand);
  TLoadOutcome R;
  try {
    A.Load();
  } catch (const std::exception &E) {
    R.Error = typeid(E).name();
    return R;
  }
  // After an ordinary load there is no directory object and the items come from the list instead.
  if (const TAbZipDirectory *D = A.Directory()) {
    // Reusing the object is part of the check: a value left over from the record before would make
    // the description differ from the ordinary load's.
    TAbZipItem Item; // one object for every record, as the callers use it
    TAbZipItem InRuns;
    TAbZipDirectory::TReader Runs(*D, 200); // runs of a few records
    for (size_t i = 0; i < D->Count(); ++i) {
      D->LoadItem(i, Item);
      R.Items.push_back(DescribeItem(Item));
      Runs.LoadItem(i, InRuns);
      EXPECT_EQ(DescribeItem(InRuns), R.Items.back()) << i;
    }
  } else {
    for (int i = 0; i < A.Count(); ++i) R.Items.push_back(DescribeItem(*A.Items(i)));
  }
  R.ExtraBytes = A.ExtraBytes();
  R.Missing = A.MissingEntries();
  R.StubSize = A.StubSize();
  return R;
}

// Loading with items on demand (the records read again for each, alone
// and in runs) gives the items, errors and
// findings of an ordinary load.
void ExpectSameOnDemand(const std::string &Zip) {
  // Both loads read the same bytes. Damaged input may be passed as well; the two must then fail
  // with the same type of error.
  const TLoadOutcome Listed = LoadOutcome(Zip, false);
  const TLoadOutcome OnDemand = LoadOutcome(Zip, true);
  EXPECT_EQ(OnDemand.Error, Listed.Error);
  EXPECT_EQ(OnDemand.Items, Listed.Items);
  EXPECT_EQ(OnDemand.ExtraBytes, Listed.ExtraBytes);
  EXPECT_EQ(OnDemand.Missing, Listed.Missing);
  EXPECT_EQ(OnDemand.StubSize, Listed.StubSize);
}

TAbZipArchive &LoadFromMemory(std::unique_ptr<TReadOnlyMemoryStream> &S, std::unique_ptr<TAbZipArchive> &A,
                              const std::string &Bytes) {
  // The stream reads the caller's bytes in place and the archive refers to the stream. Bytes must
  // therefore outlive both, and callers declare S before A so that A is destroyed first.
  S = std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  A = std::make_unique<TAbZipArchive>(*S, "memory.zip");
  A->Load();
  return *A;
}

TEST(ZipLoad, EmptyFileIsAnEmptyArchive) {
  std::unique_ptr<TReadOnlyMemoryStream> S;
  std::unique_ptr<TAbZipArchive> A;
  bool Loaded = false;
  std::string Empty;
  S = std::make_unique<TReadOnlyMemoryStream>(Empty.data(), 0);
  A = std::make_unique<TAbZipArchive>(*S, "empty.zip");
  // The handler has to be in place before Load, which is why this test does not use
  // LoadFromMemory.
  A->SetOnLoad([&](TObject &) { Loaded = true; });
  A->Load();
  EXPECT_EQ(A->Count(), 0);
  EXPECT_EQ(A->Status(), asIdle);
  EXPECT_TRUE(Loaded);
}

TEST(ZipLoad, SixtyFiveThousandAndMoreEntriesUseTheZip64Records) {
  TZipBuilder B;
  // More than the 65535 that the 16-bit entry count of the classic end record can hold.
  const int N = 70000;
  for (int i = 0; i < N; ++i) B.Add("f" + std::to_string(i));
  // The locator is found by the backward search even with bytes between it
  // and the footer.
  B.BetweenLocatorAndFooter = "junk";
  std::string Zip = B.Build();
  std::unique_ptr<TReadOnlyMemoryStream> S;
  std::unique_ptr<TAbZipArchive> A;
  LoadFromMemory(S, A, Zip);
  ASSERT_EQ(A->Count(), N);
  EXPECT_EQ(A->Info().TotalEntries(), static_cast<uint64_t>(N));
  EXPECT_EQ(A->Items(0)->FileName(), "f0");
  EXPECT_EQ(A->Items(N - 1)->FileName(), "f69999");
  // The search ignores case, as the archive holds "f65535". Entries are added in order, so the
  // number in the name is also the index.
  EXPECT_EQ(A->FindFile("F65535"), 65535);
}

TEST(ZipLoad, ItemsOnDemandKeepTheDirectoryInLittleMoreThanItsSize) {
  TZipBuilder B;
  const int N = 70000;
  // A thousand files to a folder, each holding one byte. The total uncompressed size therefore
  // equals N, and file 65535 lies in folder 65535 / 1000 = 65.
  for (int i = 0; i < N; ++i) B.Add("folder" + std::to_string(i / 1000) + "/file" + std::to_string(i) + ".txt", "x");
  const std::string Zip = B.Build();
  ExpectSameOnDemand(Zip);
  TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
  TAbZipArchive A(S, "many.zip");
  A.SetItemsOnDemand(true);
  A.Load();
  EXPECT_EQ(A.Count(), 0); // the list stays empty
  ASSERT_EQ(A.ItemCount(), static_cast<size_t>(N));
  const TAbZipDirectory &D = *A.Directory();
  // Where each record starts and its item's data limit: a fraction of the
  // records themselves.
  EXPECT_LE(D.MemoryUsed(), A.Info().DirectorySize() / 2);
  EXPECT_EQ(D.TotalUncompressed(), N);
  EXPECT_FALSE(D.AnyEncrypted());
  EXPECT_EQ(D.MakeItem(65535)->FileName(), "folder65/file65535.txt");
  // Made into the list, the archive is an ordinary one.
  A.LoadItems();
  EXPECT_EQ(A.Directory(), nullptr);
  ASSERT_EQ(A.Count(), N);
  EXPECT_EQ(A.ItemCount(), static_cast<size_t>(N));
  EXPECT_EQ(A.FindFile("folder69/file69999.txt"), N - 1);
  TMemoryStream Out;
  ExtractZipItemToStream(A, A.Items(N - 1), Out);
  EXPECT_EQ(Out.Size(), 1);
}

// Items on demand are read again from the archive: a record changed since
// loading (its lengths or signature) is not taken for the one checked; the
// others still load.
TEST(ZipLoad, ItemsOnDemandRefuseARecordChangedSinceLoading) {
  TZipBuilder B;
  for (int i = 0; i < 3; ++i) B.Add("name" + std::to_string(i) + ".txt", "data");
  std::string Zip = B.Build();
  // The stream reads Zip's own memory, so changing a byte of Zip below changes what the loaded
  // archive sees.
  TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
  TAbZipArchive A(S, "changed.zip");
  A.SetItemsOnDemand(true);
  A.Load();
  const TAbZipDirectory &D = *A.Directory();
  ASSERT_EQ(D.Count(), 3u);
  const size_t First = static_cast<size_t>(A.Info().DirectoryOffset());
  TAbZipItem Item;
  // The first change overwrites the "P" that opens the record. The second hits the low byte of the
  // name length, 28 bytes in, turning the 9 of "name0.txt" into 2.
  for (const auto &[Name, At, Value] : {std::tuple{"signature", First, '\x00'},
                                        std::tuple{"name length", First + 28, '\x02'}}) {
    SCOPED_TRACE(Name);
    const char Was = Zip[At];
    Zip[At] = Value;
    EXPECT_THROW(D.LoadItem(0, Item), EAbZipInvalid);
    // A new reader for each change, so that nothing read before it can be served again.
    TAbZipDirectory::TReader Reader(D);
    EXPECT_THROW(Reader.LoadItem(0, Item), EAbZipInvalid);
    // The last record still loads because its start was noted when the archive was loaded; it is
    // not found by walking over the damaged one.
    Reader.LoadItem(2, Item);
    EXPECT_EQ(Item.FileName(), "name2.txt");
    // Put back so that the next round breaks one field only and the first record loads again after
    // the loop.
    Zip[At] = Was;
  }
  D.LoadItem(0, Item);
  EXPECT_EQ(Item.FileName(), "name0.txt");
}

TEST(ZipLoad, ProgressAndAbort) {
  TZipBuilder B;
  for (int i = 0; i < 4; ++i) B.Add("f" + std::to_string(i));
  std::string Zip = B.Build();
  {
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
    TAbZipArchive A(S, "p.zip");
    std::vector<int> Seen;
    A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &) { Seen.push_back(P); });
    A.Load();
    // One call after each of the four items, in steps of 25, and a closing 100 at the end of the
    // load.
    EXPECT_EQ(Seen, (std::vector<int>{25, 50, 75, 100, 100}));
  }
  {
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
    TAbZipArchive A(S, "p.zip");
    // The second item brings the progress to 2 * 100 / 4 = 50, so the load is stopped there.
    A.SetOnArchiveProgress([&](TObject &, uint8_t P, bool &Abort) { Abort = P >= 50; });
    bool Loaded = false;
    A.SetOnLoad([&](TObject &) { Loaded = true; });
    EXPECT_THROW(A.Load(), EAbUserAbort);
    EXPECT_EQ(A.Status(), asInvalid);
    EXPECT_EQ(A.Count(), 2); // the items read so far stay
    // The load event fires after an aborted load too, so a handler cannot take it as a sign of
    // success.
    EXPECT_TRUE(Loaded);
  }
}

TEST(ZipLoad, FirstPartOfASpannedSetOnAFixedDriveIsInvalidWithoutAskingForADisk) {
  TTempDir T;
  // The file opens with the marker of a spanned set and has no end record, as the first of several
  // disks would look.
  test::WriteNativeFile(T.NativeOf("part1.zip"), std::string("PK\x07\x08", 4) + std::string(300, 'x'));
  TAbZipArchive A(T.PathOf("part1.zip"), ReadMode);
  bool Asked = false;
  // The handler only notes the call. On a fixed drive there is no disk to change, so the load must
  // fail without asking.
  A.SetOnRequestLastDisk([&](TObject &, bool &) { Asked = true; });
  EXPECT_THROW(A.Load(), EAbZipInvalid);
  EXPECT_FALSE(Asked);
  EXPECT_EQ(A.Status(), asInvalid);
}

// Damaged archives derived from a good one, each naming the field it breaks.
struct DamageCase {
  const char *Why;
  // Runs on the builder before Build, so the damage is written along with the archive. A plain
  // function pointer, so the lambdas in the table cannot capture anything.
  void (*Break)(TZipBuilder &);
  // Broken: garbage read as a record fails its signature test (EAbZipInvalid)
  // or first runs out of data in its extra block (EReadError).
  enum { Invalid, ReadError, Broken, BadSpanStream, Loads } Expected;
  int ItemsLeft = -1; // -1: not checked
  uint64_t Missing = 0; // entries claimed but not loaded, when it loads
};

// Every case starts from the two items the test adds. Missing is the claimed count less the loaded
// one: 65534 - 2 = 65532. The value 65534 is the highest the classic field can state, since 65535
// refers to the zip64 record.
std::vector<DamageCase> DamageCases() {
  return {
      // More entries claimed than there are records: the records there load,
      // the rest are counted missing.
      {"total entries larger than the records", [](TZipBuilder &B) { B.FooterTotalEntries = 65534; },
       DamageCase::Loads, 2, 65532},
      {"zip64 total entries of 2^63", [](TZipBuilder &B) {
         // The claimed count needs all 64 bits unsigned. It must neither turn negative nor be used
         // to reserve room for items.
         B.ForceZip64 = true;
         B.Zip64TotalEntries = uint64_t{1} << 63;
       }, DamageCase::Loads, 2, (uint64_t{1} << 63) - 2},
      {"directory offset past the end", [](TZipBuilder &B) { B.FooterDirectoryOffset = 0x7FFFFFF0; },
       DamageCase::Invalid, 0},
      // No record at the stated offset: the directory is found from its end
      // and size, and the difference taken for data in front.
      {"directory offset inside a local header", [](TZipBuilder &B) { B.FooterDirectoryOffset = 3; },
       DamageCase::Loads, 2},
      {"zip64 directory offset of 2^64 - 1", [](TZipBuilder &B) {
         B.ForceZip64 = true;
         B.Zip64DirectoryOffset = ~uint64_t{0};
       }, DamageCase::Invalid, 0},
      {"0xFFFF entries but no locator", [](TZipBuilder &B) {
         // A count of 0xFFFF sends the reader to the zip64 record, which is reached through the
         // locator; without that the real count cannot be had.
         B.ForceZip64 = true;
         B.OmitZip64Locator = true;
       }, DamageCase::Invalid},
      {"locator with 0 disks counts as one disk", [](TZipBuilder &B) {
         B.ForceZip64 = true;
         B.LocatorTotalDisks = 0;
       }, DamageCase::Loads, 2},
      {"locator with 2 disks makes the archive spanned", [](TZipBuilder &B) {
         // A second disk makes the set multi-part, and the test loads from a stream the archive
         // does not own, hence the span stream error.
         B.ForceZip64 = true;
         B.LocatorTotalDisks = 2;
       }, DamageCase::BadSpanStream},
      {"footer disk number 1", [](TZipBuilder &B) { B.FooterDiskNumber = 1; }, DamageCase::BadSpanStream},
      // In a file shorter than the first window the search reckons the bytes
      // after the record too high, takes it, and reading the comment fails.
      {"comment length past the end of a small file", [](TZipBuilder &B) {
         B.Comment = "abc";
         B.FooterCommentLength = 10;
       }, DamageCase::ReadError, 0},
      {"comment length past the end of a large file", [](TZipBuilder &B) {
         // The added data makes the file larger than the first search window. Here the end record,
         // whose comment would run past the end of the file, is not accepted, and the load ends as
         // invalid.
         B.Entries[0].Data = std::string(3000, 'd');
         B.Comment = "abc";
         B.FooterCommentLength = 10;
       }, DamageCase::Invalid, 0},
      {"bytes after the comment", [](TZipBuilder &B) {
         B.Comment = "abc";
         B.Suffix = "trailing";
       }, DamageCase::Loads, 2},
      // A record that cannot be read ends the directory there.
      {"zip64 sub-field too short", [](TZipBuilder &B) {
         // All ones in the 32-bit size means that the real one stands in the zip64 sub-field as
         // eight bytes, but only four are there. The first item is already loaded and stays,
         // leaving one missing.
         B.Entries[1].CompressedSize32 = 0xFFFFFFFF;
         B.Entries[1].CentralExtra = TZipBuilder::SubField(0x0001, "1234");
       }, DamageCase::Loads, 1, 1},
      {"zip64 sub-field of the first record too short", [](TZipBuilder &B) {
         // The same damage in the first record is an error rather than a short directory, because
         // no item was read before it.
         B.Entries[0].CompressedSize32 = 0xFFFFFFFF;
         B.Entries[0].CentralExtra = TZipBuilder::SubField(0x0001, "1234");
       }, DamageCase::ReadError, 0},
      {"fewer entries than records: the rest is ignored", [](TZipBuilder &B) { B.FooterTotalEntries = 1; },
       DamageCase::Loads, 1},
  };
}

TEST(ZipLoad, DamagedArchivesFailWithTheRightError) {
  for (const DamageCase &C : DamageCases()) {
    SCOPED_TRACE(C.Why);
    TZipBuilder B;
    B.Add("one.txt", "1");
    B.Add("two.txt", "22");
    C.Break(B);
    std::string Zip = B.Build();
    // Makes every damage case a check of loading on demand as well, apart from the expected result
    // tested below.
    ExpectSameOnDemand(Zip);
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
    TAbZipArchive A(S, "damaged.zip");
    switch (C.Expected) {
    case DamageCase::Invalid: EXPECT_THROW(A.Load(), EAbZipInvalid); break;
    case DamageCase::ReadError: EXPECT_THROW(A.Load(), EReadError); break;
    case DamageCase::Broken:
      // Either of the two errors will do. Another exception type leaves the test body and gtest
      // reports it as a failure.
      try {
        A.Load();
        ADD_FAILURE() << "loaded";
      } catch (const EAbZipInvalid &) {
      } catch (const EReadError &) {
      }
      break;
    case DamageCase::BadSpanStream: EXPECT_THROW(A.Load(), EAbZipBadSpanStream); break;
    case DamageCase::Loads: EXPECT_NO_THROW(A.Load()); break;
    }
    // Looked at after failed loads too: the list must then hold just the items the case allows.
    if (C.ItemsLeft >= 0) {
      EXPECT_EQ(A.Count(), C.ItemsLeft);
    }
    if (C.Expected == DamageCase::Loads) {
      EXPECT_EQ(A.MissingEntries(), C.Missing);
    }
  }
}

TEST(ZipLoad, GarbageIsInvalidAndLeavesTheArchiveInvalid) {
  // In turn: shorter than any signature (twice), long with no record at all, the signature of an
  // end record without its fields, and a local header signature with no directory behind it.
  std::string Inputs[] = {std::string(1, 'x'), std::string(3, '\0'), std::string(5000, 'g'),
                          std::string("PK\x05\x06", 4), std::string("PK\x03\x04", 4) + std::string(100, '\0')};
  for (const std::string &In : Inputs) {
    // The sizes 1, 3, 5000, 4 and 104 all differ, so the size is enough to tell which input
    // failed.
    SCOPED_TRACE(In.size());
    TReadOnlyMemoryStream S(In.data(), static_cast<int64_t>(In.size()));
    TAbZipArchive A(S, "garbage.zip");
    EXPECT_THROW(A.Load(), EAbZipInvalid);
    EXPECT_EQ(A.Status(), asInvalid);
    // A failed load leaves nothing to work on, so extraction is refused instead of quietly
    // matching no files.
    EXPECT_THROW(A.ExtractFiles("*.*"), EAbNoArchive);
  }
}

TEST(ZipLoad, EveryTruncationLoadsOrFailsWithAnArchiveError) {
  TZipBuilder B;
  // The literal is split because the letters a to d are hex digits and would be drawn into the
  // escape. Extra field, folder entry and both comments give the cuts different structures to fall
  // into.
  B.Add("first.txt", "some data").CentralExtra = TZipBuilder::SubField(0x7075, "\x01" "abcd" "x");
  B.Add("dir/").ExternalAttributes = 0x10;
  B.Add("last.bin", std::string(40, 'z')).Comment = "entry comment";
  B.Comment = "archive comment";
  const std::string Zip = B.Build();
  // Both ends count: a cut of 0 is the empty file, which loads as an empty archive, and the last
  // one is the whole archive.
  for (size_t Cut = 0; Cut <= Zip.size(); ++Cut) {
    SCOPED_TRACE(Cut);
    ExpectSameOnDemand(Zip.substr(0, Cut));
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Cut));
    TAbZipArchive A(S, "cut.zip");
    try {
      A.Load();
      // A cut archive may still load, but never with more items than were written. Errors other
      // than the two caught below fail the test.
      EXPECT_LE(A.Count(), 3);
    } catch (const EAbZipInvalid &) {
    } catch (const EReadError &) {
    }
  }
}

// ---- data in front of the archive, offsets not adjusted ----

struct FrontCase {
  const char *Why;
  // The number of bytes put in front, and so the amount by which every stored offset is too small.
  size_t FrontSize;
  void (*Shape)(TZipBuilder &);
};

TEST(ZipLoad, DataInFrontWithOffsetsNotAdjustedIsCountedAndEveryOffsetShifted) {
  const FrontCase Cases[] = {
      {"a stub glued in front", 4096, [](TZipBuilder &) {}},
      {"a short script", 25, [](TZipBuilder &) {}},
      {"with an archive comment", 700, [](TZipBuilder &B) { B.Comment = "made by a script"; }},
      {"zip64 records", 1000, [](TZipBuilder &B) { B.ForceZip64 = true; }},
      // The directory's size is wrong too: found by walking back from its end.
      {"directory size wrong", 333, [](TZipBuilder &B) { B.FooterDirectorySize = 7; }},
      {"zip64 records, a large stub", 90000, [](TZipBuilder &B) { B.ForceZip64 = true; }},
      {"directory size wrong, a record signature inside a name and a comment", 5000, [](TZipBuilder &B) {
         B.FooterDirectorySize = 1;
         // Together with the name below, this plants false record signatures inside true records.
         // Walking back from the end meets them, so a signature alone must not count as the start
         // of a record.
         B.Entries[1].Comment = std::string("PK\x01\x02", 4) + std::string(60, 'c');
         B.Entries[2].Name = std::string("PK\x01\x02", 4) + "name.txt";
       }},
  };
  for (const FrontCase &C : Cases) {
    SCOPED_TRACE(C.Why);
    TZipBuilder B;
    B.Add("a.txt", "alpha");
    B.Add("dir/b.txt", std::string(3000, 'b'));
    B.Add("c.bin", "\x01\x02\x03");
    C.Shape(B);
    const std::string Front(C.FrontSize, 'S');
    // Glued on after Build, so no offset in the archive counts these bytes. Setting the builder's
    // Prefix would adjust the offsets, as the next test does.
    const std::string Zip = Front + B.Build();
    ExpectSameOnDemand(Zip);
    std::unique_ptr<TReadOnlyMemoryStream> S;
    std::unique_ptr<TAbZipArchive> A;
    ASSERT_NO_THROW(LoadFromMemory(S, A, Zip));
    ASSERT_EQ(A->Count(), 3);
    EXPECT_EQ(A->ExtraBytes(), static_cast<int64_t>(C.FrontSize));
    EXPECT_EQ(A->MissingEntries(), 0u);
    for (int i = 0; i < 3; ++i) {
      // The offset is handed out already shifted: the first header, at 0 in the built archive, is
      // expected at 4096 in the first case.
      EXPECT_EQ(A->Items(i)->RelativeOffset(),
                static_cast<int64_t>(B.LocalHeaderOffsets[static_cast<size_t>(i)] + C.FrontSize));
      TMemoryStream Out;
      // Extraction confirms the shift: with a wrong offset no local header would be found where
      // the item is said to start.
      ExtractZipItemToStream(*A, A->Items(i), Out);
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size())),
                B.Entries[static_cast<size_t>(i)].Data);
    }
  }
}

TEST(ZipLoad, AdjustedOffsetsAndOrdinaryArchivesHaveNoExtraBytes) {
  TZipBuilder B;
  B.Add("a.txt", "alpha");
  B.Prefix = std::string(2000, 'S'); // offsets count the prefix, as zip -A leaves them
  std::unique_ptr<TReadOnlyMemoryStream> S;
  std::unique_ptr<TAbZipArchive> A;
  const std::string Zip = B.Build();
  LoadFromMemory(S, A, Zip);
  // Data in front is counted only when the offsets disagree with it. Here they already include the
  // 2000 bytes, and shifting them again would lead past the headers.
  EXPECT_EQ(A->ExtraBytes(), 0);
  EXPECT_EQ(A->Items(0)->RelativeOffset(), 2000);
}

TEST(ZipLoad, NoDirectoryFoundAnywhereFailsAsBefore) {
  // Offsets not adjusted, the size wrong, and the records unreachable from
  // the end: garbage between the directory and the end record.
  TZipBuilder B;
  B.Add("a.txt", "alpha");
  B.Add("b.txt", "beta");
  B.FooterDirectorySize = 3;
  std::string Zip = std::string(100, 'S') + B.Build();
  // The end record is 22 bytes long without a comment, so the junk lands right between the
  // directory and the end record.
  Zip.insert(Zip.size() - 22, "junk between");
  // A front full of false record signatures, none of which leads anywhere.
  std::string Front;
  // Makes 120000 bytes with a false signature every six, so that a search has many wrong
  // candidates to turn down before it gives up.
  for (int i = 0; i < 20000; ++i) Front += std::string("PK\x01\x02", 4) + "xx";
  for (const std::string &Bytes : {Zip, Front + Zip}) {
    TReadOnlyMemoryStream S(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    TAbZipArchive A(S, "lost.zip");
    try {
      A.Load();
      ADD_FAILURE() << "loaded";
    } catch (const EAbZipInvalid &) {
    } catch (const EReadError &) {
    }
  }
}

TEST(ZipLoad, DefaultDiskPromptAsksThroughThePlatformWithTheDiskNumber) {
  std::vector<std::string> Asked;
  // True stands for OK and leaves Abort false; false stands for Cancel and sets it.
  SetAskOkCancelHandler([&](const std::string &Caption, const std::string &Text) {
    Asked.push_back(Caption + "|" + Text);
    return Asked.size() == 1; // OK first, then Cancel
  });
  std::string Empty;
  TReadOnlyMemoryStream S(Empty.data(), 0);
  TAbZipArchive A(S, "x.zip");
  // Starts as true so that the first check proves that OK clears it.
  bool Abort = true;
  A.AskForNthDisk(A, 2, Abort);
  EXPECT_FALSE(Abort);
  A.AskForLastDisk(Abort);
  EXPECT_TRUE(Abort);
  // The handler holds a reference to the local Asked and is not tied to this test, so it has to be
  // removed before the test ends.
  SetAskOkCancelHandler(nullptr);
  EXPECT_EQ(Asked, (std::vector<std::string>{"Insert floppy|Insert disk number 2 of the spanned disk set",
                                             "Insert floppy|Insert the last disk in the spanned disk set"}));
  // An assigned event answers instead of the prompt.
  A.SetOnRequestNthDisk([](TObject &Sender, uint8_t Disk, bool &Abort2) { Abort2 = Disk == 7; });
  // The prompt handler is already gone, so the answer must come from the event.
  A.AskForNthDisk(A, 7, Abort);
  EXPECT_TRUE(Abort);
}

} // namespace
} // namespace ovk
