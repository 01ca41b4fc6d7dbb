// WinZip AES items (method 99) made at test time by 7zz and bsdtar: every
// strength with the methods inside extracts byte for byte; AE-1 and AE-2
// check what each carries; wrong passwords, damaged data or codes, short
// items and unknown strengths each fail with their own error and leave no
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "archive/exceptions.h"
#include "archive/zip/aes_decrypt.h"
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

// Builds real encrypted archives by running 7zz or bsdtar over a few sample files, extracts them
// with the ZIP item routines and compares contents, errors and leftover files. The sample folder
// and the map of expected contents are shared by the suite and set up once before its first test.
// MakeArchive reuses one out.zip path and hands back the bytes, so a test can hold several
// archives at once. From those bytes Patched makes variants by overwriting header fields in place,
// and ExtractOutcome turns an extraction into a string that the case tables can compare.
class AesItemTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    fs::create_directories(Dir->NativeOf("in/sub"));
    // The keys serve twice: as paths below in/ when the files are written and as item names when
    // the extracted files are looked up.
    Files = {{"text.txt", SampleContent(300000)},
             {"small.txt", "hello, world\n"},
             {"empty.txt", ""},
             {"sub/note.txt", SampleContent(5000)}};
    for (const auto &[Name, Data] : Files) WriteNativeFile(Dir->NativeOf("in/" + Name), Data);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Runs aCommand in the input folder; it writes ../out.zip.
  static std::string MakeArchive(const std::string &aCommand) {
    // 7zz's "a" command adds to an archive that already exists, so a leftover out.zip would bring
    // items of the previous case into this one.
    fs::remove(Dir->NativeOf("out.zip"));
    // The braces make the redirection cover the whole command, and && keeps it from running in the
    // wrong folder if cd fails. With the output discarded, the exit code is the only sign of
    // trouble.
    const int Rc = RunCommand("cd " + ShellQuote(Dir->NativeOf("in")) + " && { " + aCommand + "; } >/dev/null 2>&1");
    if (Rc != 0) throw std::runtime_error("failed: " + aCommand);
    return ReadNativeFile(Dir->NativeOf("out.zip"));
  }
  static TTempDir *Dir;
  static std::map<std::string, std::string> Files;
};
TTempDir *AesItemTest::Dir = nullptr;
std::map<std::string, std::string> AesItemTest::Files;

// Offsets of every local header and directory record of an archive.
std::vector<size_t> FindAll(const std::string &aBytes, const char *aSignature) {
  std::vector<size_t> At;
  // The length 4 is passed explicitly and the search resumes behind each hit, so matches never
  // overlap.
  for (size_t i = aBytes.find(aSignature, 0, 4); i != std::string::npos; i = aBytes.find(aSignature, i + 4, 4))
    At.push_back(i);
  return At;
}
// Writes little-endian, as ZIP headers store numbers: 0x12345678 becomes the bytes 78 56 34 12.
// The four bytes must already exist, since the string is not grown.
void Put32(std::string &aBytes, size_t aAt, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aBytes[aAt + i] = static_cast<char>(aValue >> (8 * i));
}

// Patches a one-item archive in both its headers: the 0x9901 field's byte at
// aFieldOffset (0 vendor version, 2 vendor ID, 4 strength), the CRC-32, the
// stored size.
struct TPatch {
  // -1 leaves the 0x9901 field alone. Together with the empty optionals, a default TPatch changes
  // nothing, and a CRC-32 of 0 can still be told from no CRC-32 patch.
  int FieldOffset = -1;
  uint8_t FieldByte = 0;
  std::optional<uint32_t> Crc;
  std::optional<uint32_t> CompressedSize;
};
TPatch FieldPatch(int aOffset, uint8_t aByte, std::optional<uint32_t> aCrc = std::nullopt) {
  TPatch P;
  P.FieldOffset = aOffset;
  P.FieldByte = aByte;
  P.Crc = aCrc;
  return P;
}
TPatch CrcPatch(uint32_t aCrc) {
  TPatch P;
  P.Crc = aCrc;
  return P;
}
TPatch SizePatch(uint32_t aSize) {
  TPatch P;
  P.CompressedSize = aSize;
  return P;
}
// Works on its own copy, so one archive can feed many cases. Each change overwrites bytes without
// moving any, which keeps the offsets found by FindAll valid, and local header and directory
// record get the same values so that they go on agreeing.
std::string Patched(std::string aBytes, const TPatch &aPatch) {
  // The ID 0x9901 and the data size 7, both little-endian. The length is given because the last
  // byte is NUL, which would otherwise end the string after three bytes.
  const std::string Field("\x01\x99\x07\x00", 4);
  for (size_t At : FindAll(aBytes, "PK\x03\x04")) {
    const size_t Name = At + 30;
    // The name length is a 16-bit little-endian number; the casts stop a byte above 127 from
    // counting as negative where char is signed. For text.txt in a header at 0, the name starts at
    // 30 and the extra field at 38. Searching from there skips the name.
    const size_t Extra = Name + static_cast<uint8_t>(aBytes[At + 26]) + 256 * static_cast<uint8_t>(aBytes[At + 27]);
    // The 4 steps over the field's own ID and size, so offset 4, the strength, lies 8 bytes from
    // the field's start.
    if (aPatch.FieldOffset >= 0) aBytes[aBytes.find(Field, Extra) + 4 + aPatch.FieldOffset] = aPatch.FieldByte;
    if (aPatch.Crc) Put32(aBytes, At + 14, *aPatch.Crc);
    if (aPatch.CompressedSize) Put32(aBytes, At + 18, *aPatch.CompressedSize);
  }
  for (size_t At : FindAll(aBytes, "PK\x01\x02")) {
    const size_t Name = At + 46;
    // Same steps as for the local header, but the fixed part of a directory record is 46 bytes
    // long and holds the name length at 28.
    const size_t Extra = Name + static_cast<uint8_t>(aBytes[At + 28]) + 256 * static_cast<uint8_t>(aBytes[At + 29]);
    if (aPatch.FieldOffset >= 0) aBytes[aBytes.find(Field, Extra) + 4 + aPatch.FieldOffset] = aPatch.FieldByte;
    if (aPatch.Crc) Put32(aBytes, At + 16, *aPatch.Crc);
    if (aPatch.CompressedSize) Put32(aBytes, At + 20, *aPatch.CompressedSize);
  }
  return aBytes;
}

// "class code message" of what extracting aName to a file raises, "ok"
// when nothing; and whether the file is there afterwards.
std::string ExtractOutcome(const std::string &aArchive, const std::string &aPassword, const std::string &aName,
                           bool &aFileLeft) {
  TOpenArchive A(aArchive);
  A->SetPassword(TAbRawString(aPassword));
  // A new folder for each call, so a file found at x can only come from this extraction.
  TTempDir Out;
  std::string Outcome = "ok";
  try {
    ExtractZipItemToFile(*A, &A.Item(aName), Out.PathOf("x"));
  } catch (const EAbException &E) {
    Outcome = std::to_string(E.ErrorCode) + " " + E.what();
  } catch (const std::exception &E) {
    // The prefix keeps an exception of another type from matching an expected outcome, which is
    // either "ok" or starts with an error code.
    Outcome = std::string("other ") + E.what();
  }
  aFileLeft = fs::exists(Out.NativeOf("x"));
  return Outcome;
}

TEST_F(AesItemTest, EveryStrengthAndMethodExtractsToTheOriginalFiles) {
  struct TCase {
    const char *Command;
    uint8_t Strength;
    uint16_t Method; // inside, of the big item
  } Cases[] = {
      {"7zz a -tzip -mem=AES128 -mm=Deflate -pSECRET ../out.zip .", 1, 8},
      {"7zz a -tzip -mem=AES192 -mm=Deflate -pSECRET ../out.zip .", 2, 8},
      {"7zz a -tzip -mem=AES256 -mm=Deflate -pSECRET ../out.zip .", 3, 8},
      {"7zz a -tzip -mem=AES128 -mm=Copy -pSECRET ../out.zip .", 1, 0},
      {"7zz a -tzip -mem=AES256 -mm=Copy -pSECRET ../out.zip .", 3, 0},
      {"7zz a -tzip -mem=AES192 -mm=BZip2 -pSECRET ../out.zip .", 2, 12},
      {"7zz a -tzip -mem=AES256 -mm=BZip2 -pSECRET ../out.zip .", 3, 12},
      {"7zz a -tzip -mem=AES128 -mm=LZMA -pSECRET ../out.zip .", 1, 14},
      {"7zz a -tzip -mem=AES256 -mm=LZMA -pSECRET ../out.zip .", 3, 14},
      {"7zz a -tzip -mem=AES256 -mm=PPMd -pSECRET ../out.zip .", 3, 98},
      {"7zz a -tzip -mem=AES256 -mm=Deflate64 -pSECRET ../out.zip .", 3, 9},
      // libarchive: a data descriptor after each item, AE-2.
      {"bsdtar -c --format zip --options zip:encryption=aes256 --passphrase SECRET -f ../out.zip *", 3, 8},
      {"bsdtar -c --format zip --options zip:encryption=aes128,zip:compression=store --passphrase SECRET -f "
       "../out.zip *",
       1, 0},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Command);
    TOpenArchive A(MakeArchive(C.Command));
    A->SetPassword(TAbRawString("SECRET"));
    TTempDir Out;
    A->SetBaseDirectory(Out.Path());
    // Out starts empty, so sub/note.txt needs both options: one keeps its path, the other makes
    // the folder sub.
    A->SetExtractOptions({eoCreateDirs, eoRestorePath});
    std::vector<std::string> Failures;
    A->SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass, int32_t Code) {
      Failures.push_back(Item->FileName() + " " + std::to_string(Code));
    });
    A->ExtractFiles("*.*");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Failures.empty()) << Failures.front();
    const TAbZipItem &Big = A.Item("text.txt");
    EXPECT_EQ(Big.CompressionMethod(), AbMethodAes);
    // The item's own method field only says AES; the method of the data inside has to be asked for
    // separately, 8 for Deflate for example.
    EXPECT_EQ(ZipItemDataMethod(Big), C.Method);
    EXPECT_EQ(ZipAesInfo(Big).Strength, C.Strength);
    for (const auto &[Name, Data] : Files) {
      SCOPED_TRACE(Name);
      ASSERT_TRUE(fs::is_regular_file(Out.NativeOf(Name)));
      // Compared with == inside EXPECT_TRUE so that a mismatch does not print hundreds of
      // thousands of bytes.
      EXPECT_TRUE(ReadNativeFile(Out.NativeOf(Name)) == Data);
    }
    // The test path reads every item through and checks its code (items
    // with a data descriptor fail its local header comparison by design).
    for (int i = 0; i < A->Count(); ++i) {
      auto *Item = dynamic_cast<TAbZipItem *>(A->Items(i));
      if (Item->GeneralPurposeBitFlag() & AbHasDataDescriptorFlag) continue;
      EXPECT_NO_THROW(CheckZipItem(*A, Item)) << Item->FileName();
    }
  }
}

TEST_F(AesItemTest, AeOneChecksItsCrcAndAeTwoHasNone) {
  const std::string Ae2 = MakeArchive("7zz a -tzip -mem=AES256 -mm=Deflate -pSECRET ../out.zip text.txt");
  // The cases below start from an AE-2 archive, so the test stops here if 7zz made another kind.
  ASSERT_EQ(ZipAesInfo(TOpenArchive(Ae2).Item("text.txt")).VendorVersion, 2);
  const uint32_t Crc = test::TestCrc32(Files["text.txt"]);
  // Setting byte 0 of the field to 1 turns AE-2 into AE-1 and so switches the CRC-32 check on. The
  // authentication code does not cover the patched headers, which is why a bad CRC-32 gives error
  // 19 and not the 34 of damaged data. Crc ^ 1 is wrong by a single bit.
  struct TCase {
    const char *Name;
    TPatch Patch;
    const char *Outcome;
  } Cases[] = {
      {"AE-2 as made (CRC-32 field 0)", {}, "ok"},
      {"AE-2 with any CRC-32: not checked", CrcPatch(0x12345678), "ok"},
      {"AE-1 with the right CRC-32", FieldPatch(0, 1, Crc), "ok"},
      {"AE-1 with a wrong CRC-32", FieldPatch(0, 1, Crc ^ 1), "19 Failed CRC Check"},
      {"AE-1 with the 0 of AE-2", FieldPatch(0, 1), "19 Failed CRC Check"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    bool Left = false;
    const std::string Archive = Patched(Ae2, C.Patch);
    EXPECT_EQ(ExtractOutcome(Archive, "SECRET", "text.txt", Left), C.Outcome);
    // "ok" only means that nothing was raised, so the content is read again and compared.
    if (std::string(C.Outcome) == "ok") {
      TOpenArchive A(Archive);
      A->SetPassword(TAbRawString("SECRET"));
      EXPECT_TRUE(A.ToString("text.txt") == Files["text.txt"]);
    }
  }
}

TEST_F(AesItemTest, EachKindOfFailureHasItsOwnErrorAndLeavesNoFile) {
  const std::string Deflated = MakeArchive("7zz a -tzip -mem=AES256 -mm=Deflate -pSECRET ../out.zip text.txt");
  const std::string Stored = MakeArchive("7zz a -tzip -mem=AES128 -mm=Copy -pSECRET ../out.zip text.txt");
  // Flips one bit in a copy, so the archive passed in stays usable for the other cases.
  const auto Flip = [](std::string aBytes, size_t aAt) {
    aBytes[aAt] = static_cast<char>(aBytes[aAt] ^ 0x20);
    return aBytes;
  };
  // The stored bytes of the one item: salt, check, data, code.
  const auto DataOf = [](const std::string &aArchive) {
    // ReadTestZip gives the stored bytes but this test needs their place in the archive, so they
    // are searched for as a whole.
    const auto E = test::ReadTestZip(aArchive).at(0);
    return std::make_pair(aArchive.find(E.Data), E.Data.size());
  };
  const auto [DefStart, DefSize] = DataOf(Deflated);
  const auto [StoStart, StoSize] = DataOf(Stored);
  const std::string Bad = " AES authentication code mismatch - the item's data are damaged";
  // Salt, check and code take 16 + 2 + 10 = 28 bytes for AES-256 and 8 + 2 + 10 = 20 for AES-128,
  // so the sizes 27 and 19 are each one byte short. The first data byte of the AES-256 item is at
  // 16 + 2 = 18. The vendor ID case replaces the A of "AE" by X (0x58) and leaves the E (0x45),
  // which reads little-endian as 0x4558.
  struct TCase {
    const char *Name;
    std::string Archive;
    const char *Password;
    std::string Outcome;
  } Cases[] = {
      {"wrong password", Deflated, "secret", "4 Cannot extract file - invalid password"},
      {"a byte of deflated data flipped", Flip(Deflated, DefStart + DefSize / 2), "SECRET", "34" + Bad},
      {"the first data byte flipped", Flip(Deflated, DefStart + 18), "SECRET", "34" + Bad},
      {"a byte of stored data flipped", Flip(Stored, StoStart + StoSize / 2), "SECRET", "34" + Bad},
      {"a byte of the code flipped", Flip(Deflated, DefStart + DefSize - 1), "SECRET", "34" + Bad},
      {"a byte of the code flipped, stored", Flip(Stored, StoStart + StoSize - 10), "SECRET", "34" + Bad},
      {"item shorter than salt, check and code", Patched(Deflated, SizePatch(27)), "SECRET",
       "35 AES-encrypted item is truncated"},
      {"item without room for its code", Patched(Stored, SizePatch(8 + 2 + 9)), "SECRET",
       "35 AES-encrypted item is truncated"},
      {"strength 4", Patched(Deflated, FieldPatch(4, 4)), "SECRET",
       "2 AES encryption (WinZip) of strength 4 is not supported"},
      {"strength 0", Patched(Deflated, FieldPatch(4, 0)), "SECRET",
       "2 AES encryption (WinZip) of strength 0 is not supported"},
      {"vendor version 3", Patched(Deflated, FieldPatch(0, 3)), "SECRET",
       "2 AES encryption (WinZip) of vendor version 3 is not supported"},
      {"vendor ID not AE", Patched(Deflated, FieldPatch(2, 'X')), "SECRET",
       "2 AES encryption (WinZip) with vendor ID 0x4558 is not supported"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Starts as true, so the check below passes only if ExtractOutcome really found no file.
    bool Left = true;
    EXPECT_EQ(ExtractOutcome(C.Archive, C.Password, "text.txt", Left), C.Outcome);
    EXPECT_FALSE(Left);
  }
  // A stored size that covers only part of the data: the decoder runs out
  // of data, and the ten bytes taken for the code are not the code.
  bool Left = true;
  // With 100 bytes cut off, the ten bytes taken for the code are still encrypted content, from
  // StoSize - 110 on.
  EXPECT_EQ(ExtractOutcome(Patched(Stored, SizePatch(static_cast<uint32_t>(StoSize - 100))), "SECRET",
                           "text.txt", Left),
            "34" + Bad);
  EXPECT_FALSE(Left);
}

TEST_F(AesItemTest, PasswordsAreAskedForAndRetriedAsForTraditionalEncryption) {
  const std::string Archive = MakeArchive("7zz a -tzip -mem=AES192 -mm=Deflate -pSECRET ../out.zip small.txt");
  // Asked counts the calls of the password event; the preset is tried first and is not counted.
  // With the preset "a" wrong, three answers are allowed: SECRET as the third still works, while
  // as the fourth it is never asked for and error 4 results.
  struct TCase {
    const char *Name;
    std::string Preset;
    std::vector<std::string> Answers;
    const char *Outcome;
    size_t Asked;
  } Cases[] = {
      {"asked when there is none", "", {"SECRET"}, "ok", 1},
      {"a wrong preset, then two wrong answers, then the right one", "a", {"b", "c", "SECRET"}, "ok", 3},
      {"wrong until the retries run out", "a", {"b", "c", "d", "SECRET"}, "4", 3},
      {"an empty answer gives up", "a", {""}, "9", 1},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TOpenArchive A(Archive);
    A->SetPassword(TAbRawString(C.Preset));
    size_t Asked = 0;
    A->SetOnNeedPassword([&](TObject &, TAbRawString &NewPassword) {
      // Once the answers run out it gives an empty one, which means giving up, so asking too often
      // ends the run and shows in the count.
      NewPassword = TAbRawString(Asked < C.Answers.size() ? C.Answers[Asked] : std::string());
      ++Asked;
    });
    TMemoryStream Out;
    std::string Outcome = "ok";
    try {
      ExtractZipItemToStream(*A, &A.Item("small.txt"), Out);
    } catch (const EAbException &E) {
      Outcome = std::to_string(E.ErrorCode);
    }
    EXPECT_EQ(Outcome, C.Outcome);
    EXPECT_EQ(Asked, C.Asked);
    if (Outcome == "ok") {
      // Compares the whole stream, so bytes left in it by a try with a wrong password would show
      // as well.
      EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size())),
                Files["small.txt"]);
    }
  }
}

} // namespace
} // namespace ovk
