// ovk-unzip on bombs and items that lie about their sizes: archives whose
// items overlap are refused with unzip's exit code 12 and nothing written;
// an item that decodes to more than it declares, or whose size no stream
// can hold, fails alone (exit 2) and the sound items around it are
// extracted. The files on disk are checked, and a folder beside the output
// stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "cli/options.h"
#include "cli/unzip_command.h"
#include "tests/support/hostile_zips.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::TTempDir;
using test::TZipBuilder;
using test::WriteNativeFile;

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

TRun RunOn(const std::string &aArchive, TUnzipMode aMode, const std::string &aDir) {
  TUnzipOptions O;
  O.Mode = aMode;
  O.Overwrite = omAlways;
  O.Archive = aArchive;
  if (aMode == umExtract) O.Directory = aDir;
  std::ostringstream Out, Err;
  TUnzipConsole C{Out, Err};
  TRun R;
  R.Code = RunUnzip(O, C);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

// Every regular file under aRoot, by its path relative to it.
std::map<std::string, std::string> FilesUnder(const std::string &aRoot) {
  std::map<std::string, std::string> Files;
  if (!fs::exists(aRoot)) return Files;
  for (const auto &E : fs::recursive_directory_iterator(aRoot))
    if (E.is_regular_file()) Files[fs::relative(E.path(), aRoot).string()] = ReadNativeFile(E.path().string());
  return Files;
}

// The case's items go between two sound ones.
TZipBuilder Between() {
  TZipBuilder B;
  B.Add("before.txt", "first sound item");
  return B;
}
std::string Built(TZipBuilder &B) {
  B.Add("after.txt", "last sound item");
  return B.Build();
}

TEST(HostileArchiveRunTest, ExitCodesFilesAndMessages) {
  const std::string Mib(1 << 20, 'a');
  const std::string MibDeflate = test::DeflateRun('a', Mib.size());
  const std::map<std::string, std::string> Neighbours = {{"before.txt", "first sound item"},
                                                          {"after.txt", "last sound item"}};
  struct TCase {
    const char *Label;
    std::string Zip;
    int Code;                                 // extraction and -t alike
    std::map<std::string, std::string> Files; // what extraction leaves
    std::string Message;                      // in the error output
  };
  std::vector<TCase> Cases;
  Cases.push_back({"100 records on one local header", test::SharedHeaderBomb(100, MibDeflate, Mib), 12, {},
                   "refused: Invalid archive - overlapping items (possible zip bomb)"});
  Cases.push_back({"quoted overlap", test::QuotedOverlapBomb(20, MibDeflate, Mib), 12, {},
                   "refused: Invalid archive - overlapping items (possible zip bomb)"});
  {
    TZipBuilder B = Between();
    auto &E = B.Add("bomb.bin", test::DeflateRun('b', 4u << 20));
    E.Method = 8;
    E.UncompressedSize32 = 1000;
    E.Crc = test::ReferenceCrc32(std::string(1000, 'b'));
    Cases.push_back({"deflate item declaring 1,000 of 4 MiB", Built(B), 2, Neighbours,
                     "bomb.bin: Item data longer than its declared size"});
  }
  {
    TZipBuilder B = Between();
    auto &E = B.Add("zero.bin", test::DeflateRun('z', 1000));
    E.Method = 8;
    E.UncompressedSize32 = 0;
    E.Crc = 0xDEADBEEFu;
    Cases.push_back({"size 0 with 1,000 bytes of deflate data", Built(B), 2, Neighbours,
                     "zero.bin: Item data longer than its declared size"});
  }
  {
    TZipBuilder B = Between();
    auto &E = B.Add("huge.bin", "data");
    E.UncompressedSize32 = 0xFFFFFFFFu;
    E.CentralExtra = TZipBuilder::SubField(0x0001, TZipBuilder::LE64(~uint64_t{0}));
    Cases.push_back({"zip64 size 2^64-1", Built(B), 2, Neighbours,
                     "huge.bin: Item size or offset out of range"});
  }
  {
    TZipBuilder B = Between();
    B.Add("long.txt", "its header claims more room");
    std::string Zip = Built(B);
    Zip[B.LocalHeaderOffsets[1] + 28] = 40; // extra block length: into after.txt's header
    Cases.push_back({"local header longer than its room", Zip, 2, Neighbours,
                     "long.txt: Item data overlap another item or the directory"});
  }
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Label);
    TTempDir T;
    WriteNativeFile(T.NativeOf("x.zip"), C.Zip);
    fs::create_directories(T.NativeOf("canary"));
    WriteNativeFile(T.NativeOf("canary/keep.txt"), "untouched");
    const TRun X = RunOn(T.NativeOf("x.zip"), umExtract, T.NativeOf("out"));
    EXPECT_EQ(X.Code, C.Code) << X.Err;
    EXPECT_NE(X.Err.find(C.Message), std::string::npos) << X.Err;
    EXPECT_EQ(X.Err.find("std::"), std::string::npos) << X.Err;
    EXPECT_EQ(FilesUnder(T.NativeOf("out")), C.Files);
    EXPECT_EQ(FilesUnder(T.NativeOf("canary")), (std::map<std::string, std::string>{{"keep.txt", "untouched"}}));
    const TRun Test = RunOn(T.NativeOf("x.zip"), umTest, "");
    EXPECT_EQ(Test.Code, C.Code) << Test.Err;
    EXPECT_NE(Test.Err.find(C.Message), std::string::npos) << Test.Err;
  }
}

} // namespace
} // namespace ovk
