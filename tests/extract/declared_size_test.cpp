// Declared sizes are honoured: whatever the method, no more than an item's
// uncompressed size reaches the destination, data that would give more fail
// the item (and leave no file), and an item declaring 0 bytes is decoded and
// checked like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/files.h"
#include "platform/streams.h"
#include "tests/support/hostile_zips.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::RunCommand;
using test::ShellQuote;
using test::TTempDir;
using test::TZipBuilder;

// Counts what it is given and keeps nothing.
class TCountingSink : public TStream {
public:
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t Count) override {
    Total += Count;
    return Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return Total; }
  int64_t Total = 0;
};

// A memory source that counts the bytes read from it.
class TCountingSource : public TReadOnlyMemoryStream {
public:
  using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
  int64_t Read(void *Buffer, int64_t Count) override {
    const int64_t Got = TReadOnlyMemoryStream::Read(Buffer, Count);
    BytesRead += Got;
    return Got;
  }
  int64_t BytesRead = 0;
};

struct TOpened {
  std::string Bytes;
  std::unique_ptr<TCountingSource> Source;
  std::unique_ptr<TAbZipArchive> Archive;
  explicit TOpened(std::string aBytes) : Bytes(std::move(aBytes)) {
    Source = std::make_unique<TCountingSource>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    Archive = std::make_unique<TAbZipArchive>(*Source, "test.zip");
    Archive->Load();
  }
  TAbZipItem *Item(const std::string &aName) {
    for (int i = 0; i < Archive->Count(); ++i)
      if (Archive->Items(i)->FileName() == aName) return Archive->Items(i);
    throw std::runtime_error("no item " + aName);
  }
};

// What extracting (or testing) an item gave: "ok" or the exception's text,
// and how many bytes reached the destination.
struct TOutcome {
  std::string Result;
  int64_t Written = 0;
};
TOutcome ExtractCounted(TOpened &A, const std::string &aName) {
  TCountingSink Sink;
  TOutcome O{"ok", 0};
  try {
    ExtractZipItemToStream(*A.Archive, A.Item(aName), Sink);
  } catch (const std::exception &E) {
    O.Result = E.what();
  }
  O.Written = Sink.Total;
  return O;
}
std::string Tested(TOpened &A, const std::string &aName) {
  try {
    CheckZipItem(*A.Archive, A.Item(aName));
  } catch (const std::exception &E) {
    return E.what();
  }
  return "ok";
}

const std::string TooLong = EAbZipItemTooLong().what();
const std::string BadCrc = EAbZipBadCRC().what();

// Text with repeats and some noise, so that every method has work to do.
std::string SampleText(size_t aSize) {
  std::string s;
  uint32_t x = 7;
  const char *Words[] = {"declared ", "size ", "of ", "an ", "item\n", "bomb ", "output ", "limit "};
  while (s.size() < aSize) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 40 == 0)
      for (int i = 0; i < 30; ++i) s += static_cast<char>((x = x * 69069u + 1) >> 24);
    else
      s += Words[(x >> 16) % 8];
  }
  s.resize(aSize);
  return s;
}

TEST(DeclaredSizeTest, ToolArchivesDeclaringLessFailTheItemAtTheDeclaredSize) {
  if (RunCommand("command -v zip >/dev/null && command -v 7zz >/dev/null") != 0)
    GTEST_SKIP() << "zip or 7zz not installed";
  TTempDir Dir;
  const std::string Content = SampleText(300000);
  test::WriteNativeFile(Dir.NativeOf("a.txt"), Content);
  struct TCase {
    const char *Label;
    const char *Command; // run in Dir, writes out.zip
  } Cases[] = {
      {"stored", "zip -q -0 out.zip a.txt"},
      {"deflate", "zip -q -6 out.zip a.txt"},
      {"bzip2 (zip)", "zip -q -Z bzip2 out.zip a.txt"},
      {"deflate64", "7zz a -bd -tzip -mm=Deflate64 out.zip a.txt"},
      {"bzip2 (7zz)", "7zz a -bd -tzip -mm=BZip2 out.zip a.txt"},
      {"lzma with end marker", "7zz a -bd -tzip -mm=LZMA out.zip a.txt"},
      {"ppmd", "7zz a -bd -tzip -mm=PPMd out.zip a.txt"},
  };
  constexpr uint32_t Declared = 1000;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Label);
    fs::remove(Dir.NativeOf("out.zip"));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Native()) + " && " + C.Command + " >/dev/null"), 0);
    const std::string Sound = ReadNativeFile(Dir.NativeOf("out.zip"));
    {
      TOpened A(Sound);
      const TOutcome O = ExtractCounted(A, "a.txt");
      ASSERT_EQ(O.Result, "ok");
      ASSERT_EQ(O.Written, static_cast<int64_t>(Content.size()));
    }
    std::string Short = Sound;
    test::PatchUncompressedSize(Short, "a.txt", Declared);
    TOpened A(Short);
    const TOutcome O = ExtractCounted(A, "a.txt");
    EXPECT_EQ(O.Result, TooLong);
    EXPECT_EQ(O.Written, Declared);
    EXPECT_EQ(Tested(A, "a.txt"), TooLong);
    // To a file: nothing is left of it.
    TTempDir Out;
    EXPECT_THROW(ExtractZipItemToFile(*A.Archive, A.Item("a.txt"), Out.PathOf("a.txt")), EAbZipItemTooLong);
    EXPECT_FALSE(fs::exists(Out.NativeOf("a.txt")));
  }
}

// One file in every method a reader may meet, from an old multi-method test
// archive: each declared size cut to 1,000 bytes. Methods with an end of
// their own that comes later, and the legacy methods whose copy runs on past
// the size, fail as too long; LZMA without its end marker only counts to the
// size, stops there and fails the CRC-32 check. None gives more than 1,000.
TEST(DeclaredSizeTest, EveryMethodStopsAtTheDeclaredSize) {
  const std::string Root = test::ExternalFixturesDir();
  const std::string Path = Root + "/legacy/legacy-all-methods-zipada/archive.zip";
  if (Root.empty() || !fs::exists(Path)) GTEST_SKIP() << "external fixtures not available";
  std::string Zip = ReadNativeFile(Path);
  const struct {
    const char *Name;
    uint16_t Method;
    const std::string &Expected;
  } Cases[] = {
      {"$00store.tmp", 0, TooLong}, {"$01PK090.TMP", 2, TooLong}, {"$02PK090.TMP", 3, TooLong},
      {"$03PK090.TMP", 4, TooLong}, {"$04PK090.TMP", 5, TooLong}, {"$05PK090.TMP", 1, TooLong},
      {"$06PK101.TMP", 6, TooLong}, {"$07PK110.TMP", 6, TooLong}, {"$11PK204.TMP", 8, TooLong},
      {"$12PK250.TMP", 8, TooLong}, {"$13_kzip.tmp", 8, TooLong}, {"$14_df64.tmp", 9, TooLong},
      {"$15_bzp2.tmp", 12, TooLong}, {"$16_lzma.tmp", 14, BadCrc},
  };
  for (const auto &C : Cases) test::PatchUncompressedSize(Zip, C.Name, 1000);
  TOpened A(Zip);
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(A.Item(C.Name)->CompressionMethod(), C.Method);
    const TOutcome O = ExtractCounted(A, C.Name);
    EXPECT_EQ(O.Result, C.Expected);
    EXPECT_EQ(O.Written, 1000);
  }
}

TEST(DeclaredSizeTest, ABombStopsSoonAfterItsDeclaredSize) {
  // 64 MiB of output from about half a megabyte of deflate data, declared as
  // 1,000 bytes: decoding stops at the first output past them, long before
  // the data are read through.
  const size_t Expanded = 64u << 20;
  TZipBuilder B;
  auto &E = B.Add("bomb.bin", test::DeflateRun('a', Expanded));
  E.Method = 8;
  E.UncompressedSize32 = 1000;
  E.Crc = test::ReferenceCrc32(std::string(1000, 'a'));
  const auto DataSize = static_cast<int64_t>(E.Data.size());
  B.Add("after.txt", "still here");
  TOpened A(B.Build());
  const int64_t Loaded = A.Source->BytesRead;
  const TOutcome O = ExtractCounted(A, "bomb.bin");
  EXPECT_EQ(O.Result, TooLong);
  EXPECT_EQ(O.Written, 1000);
  EXPECT_LT(A.Source->BytesRead - Loaded, DataSize / 4);
  EXPECT_EQ(ExtractCounted(A, "after.txt").Result, "ok");
}

TEST(DeclaredSizeTest, AnItemDeclaringNoBytesIsDecodedAndChecked) {
  const std::string Deflated1000 = test::DeflateRun('z', 1000);
  const std::string DeflatedEmpty("\x03\x00", 2);
  struct TCase {
    const char *Label;
    uint16_t Method;
    std::string Data;
    uint32_t Crc;
    std::string Expected;
  } Cases[] = {
      {"1,000 bytes of deflate data, CRC DEADBEEF", 8, Deflated1000, 0xDEADBEEFu, TooLong},
      {"1,000 bytes of deflate data, their CRC", 8, Deflated1000, test::ReferenceCrc32(std::string(1000, 'z')),
       TooLong},
      {"empty deflate data, CRC DEADBEEF", 8, DeflatedEmpty, 0xDEADBEEFu, BadCrc},
      {"empty deflate data, CRC 0", 8, DeflatedEmpty, 0, "ok"},
      {"5 stored bytes", 0, "hello", 0, TooLong},
      // Nothing stored: nothing to decode or check.
      {"no data, CRC 0", 0, "", 0, "ok"},
      {"no data, CRC DEADBEEF", 0, "", 0xDEADBEEFu, "ok"},
      {"no deflate data, CRC 0", 8, "", 0, "ok"},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Label);
    TZipBuilder B;
    auto &E = B.Add("zero.bin", C.Data);
    E.Method = C.Method;
    E.Crc = C.Crc;
    E.UncompressedSize32 = 0;
    TOpened A(B.Build());
    const TOutcome O = ExtractCounted(A, "zero.bin");
    EXPECT_EQ(O.Result, C.Expected);
    EXPECT_EQ(O.Written, 0);
    EXPECT_EQ(Tested(A, "zero.bin"), C.Expected);
  }
}

} // namespace
} // namespace ovk
