// Inflate on the items of real ZIP archives: deflate64 items made by 7-Zip at
// test time (several MiB with matches reaching back beyond 32 KiB), and the
// deflate and deflate64 items of the shared external archives, read in
// place. The raw streams are cut out of the archives with the records of the
// ZIP format (central directory, local header).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "inflate_test_support.h"
#include "tests/support/temp_dir.h"

namespace ovk::test {
namespace {

using inflate_detail::dlExact;
using inflate_detail::dlFast;

uint32_t Le16(const std::string &s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t Le32(const std::string &s, size_t at) { return Le16(s, at) | Le16(s, at + 2) << 16; }

struct TZipItem {
  std::string Name;
  uint32_t Method = 0;
  uint32_t Flags = 0;
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t Size = 0;
  uint64_t DataOffset = 0; // after the local header
};

// The items of a ZIP archive (no zip64, one disk), from its central
// directory; each data offset from its local header.
std::vector<TZipItem> ReadZipItems(const std::string &aZip) {
  std::vector<TZipItem> Items;
  if (aZip.size() < 22) return Items;
  size_t Eocd = aZip.size() - 22;
  while (Eocd > 0 && aZip.compare(Eocd, 4, "PK\x05\x06") != 0) --Eocd;
  if (aZip.compare(Eocd, 4, "PK\x05\x06") != 0) return Items;
  const uint32_t Count = Le16(aZip, Eocd + 10);
  uint64_t At = Le32(aZip, Eocd + 16); // central directory offset (64 bits: + 46 must not wrap)
  for (uint32_t i = 0; i < Count && At + 46 <= aZip.size(); ++i) {
    if (aZip.compare(At, 4, "PK\x01\x02") != 0) break;
    TZipItem It;
    It.Flags = Le16(aZip, At + 8);
    It.Method = Le16(aZip, At + 10);
    It.Crc = Le32(aZip, At + 16);
    It.CompressedSize = Le32(aZip, At + 20);
    It.Size = Le32(aZip, At + 24);
    const uint32_t NameLen = Le16(aZip, At + 28), ExtraLen = Le16(aZip, At + 30), CommentLen = Le16(aZip, At + 32);
    const uint64_t Local = Le32(aZip, At + 42);
    It.Name = aZip.substr(At + 46, NameLen);
    if (Local + 30 <= aZip.size() && aZip.compare(Local, 4, "PK\x03\x04") == 0) {
      It.DataOffset = Local + 30 + Le16(aZip, Local + 26) + Le16(aZip, Local + 28);
      Items.push_back(It);
    }
    At += 46 + NameLen + ExtraLen + CommentLen;
  }
  return Items;
}

// An item's compressed bytes, cut at the archive's end when it claims more.
std::string ItemStream(const std::string &aZip, const TZipItem &aItem) {
  if (aItem.DataOffset >= aZip.size()) return {};
  return aZip.substr(aItem.DataOffset, std::min<uint64_t>(aItem.CompressedSize, aZip.size() - aItem.DataOffset));
}

// Several MiB whose matches reach back 33 to 64 KiB, and long runs.
std::string MakeFarMatches() {
  std::string Out;
  const std::string Block = MakeRandom(50000, 60);
  for (int i = 0; i < 12; ++i) {
    Out += Block;
    Out += MakeRandom(5000 + 997 * static_cast<size_t>(i), 61 + static_cast<uint32_t>(i)); // distance 55-66 KB
  }
  Out += std::string(300000, 'r');
  Out += MakeText(1500000, 62);
  const std::string Far = MakeBinary(60000, 63);
  for (int i = 0; i < 20; ++i) Out += Far;
  return Out;
}

TEST(InflateZipItems, Deflate64ItemsMadeBy7Zip) {
  TTempDir Dir;
  const std::string Data = MakeFarMatches();
  WriteNativeFile(Dir.NativeOf("far.bin"), Data);
  const std::string Command = "cd " + ShellQuote(Dir.Native()) + " && 7zz a -bd -bso0 -tzip -mm=Deflate64 -mx=9 far.zip far.bin";
  if (RunCommand(Command) != 0) GTEST_SKIP() << "7zz could not make a deflate64 archive";
  const std::string Zip = ReadNativeFile(Dir.NativeOf("far.zip"));
  const std::vector<TZipItem> Items = ReadZipItems(Zip);
  ASSERT_EQ(Items.size(), 1u);
  ASSERT_EQ(Items[0].Method, 9u);
  const std::string Stream = ItemStream(Zip, Items[0]);
  TInflateRun Run;
  Run.Options = AbDfDefaultOptions | AbDfOptionDeflate64;
  Run.Trailer = "PK\x07\x08 what follows";
  const TInflateOutcome Fast = RunInflate(Stream, Run);
  ASSERT_EQ(Fast.Error, "");
  ASSERT_EQ(Fast.Output.size(), Data.size());
  EXPECT_TRUE(Fast.Output == Data);
  EXPECT_EQ(Fast.Result, Items[0].Crc);
  EXPECT_EQ(Fast.CompressedSize, static_cast<int64_t>(Stream.size()));
  EXPECT_EQ(Fast.SourcePosition, static_cast<int64_t>(Stream.size()));
  for (int64_t MaxRead : {int64_t{1}, int64_t{4093}, INT64_MAX}) {
    SCOPED_TRACE("reads of " + std::to_string(MaxRead));
    TInflateRun Exact = Run;
    Exact.Loop = dlExact;
    Exact.MaxRead = MaxRead;
    EXPECT_TRUE(RunInflate(Stream, Exact) == Fast);
  }
  // The stream needs deflate64: as plain deflate it fails or decodes
  // something else.
  TInflateRun Plain;
  const TInflateOutcome AsDeflate = RunInflate(Stream, Plain);
  EXPECT_TRUE(!AsDeflate.Error.empty() || AsDeflate.Output != Data);
}

// The deflate (8) and deflate64 (9) items of the shared external archives.
// Every deflate item that zlib decodes must decode the same; every deflate64
// item must match the CRC-32 and size of its central directory record,
// except the one a fuzzer made, which must fail as corrupt without running
// away.
TEST(InflateZipItems, ItemsOfTheExternalArchives) {
  const std::string Root = ExternalFixturesDir();
  if (Root.empty()) GTEST_SKIP() << "external fixtures not present (set OVK_EXTERNAL_FIXTURES)";
  namespace fs = std::filesystem;
  if (!fs::is_directory(fs::path(Root) / "legacy")) GTEST_SKIP() << "external fixtures without legacy/ in " << Root;
  int Deflate = 0, Deflate64 = 0;
  std::vector<fs::path> Archives;
  for (const auto &Case : fs::directory_iterator(fs::path(Root) / "legacy")) {
    if (!Case.is_directory()) continue;
    for (const auto &F : fs::directory_iterator(Case.path()))
      if (F.path().filename().string().rfind("archive.", 0) == 0 && F.path().extension() == ".zip")
        Archives.push_back(F.path());
  }
  std::sort(Archives.begin(), Archives.end());
  for (const auto &Path : Archives) {
    const std::string CaseName = Path.parent_path().filename().string();
    const std::string Zip = ReadNativeFile(Path.string());
    for (const TZipItem &It : ReadZipItems(Zip)) {
      if ((It.Method != 8 && It.Method != 9) || (It.Flags & 1)) continue; // encrypted items are another story
      SCOPED_TRACE(CaseName + ": " + It.Name);
      const std::string Stream = ItemStream(Zip, It);
      TInflateRun Run;
      if (It.Method == 9) Run.Options |= AbDfOptionDeflate64;
      const TInflateOutcome R = RunInflate(Stream, Run);
      TInflateRun Exact = Run;
      Exact.Loop = dlExact;
      EXPECT_TRUE(RunInflate(Stream, Exact) == R);
      if (It.Method == 8) {
        std::string ZOut;
        if (ZlibInflateRaw(Stream, ZOut)) {
          EXPECT_EQ(R.Error, "");
          EXPECT_TRUE(R.Output == ZOut);
          ++Deflate;
        }
      } else if (CaseName == "legacy-deflate64-fuzzed-zip2") {
        EXPECT_TRUE(R.InflateError) << R.Error;
        EXPECT_LT(R.Output.size(), 64u << 20);
      } else {
        EXPECT_EQ(R.Error, "");
        EXPECT_EQ(R.Result, It.Crc);
        EXPECT_EQ(R.Output.size(), It.Size);
        ++Deflate64;
      }
    }
  }
  EXPECT_GT(Deflate, 0);
  EXPECT_GT(Deflate64, 0);
}

} // namespace
} // namespace ovk::test
