// Zstandard (method 93) and XZ (method 95) items, assembled at test time
// from what the zstd and xz tools write (and archives 7zz writes with XZ
// items): extracted byte for byte, and every way their data can be wrong
// fails the item with its own error and leaves no file. The tools are the
// host's, also under Wine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <typeinfo>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/xz_method.h"
#include "archive/zip/zip_methods.h"
#include "archive/zip/zstd_method.h"
#include "platform/files.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::ReadNativeFile;
using test::RunCommand;
using test::SampleContent;
using test::ShellQuote;
using test::TOpenArchive;
using test::TTempDir;
using test::WriteNativeFile;

// What a tool writes for aContent: aCommand runs in a scratch folder with
// the content in the file "in" and its standard input, and writes "out".
std::string Compress(const std::string &aContent, const std::string &aCommand) {
  TTempDir Dir;
  WriteNativeFile(Dir.NativeOf("in"), aContent);
  const std::string Cd = "cd " + ShellQuote(Dir.Native()) + " && ";
  if (RunCommand(Cd + "{ " + aCommand + "; } <in >out 2>/dev/null") != 0)
    throw std::runtime_error("failed: " + aCommand);
  return ReadNativeFile(Dir.NativeOf("out"));
}

test::TTestZipItem MethodItem(uint16_t aMethod, const std::string &aData, const std::string &aContent) {
  test::TTestZipItem I;
  I.Name = "item.bin";
  I.Method = aMethod;
  I.Data = aData;
  I.Crc = test::TestCrc32(aContent);
  I.UncompressedSize = aContent.size();
  return I;
}

// Extracts the archive's item.bin to a file; returns what it holds.
std::string ExtractToFile(const std::string &aArchive) {
  TOpenArchive A(aArchive);
  TTempDir Out;
  ExtractZipItemToFile(*A, &A.Item("item.bin"), Out.PathOf("item.bin"));
  return ReadNativeFile(Out.NativeOf("item.bin"));
}

struct TGoodCase {
  const char *Name;
  uint16_t Method;
  std::string Content;
  const char *Command; // turns "in" into "out"
};

TEST(ZstdXzItemTest, ToolOutputExtractsByteForByte) {
  const std::string Text = SampleContent(300000);
  // Longer than one block of either format and than the decoders' buffers.
  const std::string Big = SampleContent(3 << 20);
  const TGoodCase Cases[] = {
      {"zstd default", AbMethodZstd, Text, "zstd -q -c in > out"},
      {"zstd -19 without checksum", AbMethodZstd, Text, "zstd -q -19 --no-check -c in > out"},
      {"zstd from a pipe (no content size)", AbMethodZstd, Big, "cat in | zstd -q -3 > out"},
      {"zstd two frames", AbMethodZstd, Text, "head -c 1000 in | zstd -q > out; tail -c +1001 in | zstd -q >> out"},
      {"zstd of nothing", AbMethodZstd, "", "zstd -q -c in > out"},
      {"zstd one byte", AbMethodZstd, "x", "zstd -q -c in > out"},
      {"zstd --long=27 from a pipe", AbMethodZstd, Big, "cat in | zstd -q --long=27 > out"},
      {"xz default", AbMethodXz, Text, "xz -q -c in > out"},
      {"xz -0 without check", AbMethodXz, Text, "xz -q -0 --check=none -c in > out"},
      {"xz -9e sha256", AbMethodXz, Big, "xz -q -9e --check=sha256 -c in > out"},
      {"xz blocks of 64 KiB", AbMethodXz, Big, "xz -q -T1 --block-size=65536 -c in > out"},
      {"xz two streams and padding", AbMethodXz, Text,
       "head -c 1000 in | xz -q > out; printf '\\0\\0\\0\\0' >> out; tail -c +1001 in | xz -q >> out"},
      {"xz of nothing", AbMethodXz, "", "xz -q -c in > out"},
      {"xz with a delta filter", AbMethodXz, Text, "xz -q --delta=dist=4 --lzma2=preset=6 -c in > out"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Data = Compress(C.Content, C.Command);
    const std::string Archive = test::BuildTestZip({MethodItem(C.Method, Data, C.Content)});
    EXPECT_TRUE(ExtractToFile(Archive) == C.Content);
    TOpenArchive A(Archive);
    EXPECT_NO_THROW(CheckZipItem(*A, &A.Item("item.bin")));
  }
}

TEST(ZstdXzItemTest, ProgressReachesTheWholeItem) {
  const std::string Content = SampleContent(1 << 20);
  for (const auto &[Method, Command] :
       {std::pair<uint16_t, const char *>{AbMethodZstd, "zstd -q -c in > out"}, {AbMethodXz, "xz -q -c in > out"}}) {
    SCOPED_TRACE(Command);
    TOpenArchive A(test::BuildTestZip({MethodItem(Method, Compress(Content, Command), Content)}));
    std::vector<int> Percents;
    A->SetOnProgress([&](uint8_t Progress, bool &) { Percents.push_back(Progress); });
    TMemoryStream Out;
    ExtractZipItemToStream(*A, &A.Item("item.bin"), Out);
    ASSERT_FALSE(Percents.empty());
    EXPECT_EQ(Percents.back(), 100);
    EXPECT_GT(Percents.size(), 2u);
  }
}

// ---------------------------------------------------------------- bad data

enum TBadError { beMethod, beTooLong, beCrc };

struct TBadCase {
  const char *Name;
  // Changes the item as built from the tool's output.
  std::function<void(test::TTestZipItem &)> Spoil;
  TBadError Expected;
  const char *MessagePart = ""; // of the method's error, for the cases only it tells apart
};

// Flips 64 bytes in the middle of the data.
void Damage(test::TTestZipItem &I) {
  for (size_t i = I.Data.size() / 2; i < I.Data.size() / 2 + 64; ++i) I.Data[i] = static_cast<char>(I.Data[i] ^ 0x5A);
}

// Runs every case of the table for one method against the tool output
// aData of aContent; aBigWindow is that method's output whose window or
// dictionary is beyond the decoder's limit.
template <typename TMethodError>
void RunBadCases(uint16_t aMethod, const std::string &aContent, const std::string &aData,
                 const std::string &aBigWindow, const char *aMemoryText) {
  const TBadCase Cases[] = {
      {"damaged in the middle", Damage, beMethod},
      {"cut to a third", [](test::TTestZipItem &I) { I.Data.resize(I.Data.size() / 3); }, beMethod, "end inside"},
      {"last byte missing", [](test::TTestZipItem &I) { I.Data.pop_back(); }, beMethod, "end inside"},
      {"no data at all", [](test::TTestZipItem &I) { I.Data.clear(); }, beMethod},
      {"text, not compressed data", [](test::TTestZipItem &I) { I.Data = "plain text where a stream belongs"; },
       beMethod},
      {"garbage after the data", [](test::TTestZipItem &I) { I.Data += "trailing garbage"; }, beMethod},
      {"declared a byte short", [](test::TTestZipItem &I) { --I.UncompressedSize; }, beTooLong},
      {"declared as empty", [](test::TTestZipItem &I) { I.UncompressedSize = 0; }, beTooLong},
      {"declared a byte long", [](test::TTestZipItem &I) { ++I.UncompressedSize; }, beMethod, "less than"},
      {"wrong CRC-32", [](test::TTestZipItem &I) { I.Crc ^= 1; }, beCrc},
      {"window beyond the limit", [&](test::TTestZipItem &I) { I.Data = aBigWindow; }, beMethod, aMemoryText},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    test::TTestZipItem Item = MethodItem(aMethod, aData, aContent);
    C.Spoil(Item);
    const std::string Archive = test::BuildTestZip({Item});
    TOpenArchive A(Archive);
    TTempDir Out;
    try {
      ExtractZipItemToFile(*A, &A.Item("item.bin"), Out.PathOf("item.bin"));
      ADD_FAILURE() << "extracted";
    } catch (const TMethodError &E) {
      EXPECT_EQ(C.Expected, beMethod) << E.what();
      EXPECT_NE(E.Message().find(C.MessagePart), std::string::npos) << E.what();
    } catch (const EAbZipItemTooLong &) {
      EXPECT_EQ(C.Expected, beTooLong);
    } catch (const EAbZipBadCRC &) {
      EXPECT_EQ(C.Expected, beCrc);
    } catch (const std::exception &E) {
      ADD_FAILURE() << typeid(E).name() << ": " << E.what();
    }
    EXPECT_FALSE(FileExists(Out.PathOf("item.bin")));
    // The item test meets the same error.
    TOpenArchive B(Archive);
    EXPECT_ANY_THROW(CheckZipItem(*B, &B.Item("item.bin")));
  }
}

TEST(ZstdXzItemTest, BadZstdDataFailsWithItsErrorAndLeavesNoFile) {
  const std::string Content = SampleContent(300000);
  RunBadCases<EAbZstdError>(AbMethodZstd, Content, Compress(Content, "zstd -q -c in > out"),
                            Compress(Content, "zstd -q --long=28 > out"), "memory");
}

TEST(ZstdXzItemTest, BadXzDataFailsWithItsErrorAndLeavesNoFile) {
  const std::string Content = SampleContent(300000);
  RunBadCases<EAbXzError>(AbMethodXz, Content, Compress(Content, "xz -q -c in > out"),
                          Compress(Content, "xz -q --lzma2=dict=1536MiB > out"), "MiB of memory");
}

TEST(ZstdXzItemTest, ErrorsOfTheAdaptersAloneStopAtTheDeclaredSize) {
  // Straight into the adapters, no ZIP around them: what is written before
  // a failure never passes the declared size, and a stream that holds more
  // stops exactly there.
  const std::string Content = SampleContent(200000);
  struct TAdapter {
    const char *Name;
    void (*Decode)(TStream &, TStream &, int64_t);
    const char *Command;
  } Adapters[] = {{"zstd", DecodeZstdItem, "zstd -q -c in > out"}, {"xz", DecodeXzItem, "xz -q -c in > out"}};
  for (const auto &Ad : Adapters) {
    SCOPED_TRACE(Ad.Name);
    const std::string Data = Compress(Content, Ad.Command);
    for (int64_t Declared : {int64_t{0}, int64_t{1}, int64_t{131072}, int64_t{199999}}) {
      SCOPED_TRACE(Declared);
      TReadOnlyMemoryStream In(Data.data(), static_cast<int64_t>(Data.size()));
      TMemoryStream Out;
      EXPECT_THROW(Ad.Decode(In, Out, Declared), EAbZipItemTooLong);
      ASSERT_EQ(Out.Size(), Declared);
      EXPECT_TRUE(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Declared)) ==
                  Content.substr(0, static_cast<size_t>(Declared)));
    }
  }
}

// ---------------------------------------------------------------- 7zz

TEST(ZstdXzItemTest, SevenZipXzArchivesExtractAndAreListedAsXz) {
  TTempDir Dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(Dir.NativeOf("in/sub"))), 0);
  const std::map<std::string, std::string> Files = {
      {"a.txt", SampleContent(200000)}, {"sub/b.txt", SampleContent(3000)}, {"empty.txt", ""}};
  for (const auto &[Name, Data] : Files) WriteNativeFile(Dir.NativeOf("in/" + Name), Data);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.NativeOf("in")) + " && 7zz a -tzip -mm=XZ ../out.zip . >/dev/null 2>&1"),
            0);
  TOpenArchive A(ReadNativeFile(Dir.NativeOf("out.zip")));
  EXPECT_EQ(A.Item("a.txt").CompressionMethod(), AbMethodXz);
  for (const auto &[Name, Data] : Files) {
    SCOPED_TRACE(Name);
    EXPECT_TRUE(A.ToString(Name) == Data);
  }
}

} // namespace
} // namespace ovk
