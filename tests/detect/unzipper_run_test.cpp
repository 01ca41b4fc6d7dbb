// One run from the disc through the unzipper, end to end: open the
// encrypted run-time archive by name, set the base folder, extract
// everything, and watch both meters.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "archive/exceptions.h"
#include "archive/unzipper.h"
#include "platform/files.h"
#include "tests/detect/detect_support.h"

using namespace ovk;
using namespace ovk::test;

namespace {

class TValueMeter : public IAbProgressMeter {
public:
  void DoProgress(uint8_t Progress) override { Values.push_back(Progress); }
  void Reset() override { Values.push_back(Resetted); }
  static constexpr int Resetted = -1;
  std::vector<int> Values;
};

// The meter's values split at each reset: one run of values per item.
std::vector<std::vector<int>> SplitAtResets(const std::vector<int> &aValues) {
  std::vector<std::vector<int>> Runs;
  for (int V : aValues) {
    if (V == TValueMeter::Resetted)
      Runs.emplace_back();
    else if (!Runs.empty())
      Runs.back().push_back(V);
  }
  return Runs;
}

class UnZipperRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunCommand("mkdir -p " + ShellQuote(Dir.NativeOf("disc/ebook/lib")) + " " + ShellQuote(Dir.NativeOf("run")));
    MakeFixture(Dir, "head -c 300000 /dev/urandom > disc/ebook/ebook.exe");
    WriteNativeFile(Dir.NativeOf("disc/ebook/readme.txt"), PatternText(70000));
    WriteNativeFile(Dir.NativeOf("disc/ebook/empty.txt"), "");
    WriteNativeFile(Dir.NativeOf("disc/ebook/lib/data.bin"), PatternText(1234));
    // Items: ebook.exe, readme.txt, empty.txt, lib/ (a folder entry), lib/data.bin.
    MakeFixture(Dir, "cd disc/ebook && zip -q -r -P " + Password + " ebookRun.ovk ebook.exe readme.txt empty.txt lib");
  }
  std::string Source(const std::string &aName) const { return ReadNativeFile(Dir.NativeOf("disc/ebook/" + aName)); }
  std::string Extracted(const std::string &aName) const { return ReadNativeFile(Dir.NativeOf("run/" + aName)); }
  // Compared without printing the content.
  void ExpectExtractedAs(const std::string &aExtracted, const std::string &aSource) const {
    const std::string Got = Extracted(aExtracted), Want = Source(aSource);
    EXPECT_TRUE(Got == Want) << aExtracted << ": " << Got.size() << " bytes, " << Want.size() << " expected";
  }

  const std::string Password = "k0rean-ebook";
  TTempDir Dir;
};

} // namespace

TEST_F(UnZipperRunTest, EncryptedRunArchiveIsExtractedWithBothMetersFollowing) {
  TAbUnZipper Z(nullptr);
  TValueMeter ItemMeter, ArchiveMeter;
  Z.SetItemProgressMeter(&ItemMeter);
  Z.SetArchiveProgressMeter(&ArchiveMeter);
  int Failures = 0;
  Z.SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass, int32_t Code) {
    ADD_FAILURE() << Item->FileName() << " failed with code " << Code;
    ++Failures;
  });

  // Step 2: FileName (with the password set first), step 3: BaseDirectory,
  // step 4 to 6: ExtractFiles.
  Z.SetPassword(TAbRawString(Password));
  Z.SetFileName(Dir.PathOf("disc\\ebook\\ebookRun.ovk"));
  ASSERT_EQ(Z.ArchiveType(), atZip);
  ASSERT_EQ(Z.Count(), 5);
  Z.SetBaseDirectory(Dir.PathOf("run"));
  Z.ExtractFiles("*.*");

  EXPECT_EQ(Failures, 0);
  // Default options: folders made, stored paths not kept.
  ExpectExtractedAs("ebook.exe", "ebook.exe");
  ExpectExtractedAs("readme.txt", "readme.txt");
  EXPECT_TRUE(FileExists(Dir.PathOf("run\\empty.txt")));
  EXPECT_EQ(Extracted("empty.txt"), "");
  ExpectExtractedAs("data.bin", "lib/data.bin");
  EXPECT_FALSE(DirectoryExists(Dir.PathOf("run\\lib")));

  // Archive meter: reset on binding; loading reports the share of directory
  // records read and 100; extracting reports the share of items done after
  // each of the five items, and 100 once more at the end.
  EXPECT_EQ(ArchiveMeter.Values, (std::vector<int>{TValueMeter::Resetted, 20, 40, 60, 80, 100, 100, //
                                                   20, 40, 60, 80, 100, 100}));
  // Item meter: reset on binding and before each of the five items; each
  // item's values climb, and a file with data ends at 100.
  const auto Runs = SplitAtResets(ItemMeter.Values);
  ASSERT_EQ(Runs.size(), 6u);
  EXPECT_TRUE(Runs[0].empty()); // binding
  for (size_t i = 1; i < Runs.size(); ++i) {
    SCOPED_TRACE(i);
    for (size_t k = 1; k < Runs[i].size(); ++k) EXPECT_LE(Runs[i][k - 1], Runs[i][k]);
  }
  for (size_t i : {1u, 2u, 5u}) { // ebook.exe, readme.txt, lib/data.bin
    SCOPED_TRACE(i);
    ASSERT_FALSE(Runs[i].empty());
    EXPECT_EQ(Runs[i].back(), 100);
  }
  EXPECT_TRUE(Runs[3].empty()); // empty.txt: nothing to decode
  EXPECT_TRUE(Runs[4].empty()); // lib/: no folder made without eoRestorePath
}

TEST_F(UnZipperRunTest, StreamExtractionAndTestingUseTheInstalledRoutines) {
  TAbUnZipper Z(nullptr);
  Z.SetPassword(TAbRawString(Password));
  Z.SetFileName(Dir.PathOf("disc\\ebook\\ebookRun.ovk"));
  TMemoryStream Out;
  Z.ExtractToStream("lib/data.bin", Out);
  const std::string Want = Source("lib/data.bin");
  ASSERT_EQ(Out.Size(), static_cast<int64_t>(Want.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), Want.size()), Want);
  Z.TagItems("*.*");
  EXPECT_NO_THROW(Z.TestTaggedItems());
}

TEST_F(UnZipperRunTest, PasswordRequestAnswersBecomeThePassword) {
  // A wrong password passes the one-byte check of traditional encryption
  // for one random header in 256, and then no request comes; a new archive
  // (new header) is made then.
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    if (Attempt > 0)
      MakeFixture(Dir, "cd disc/ebook && rm -f ebookRun.ovk && zip -q -r -P " + Password +
                           " ebookRun.ovk ebook.exe readme.txt empty.txt lib");
    TAbUnZipper Z(nullptr);
    int Requests = 0;
    Z.SetOnNeedPassword([&](TObject &Sender, TAbRawString &NewPassword) {
      EXPECT_EQ(&Sender, &Z);
      ++Requests;
      NewPassword = TAbRawString(Password);
    });
    Z.SetOnProcessItemFailure([](TObject &, TAbArchiveItem *, TAbProcessType, TAbErrorClass, int32_t) {});
    Z.SetPassword(TAbRawString("wrong"));
    Z.SetFileName(Dir.PathOf("disc\\ebook\\ebookRun.ovk"));
    Z.SetBaseDirectory(Dir.PathOf("run"));
    Z.ExtractFiles("readme.txt");
    if (Requests == 0) continue; // the check byte matched by chance
    EXPECT_EQ(Requests, 1);
    EXPECT_EQ(Z.Password(), TAbRawString(Password));
    ExpectExtractedAs("readme.txt", "readme.txt");
    return;
  }
  ADD_FAILURE() << "the wrong password was never refused";
}

TEST_F(UnZipperRunTest, WrongPasswordFailsTheItemAndLeavesNoFile) {
  // A wrong password passes the one-byte check of traditional encryption
  // for one random header in 256; a new archive (new header) is made then.
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    MakeFixture(Dir, "rm -f wrong.zip && zip -q -j -P " + Password + " wrong.zip disc/ebook/readme.txt");
    TAbUnZipper Z(nullptr);
    std::vector<std::pair<TAbErrorClass, int32_t>> Failures;
    Z.SetOnProcessItemFailure(
        [&](TObject &Sender, TAbArchiveItem *, TAbProcessType Type, TAbErrorClass Class, int32_t Code) {
          EXPECT_EQ(&Sender, &Z);
          EXPECT_EQ(Type, ptExtract);
          Failures.emplace_back(Class, Code);
        });
    Z.SetPassword(TAbRawString("wrong"));
    Z.SetFileName(Dir.PathOf("wrong.zip"));
    Z.SetBaseDirectory(Dir.PathOf("run"));
    Z.ExtractFiles("*.*");
    ASSERT_EQ(Failures.size(), 1u);
    // The check byte matched by chance: the item fails later, as damaged
    // data of another error class.
    if (Failures[0].second != AbInvalidPassword) continue;
    EXPECT_EQ(Failures[0].first, ecMorvane);
    EXPECT_FALSE(FileExists(Dir.PathOf("run\\readme.txt")));
    return;
  }
  ADD_FAILURE() << "the wrong password was never refused";
}
