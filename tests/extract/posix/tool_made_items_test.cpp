// Item extraction of archives made at test time by zip, 7zz and wavpack
// through a POSIX shell: every method, the permission bits, damaged data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>

#include "archive/exceptions.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/zip_archive.h"
#include "platform/files.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::RunCommand;
using test::SampleContent;
using test::ShellQuote;
using test::TOpenArchive;
using test::TTempDir;
using test::WriteNativeFile;

// ---------------------------------------------------------------- tool-made archives

class ToolArchiveTest : public testing::Test {
protected:
  // Runs once for the whole suite: the tests share the input folder, the expected contents and the
  // place of out.zip. A test that changes an input file has to put it back, or later tests pack
  // something else.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    fs::create_directories(Dir->NativeOf("in/sub/deeper"));
    // The set covers a file of many blocks, a tiny one, an empty one and one two folders deep,
    // which needs its folders made on extraction.
    Files = {{"text.txt", SampleContent(300000)},
             {"small.txt", "hello, world\n"},
             {"empty.txt", ""},
             {"sub/deeper/note.txt", SampleContent(5000)}};
    for (const auto &[Name, Data] : Files) {
      WriteNativeFile(Dir->NativeOf("in/" + Name), Data);
      // A fixed time in the past: a file merely written during extraction would carry the present
      // time and be noticed.
      RunCommand("touch -d '2019-03-04 05:06:08' " + ShellQuote(Dir->NativeOf("in/" + Name)));
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Runs aCommand in the input folder; it writes ../out.zip.
  static std::string MakeArchive(const std::string &aCommand) {
    // zip and 7zz update an existing archive, so the result of the previous command must go first.
    fs::remove(Dir->NativeOf("out.zip"));
    // The braces make the redirection cover the whole command, also one with a pipe of its own.
    // For a pipeline the shell gives the exit code of its last command, so a failing zip before
    // cat shows only later, in the archive's content.
    const int Rc = RunCommand("cd " + ShellQuote(Dir->NativeOf("in")) + " && { " + aCommand + "; } >/dev/null 2>&1");
    if (Rc != 0) throw std::runtime_error("failed: " + aCommand);
    return ReadNativeFile(Dir->NativeOf("out.zip"));
  }
  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite and null outside of
  // them.
  static TTempDir *Dir;
  static std::map<std::string, std::string> Files;
};
TTempDir *ToolArchiveTest::Dir = nullptr;
std::map<std::string, std::string> ToolArchiveTest::Files;

struct TToolCase {
  const char *Name;
  const char *Command;
  uint16_t Method; // of the non-empty items
  // An empty string marks an archive without encryption; the first character decides that in the
  // checks.
  const char *Password;
};

TEST_F(ToolArchiveTest, EveryMethodExtractsToTheOriginalFiles) {
  const TToolCase Cases[] = {
      {"zip stored", "zip -r -0 ../out.zip .", 0, ""},
      {"zip deflate", "zip -r -9 ../out.zip .", 8, ""},
      {"7zz deflate64", "7zz a -tzip -mm=Deflate64 ../out.zip .", 9, ""},
      {"7zz bzip2", "7zz a -tzip -mm=BZip2 ../out.zip .", 12, ""},
      {"7zz lzma", "7zz a -tzip -mm=LZMA ../out.zip .", 14, ""},
      // A dictionary smaller than text.txt: the decoder goes round it.
      {"7zz lzma, small dictionary", "7zz a -tzip -mm=LZMA:d=64k ../out.zip .", 14, ""},
      {"7zz ppmd", "7zz a -tzip -mm=PPMd ../out.zip .", 98, ""},
      {"zip -P deflate", "zip -r -P pass ../out.zip .", 8, "pass"},
      {"zip -P streamed", "zip -r -P pass - . | cat > ../out.zip", 8, "pass"},
      {"7zz ZipCrypto bzip2", "7zz a -tzip -mm=BZip2 -mem=ZipCrypto -ppass ../out.zip .", 12, "pass"},
      {"7zz ZipCrypto lzma", "7zz a -tzip -mm=LZMA -mem=ZipCrypto -ppass ../out.zip .", 14, "pass"},
      {"7zz ZipCrypto ppmd", "7zz a -tzip -mm=PPMd -mem=ZipCrypto -ppass ../out.zip .", 98, "pass"},
      {"7zz ZipCrypto deflate64", "7zz a -tzip -mm=Deflate64 -mem=ZipCrypto -ppass ../out.zip .", 9, "pass"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TOpenArchive A(MakeArchive(C.Command));
    A->SetPassword(TAbRawString(C.Password));
    // A fresh folder for each case, so that files left by the previous method cannot satisfy the
    // checks.
    TTempDir Out;
    A->SetBaseDirectory(Out.Path());
    // Out starts empty: sub/deeper/note.txt can be found under its own path only if the stored
    // path is kept and its folders are made.
    A->SetExtractOptions({eoCreateDirs, eoRestorePath});
    std::vector<std::string> Failures;
    // Failures of single items arrive here, and each is noted with its name and error code.
    A->SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass, int32_t Code) {
      Failures.push_back(Item->FileName() + " " + std::to_string(Code));
    });
    A->ExtractFiles("*.*");
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(Failures.empty()) << Failures.front();
    // Only the large file is asked for its method, since a tool may simply store an empty or tiny
    // one.
    EXPECT_EQ(A.Item("text.txt").CompressionMethod(), C.Method);
    EXPECT_EQ(A.Item("text.txt").IsEncrypted(), *C.Password != 0);
    for (const auto &[Name, Data] : Files) {
      SCOPED_TRACE(Name);
      // An assertion, because the lines below read the file. It also makes sure that empty.txt is
      // created although it has no bytes to write.
      ASSERT_TRUE(fs::is_regular_file(Out.NativeOf(Name)));
      // Compared as a truth value, so a mismatch does not print up to 300000 bytes.
      EXPECT_TRUE(ReadNativeFile(Out.NativeOf(Name)) == Data);
      // The expected time is the one the item itself reports, so any rounding by the archive
      // format applies to both sides.
      EXPECT_EQ(GetFileModTime(Out.PathOf(Name)), A.Item(Name).LastModTimeAsDateTime());
    }
  }
}

TEST_F(ToolArchiveTest, UnixPermissionBitsComeBack) {
  RunCommand("chmod 0750 " + ShellQuote(Dir->NativeOf("in/small.txt")));
  TOpenArchive A(MakeArchive("zip ../out.zip small.txt"));
  // The mode is already in the archive by now; the shared input file gets its usual one back for
  // the other tests.
  RunCommand("chmod 0644 " + ShellQuote(Dir->NativeOf("in/small.txt")));
  TTempDir Out;
  ExtractZipItemToFile(*A, &A.Item("small.txt"), Out.PathOf("x"));
  struct stat St;
  ASSERT_EQ(stat(Out.NativeOf("x").c_str(), &St), 0);
  // The mask drops the file type and keeps the permission bits with set-user-ID, set-group-ID and
  // sticky.
  EXPECT_EQ(St.st_mode & 07777, 0750u);
}

TEST_F(ToolArchiveTest, CorruptDataFailsTheItemAndRemovesThePartialFile) {
  // For each method, damage the middle of the big item's data, then cut it
  // short; either way the item fails and nothing of it stays on disk.
  const TToolCase Cases[] = {
      {"stored", "zip -0 ../out.zip text.txt", 0, ""},
      {"deflate", "zip -9 ../out.zip text.txt", 8, ""},
      {"deflate64", "7zz a -tzip -mm=Deflate64 ../out.zip text.txt", 9, ""},
      {"bzip2", "7zz a -tzip -mm=BZip2 ../out.zip text.txt", 12, ""},
      {"lzma", "7zz a -tzip -mm=LZMA ../out.zip text.txt", 14, ""},
      {"ppmd", "7zz a -tzip -mm=PPMd ../out.zip text.txt", 98, ""},
      {"encrypted deflate", "zip -9 -P pass ../out.zip text.txt", 8, "pass"},
  };
  for (const auto &C : Cases) {
    const std::string Good = MakeArchive(C.Command);
    const auto Entry = test::ReadTestZip(Good).at(0);
    // The item's packed bytes are searched for in the archive to get the offset at which the
    // damage is counted.
    const size_t DataStart = Good.find(Entry.Data);
    for (const char *How : {"damaged", "cut"}) {
      SCOPED_TRACE(std::string(C.Name) + " " + How);
      std::string Bad = Good;
      if (std::string(How) == "damaged") {
        // XOR with a value other than zero changes every one of the 64 bytes. For the stored item
        // of 300000 bytes they start 150000 bytes into the data.
        for (size_t i = DataStart + Entry.Data.size() / 2; i < DataStart + Entry.Data.size() / 2 + 64; ++i)
          Bad[i] = static_cast<char>(Bad[i] ^ 0x5A);
      } else {
        // The directory claims a third of the data: the decoder meets the
        // end of the item early.
        const size_t Cd = Bad.rfind(std::string("PK\x01\x02", 4));
        const uint32_t Cut = static_cast<uint32_t>(Entry.Data.size() / 3);
        // The compressed size is at offset 20 of that header, low byte first. For the stored item
        // the cut is 100000, written as A0 86 01 00. The local header keeps the full size.
        for (int i = 0; i < 4; ++i) Bad[Cd + 20 + i] = static_cast<char>(Cut >> (8 * i));
      }
      TOpenArchive A(Bad);
      A->SetPassword(TAbRawString(C.Password));
      TTempDir Out;
      // Any exception will do, as the methods notice damage in different ways: stored data only by
      // its checksum, a decoder perhaps earlier.
      EXPECT_ANY_THROW(ExtractZipItemToFile(*A, &A.Item("text.txt"), Out.PathOf("text.txt")));
      EXPECT_FALSE(fs::exists(Out.NativeOf("text.txt")));
    }
  }
}

// ---------------------------------------------------------------- WavPack

// A RIFF/WAVE file: "fmt " with PCM, the samples, and a trailing LIST chunk.
std::string MakeWav(int aChannels, int aBits, int aFrames) {
  // RIFF numbers are little-endian, so the low byte goes first.
  auto U32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto U16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const int Bytes = aBits / 8;
  std::string Samples;
  for (int f = 0; f < aFrames; ++f)
    for (int c = 0; c < aChannels; ++c) {
      // A sawtooth between -3000 and about 3050, with a small ripple. Frame 50 of channel 0 gives
      // 1500 + 13 = 1513. The step c + 3 differs by channel, so swapped channels would show.
      const int v = static_cast<int>(3000.0 * ((f * (c + 3)) % 200 - 100) / 100.0) + (f % 7) * 13;
      // WAV samples of 8 bits are unsigned around 128: -3000 becomes 117.
      if (Bytes == 1) Samples += static_cast<char>(128 + v / 256);
      else
        for (int b = 0; b < Bytes; ++b) Samples += static_cast<char>((v * (Bytes == 3 ? 256 : 1)) >> (8 * b));
    }
  // The chunk size 12 counts INFO, ISFT and the zero length, four bytes each.
  const std::string List = "LIST" + U32(12) + "INFOISFT" + U32(0);
  std::string Fmt = "fmt " + U32(16) + U16(1) + U16(static_cast<uint16_t>(aChannels)) + U32(22050) +
                    U32(22050u * aChannels * Bytes) + U16(static_cast<uint16_t>(aChannels * Bytes)) +
                    U16(static_cast<uint16_t>(aBits));
  std::string Body = "WAVE" + Fmt + "data" + U32(static_cast<uint32_t>(Samples.size())) + Samples;
  // RIFF chunks start at even offsets, and the pad byte is not counted in the chunk's size. The
  // 8-bit mono case with 7001 frames needs it.
  if (Samples.size() % 2) Body += '\0';
  Body += List;
  return "RIFF" + U32(static_cast<uint32_t>(Body.size())) + Body;
}

TEST(WavPackItemTest, ItemGivesBackTheOriginalWavByteForByte) {
  struct TCase {
    int Channels, Bits, Frames;
    const char *Options;
  } Cases[] = {{2, 16, 30000, ""}, {1, 8, 7001, ""}, {2, 24, 5000, "-hh"}, {1, 16, 20000, "-b256"}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::to_string(C.Channels) + "ch " + std::to_string(C.Bits) + "bit " + C.Options);
    TTempDir Dir;
    const std::string Wav = MakeWav(C.Channels, C.Bits, C.Frames);
    WriteNativeFile(Dir.NativeOf("a.wav"), Wav);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Native()) + " && wavpack -q -y " + C.Options + " a.wav -o a.wv 2>/dev/null"), 0);
    const std::string Wv = ReadNativeFile(Dir.NativeOf("a.wv"));
    test::TTestZipItem Item;
    Item.Name = "a.wav";
    Item.Method = 97;
    Item.Data = Wv;
    // Checksum and size are those of the WAV file, since a zip entry describes the unpacked
    // content; the data is the whole .wv file.
    Item.Crc = test::TestCrc32(Wav);
    Item.UncompressedSize = Wav.size();
    TOpenArchive A(test::BuildTestZip({Item}));
    const std::string Got = A.ToString("a.wav");
    EXPECT_EQ(Got.size(), Wav.size());
    EXPECT_TRUE(Got == Wav);
  }
}

TEST(WavPackItemTest, MoreAudioThanDeclaredFailsAtTheDeclaredSize) {
  TTempDir Dir;
  const std::string Wav = MakeWav(2, 16, 30000);
  WriteNativeFile(Dir.NativeOf("a.wav"), Wav);
  ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir.Native()) + " && wavpack -q -y a.wav -o a.wv 2>/dev/null"), 0);
  test::TTestZipItem Item;
  Item.Name = "a.wav";
  Item.Method = 97;
  Item.Data = ReadNativeFile(Dir.NativeOf("a.wv"));
  Item.Crc = test::TestCrc32(Wav);
  // The WAV has 120064 bytes. The first 1000 must come out, the 44 header bytes and 956 of
  // samples, and then the size error is raised before any checksum is compared.
  Item.UncompressedSize = 1000;
  TOpenArchive A(test::BuildTestZip({Item}));
  TMemoryStream Out;
  EXPECT_THROW(ExtractZipItemToStream(*A, &A.Item("a.wav"), Out), EAbZipItemTooLong);
  EXPECT_EQ(Out.Size(), 1000);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), 1000), Wav.substr(0, 1000));
}

TEST(WavPackItemTest, DataTheLibraryCannotOpenFailWithItsMessage) {
  test::TTestZipItem Item;
  Item.Name = "a.wav";
  Item.Method = 97;
  Item.Data = "this is not a WavPack file at all, just text";
  Item.Crc = 1;
  Item.UncompressedSize = 100;
  TOpenArchive A(test::BuildTestZip({Item}));
  try {
    A.ToString("a.wav");
    FAIL();
  } catch (const EAbException &) {
    // The derived class has to be caught before Exception, or this handler would not be reached.
    FAIL() << "not of the archive family";
  } catch (const Exception &E) {
    const std::string Prefix = "WavPack decompression failed: ";
    // substr on a shorter message gives the whole message, so the comparison fails without
    // throwing.
    EXPECT_EQ(E.Message().substr(0, Prefix.size()), Prefix);
    // Some text of at most 80 characters must follow the prefix.
    EXPECT_GT(E.Message().size(), Prefix.size());
    EXPECT_LE(E.Message().size(), Prefix.size() + 80);
  }
}

} // namespace
} // namespace ovk
