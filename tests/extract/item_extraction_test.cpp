// Item extraction end to end: crafted archives for what no tool writes, the
// password loop, external archives, and what is left on disk after each
// failure. (Archives made at test time by zip, 7zz and wavpack, through a
// POSIX shell: posix/tool_made_items_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <memory>

#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "archive/zip/bit_bucket_stream.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/lzma_method.h"
#include "archive/zip/zip_archive.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/bit_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

namespace fs = std::filesystem;
using test::ReadNativeFile;
using test::SampleContent;
using test::TOpenArchive;
using test::TTempDir;

// ---------------------------------------------------------------- crafted archives

test::TTestZipItem StoredItem(const std::string &aName, const std::string &aData) {
  // CRC and size are computed from the data, so the item is sound as returned. Tests then change
  // the one field they are about, and a failure can be traced to it.
  test::TTestZipItem I;
  I.Name = aName;
  I.Data = aData;
  I.Crc = test::TestCrc32(aData);
  I.UncompressedSize = aData.size();
  return I;
}

TEST(ItemExtractionTest, UnknownMethodsFailAfterTheFileWasCreatedAndLeaveNothing) {
  for (uint16_t Method : {99, 7, 10, 94}) {
    SCOPED_TRACE(Method);
    auto Bad = StoredItem("bad.bin", "xxxx");
    Bad.Method = Method;
    // The bad item comes first, so extracting the good one shows that the loop goes on after a
    // failure.
    TOpenArchive A(test::BuildTestZip({Bad, StoredItem("good.txt", "fine")}));
    TTempDir Out;
    A->SetBaseDirectory(Out.Path());
    std::vector<std::pair<std::string, int32_t>> Failures;
    // With this handler set, a failing item is reported here and ExtractFiles continues. The list
    // is compared as a whole afterwards, so a second report or one for the good item would fail
    // the test too.
    A->SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass Class, int32_t Code) {
      EXPECT_EQ(Class, ecMorvane);
      Failures.emplace_back(Item->FileName(), Code);
    });
    A->ExtractFiles("*.*");
    EXPECT_EQ(Failures, (std::vector<std::pair<std::string, int32_t>>{{"bad.bin", AbUnknownCompressionMethod}}));
    EXPECT_FALSE(fs::exists(Out.NativeOf("bad.bin")));
    EXPECT_EQ(ReadNativeFile(Out.NativeOf("good.txt")), "fine");
  }
}

// A shrink stream that grows its codes beyond 13 bits.
std::string ShrinkCodeSizeOverflow() {
  test::TBitWriter W;
  W.Bits('a', 9);
  // In shrink data code 256 followed by 1 makes the codes one bit wider, and both are written at
  // the width then in force. The pass with Size 9 leads to 10 bits, and the fifth, with Size 13,
  // asks for 14, one more than the method allows.
  for (uint32_t Size = 9; Size <= 13; ++Size) W.Bits(256, Size).Bits(1, Size);
  W.Bits(0, 16);
  return W.Bytes();
}

TEST(ItemExtractionTest, MalformedDataOfEveryMethodFailsOnlyItsItem) {
  // Data no encoder writes, per method; the item after it is still extracted.
  struct TCase {
    uint16_t Method;
    uint16_t Flags;
    std::string Data;
  } Cases[] = {
      {1, 0, ShrinkCodeSizeOverflow()},
      {2, 0, std::string(400, '\xFF')},             // a follower set of 63 bytes
      {5, 0, std::string(400, '\xFF')},
      {6, 6, std::string(400, '\xFF')},             // a tree of 16 x 256 lengths
      {8, 0, std::string("\xFF\xFF\xFF\xFF", 4)}, // block type 3
      {9, 0, std::string("\xFF\xFF\xFF\xFF", 4)},
      {12, 0, "BZh9garbage-garbage-garbage"},
      {14, 2, std::string("\x09\x14\x05\x00\x5D\x00\x00\x01\x00", 9) + std::string(40, '\xEE')},
      {97, 0, "wvpk but not really a WavPack block"},
      {98, 0, std::string("\x00\x00", 2) + std::string(30, '\x55')}, // order 1
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Method);
    test::TTestZipItem Bad;
    Bad.Name = "bad.bin";
    Bad.Method = C.Method;
    Bad.Flags = C.Flags;
    Bad.Data = C.Data;
    // An arbitrary CRC that is not meant to be reached: the handler below rejects AbZipBadCRC, so
    // the decoder itself has to notice the damage.
    Bad.Crc = 0x12345678;
    Bad.UncompressedSize = 5000;
    TOpenArchive A(test::BuildTestZip({Bad, StoredItem("good.txt", "fine")}));
    TTempDir Out;
    A->SetBaseDirectory(Out.Path());
    std::vector<std::string> Failed;
    A->SetOnProcessItemFailure([&](TObject &, TAbArchiveItem *Item, TAbProcessType, TAbErrorClass, int32_t Code) {
      EXPECT_NE(Code, AbZipBadCRC) << "a decoder error is expected, not a CRC mismatch";
      Failed.push_back(Item->FileName());
    });
    A->ExtractFiles("*.*");
    EXPECT_EQ(Failed, std::vector<std::string>{"bad.bin"});
    EXPECT_FALSE(fs::exists(Out.NativeOf("bad.bin")));
    EXPECT_EQ(ReadNativeFile(Out.NativeOf("good.txt")), "fine");
  }
}

TEST(ItemExtractionTest, FailuresBeforeTheFileIsCreatedLeaveNoFile) {
  struct TCase {
    const char *Name;
    int32_t Code;
  } Cases[] = {{"version 6.4", AbZipVersionNeeded}, {"bad local signature", AbErrZipInvalid}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto I = StoredItem("f.txt", "data");
    // The value is 0x0340. Its low byte 0x40 is 64, read as version 6.4; the item with 63 at the
    // end of the test is the highest version shown to be accepted.
    if (C.Code == AbZipVersionNeeded) I.VersionNeeded = 0x0040 | 0x0300; // high byte ignored
    std::string Zip = test::BuildTestZip({I});
    // The only item's local header starts at offset 0, so this is the last byte of its signature.
    // The directory stays intact, which is why the archive still opens and the error appears at
    // extraction.
    if (C.Code == AbErrZipInvalid) Zip[3] = 9; // "PK\x03\x09"
    TOpenArchive A(Zip);
    TTempDir Out;
    try {
      ExtractZipItemToFile(*A, &A.Item("f.txt"), Out.PathOf("f.txt"));
      FAIL();
    } catch (const EAbException &E) {
      EXPECT_EQ(E.ErrorCode, C.Code);
    }
    EXPECT_FALSE(fs::exists(Out.NativeOf("f.txt")));
  }
  auto I = StoredItem("f.txt", "data");
  I.VersionNeeded = 63;
  TOpenArchive A(test::BuildTestZip({I}));
  EXPECT_EQ(A.ToString("f.txt"), "data");
}

TEST(ItemExtractionTest, CrcMismatchDeletesTheFileUnlessAHandlerTakesTheReport) {
  auto I = StoredItem("f.txt", "content");
  // One flipped bit in the recorded CRC leaves data and size correct, so the checksum comparison
  // is the one thing that can fail.
  I.Crc ^= 1;
  {
    TOpenArchive A(test::BuildTestZip({I}));
    TTempDir Out;
    EXPECT_THROW(ExtractZipItemToFile(*A, &A.Item("f.txt"), Out.PathOf("f.txt")), EAbZipBadCRC);
    EXPECT_FALSE(fs::exists(Out.NativeOf("f.txt")));
  }
  TOpenArchive A(test::BuildTestZip({I}));
  TTempDir Out;
  int Calls = 0;
  A->SetOnProcessItemFailure([&](TObject &Sender, TAbArchiveItem *Item, TAbProcessType Type, TAbErrorClass Class,
                                 int32_t Code) {
    ++Calls;
    EXPECT_EQ(&Sender, A.Archive.get());
    EXPECT_EQ(Item, &A.Item("f.txt"));
    EXPECT_EQ(Type, ptExtract);
    EXPECT_EQ(Class, ecMorvane);
    EXPECT_EQ(Code, 19);
  });
  // The same mismatch that threw above now returns normally: the handler has received it, and the
  // written file stays on disk with its full content.
  ExtractZipItemToFile(*A, &A.Item("f.txt"), Out.PathOf("f.txt"));
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(ReadNativeFile(Out.NativeOf("f.txt")), "content");
}

TEST(ItemExtractionTest, EmptyItemsAreCreatedWithoutAnyCheckOfTheirCrc) {
  auto I = StoredItem("empty.txt", "");
  // A CRC that cannot match empty data, whose CRC-32 is 0. Extraction succeeds all the same, as
  // there is nothing stored to decode.
  I.Crc = 0xDEADBEEF;
  TOpenArchive A(test::BuildTestZip({I}));
  TTempDir Out;
  ExtractZipItemToFile(*A, &A.Item("empty.txt"), Out.PathOf("empty.txt"));
  EXPECT_TRUE(fs::is_regular_file(Out.NativeOf("empty.txt")));
  EXPECT_EQ(fs::file_size(Out.NativeOf("empty.txt")), 0u);
}

TEST(ItemExtractionTest, FolderItemsCreateEveryMissingLevel) {
  auto I = StoredItem("a/b/", "");
  // 0x10 is the DOS directory attribute.
  I.ExternalAttributes = 0x10;
  TOpenArchive A(test::BuildTestZip({I}));
  TTempDir Out;
  // The target path is given by the caller and is independent of the item's name. Neither x nor
  // x\a exists beforehand, so all three levels have to be made.
  ExtractZipItemToFile(*A, &A.Item("a/b/"), Out.PathOf("x\\a\\b"));
  EXPECT_TRUE(fs::is_directory(Out.NativeOf("x/a/b")));
}

TEST(ItemExtractionTest, InvalidDosDateFailsAfterTheFileWasWritten) {
  auto I = StoredItem("f.txt", "kept");
  // A DOS date of 0 has month 0 and day 0, which no calendar date has, so converting it throws.
  I.Date = 0;
  TOpenArchive A(test::BuildTestZip({I}));
  TTempDir Out;
  EXPECT_THROW(ExtractZipItemToFile(*A, &A.Item("f.txt"), Out.PathOf("f.txt")), EConvertError);
  EXPECT_EQ(ReadNativeFile(Out.NativeOf("f.txt")), "kept");
  // The conversion fails after the data were written, so the file keeps the time of its writing.
  // An age under a minute shows that no date from the item was applied.
  const auto Age = fs::file_time_type::clock::now() - fs::last_write_time(Out.NativeOf("f.txt"));
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Age).count(), 60);
}

TEST(ItemExtractionTest, AbortFromTheProgressHandlerInvalidatesTheArchive) {
  const std::string Data = SampleContent(200000);
  TOpenArchive A(test::BuildTestZip({StoredItem("big.txt", Data)}));
  TTempDir Out;
  std::vector<int> Seen;
  A->SetOnProgress([&](uint8_t Progress, bool &Abort) {
    Seen.push_back(Progress);
    // Abort stays false for each report below 50, so the extraction is already under way when it
    // is stopped and a partly written file has to be removed.
    Abort = Progress >= 50;
  });
  EXPECT_THROW(ExtractZipItemToFile(*A, &A.Item("big.txt"), Out.PathOf("big.txt")), EAbUserAbort);
  EXPECT_FALSE(fs::exists(Out.NativeOf("big.txt")));
  EXPECT_EQ(A->Status(), asInvalid);
  ASSERT_FALSE(Seen.empty());
  // The last report seen is the one that asked for the abort.
  EXPECT_GE(Seen.back(), 50);
}

TEST(ItemExtractionTest, StreamVariantNeedsAStreamAndAZipArchive) {
  TOpenArchive A(test::BuildTestZip({StoredItem("f.txt", "x")}));
  EXPECT_THROW(ExtractZipItemToStream(*A, &A.Item("f.txt"), nullptr), EAbBadStream);
  TObject NotAnArchive;
  TMemoryStream Out;
  // The archive parameter accepts any TObject and its type is checked at run time, so a wrong
  // object is an exception and not a compile error.
  EXPECT_THROW(ExtractZipItemToStream(NotAnArchive, &A.Item("f.txt"), Out), EInvalidCast);
}

TEST(ItemExtractionTest, StreamVariantWritesAtTheStreamsPosition) {
  TOpenArchive A(test::BuildTestZip({StoredItem("f.txt", "abc")}));
  TMemoryStream Out;
  Out.WriteBuffer("12345", 5);
  // Three bytes written at position 1 replace "234" and leave "1" and "5" alone. The stream is
  // neither rewound nor truncated, so callers may place an item inside existing content.
  Out.SetPosition(1);
  ExtractZipItemToStream(*A, &A.Item("f.txt"), Out);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Memory()), 5), "1abc5");
}

TEST(ItemExtractionTest, SizesThatLieAreCaughtByTheReadErrorOrTheDeclaredSize) {
  // Stored: a size beyond the data is the stream's read error.
  auto Long = StoredItem("f.txt", "abc");
  Long.UncompressedSize = 1000;
  TOpenArchive A(test::BuildTestZip({Long}));
  EXPECT_THROW(A.ToString("f.txt"), EReadError);
  // Shorter than the data: the data hold more than the item declares.
  auto Short = StoredItem("f.txt", "abcdef");
  Short.UncompressedSize = 3;
  TOpenArchive B(test::BuildTestZip({Short}));
  EXPECT_THROW(B.ToString("f.txt"), EAbZipItemTooLong);
}

TEST(ItemExtractionTest, LzmaErrorsCarryTheirCodesMessages) {
  // Properties with lc = 9 are not supported by the decoder.
  test::TTestZipItem I;
  I.Name = "l.bin";
  I.Method = 14;
  // The first four bytes are a version and the length of the properties, 5 in little-endian order.
  // The first property byte packs (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so
  // 0xFF = 255 is refused before any data are decoded.
  I.Data = std::string("\x09\x14\x05\x00", 4) + std::string("\xFF\x00\x00\x10\x00", 5) + std::string(20, '\0');
  I.Crc = 0;
  I.UncompressedSize = 10;
  TOpenArchive A(test::BuildTestZip({I}));
  try {
    A.ToString("l.bin");
    FAIL();
  } catch (const EAbLZMAException &E) {
    EXPECT_EQ(E.Message(), "LZMA \"Unsupported\" Error.");
  }
  EXPECT_EQ(LzmaErrorMessage(1), "LZMA Data Error.");
  EXPECT_EQ(LzmaErrorMessage(17), "LZMA \"No Archive\" Error.");
  // A code without a text of its own falls back to a message that shows its number.
  EXPECT_EQ(LzmaErrorMessage(13), "Unknown LZMA error (13)");
}

// ---------------------------------------------------------------- test of an item

TEST(CheckZipItemTest, DataDescriptorItemsFailTheTestButExtract) {
  auto I = StoredItem("f.txt", "streamed");
  I.DataDescriptor = true;
  TOpenArchive A(test::BuildTestZip({I}));
  // The test of an item compares its local header with the directory and rejects one with a data
  // descriptor. Extraction makes no such demand, so the same item yields its content.
  EXPECT_THROW(CheckZipItem(*A, &A.Item("f.txt")), EAbZipInvalidLFH);
  EXPECT_EQ(A.ToString("f.txt"), "streamed");
}

TEST(CheckZipItemTest, MatchingHeadersDecodeIntoTheSink) {
  auto I = StoredItem("f.txt", "good");
  TOpenArchive A(test::BuildTestZip({I}));
  EXPECT_NO_THROW(CheckZipItem(*A, &A.Item("f.txt")));
  auto Bad = StoredItem("f.txt", "good");
  // The builder gets the wrong CRC before it writes the archive, so both headers agree on it. The
  // comparison of headers passes and the error comes from the decoded data.
  Bad.Crc ^= 0x100;
  TOpenArchive B(test::BuildTestZip({Bad}));
  EXPECT_THROW(CheckZipItem(*B, &B.Item("f.txt")), EAbZipBadCRC);
}

TEST(CheckZipItemTest, EachDifferenceOfTheLocalHeaderIsReported) {
  // Patch one field of the local header (offset from the header's start).
  struct TCase {
    const char *Field;
    size_t Offset;
  } Cases[] = {{"version needed", 4}, {"flags", 6}, {"time", 10}, {"date", 12},
               {"crc", 14},           {"compressed size", 18}, {"uncompressed size", 22}, {"name", 30}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Field);
    std::string Zip = test::BuildTestZip({StoredItem("f.txt", "abc")});
    // The single item's local header begins at offset 0, so the offsets apply to the file
    // directly. Flipping bit 0x20 changes the local copy and not the directory's; for the name it
    // turns "f" into "F", so the comparison must tell upper from lower case.
    Zip[C.Offset] = static_cast<char>(Zip[C.Offset] ^ 0x20);
    TOpenArchive A(Zip);
    EXPECT_THROW(CheckZipItem(*A, &A.Item("f.txt")), EAbZipInvalidLFH);
  }
}

TEST(CheckZipItemTest, LocalZip64SizesAreComparedWhenPresent) {
  // The directory escapes its sizes into a zip64 sub-field; the local header
  // carries one of its own: both sizes (16 bytes) match, 8 bytes cannot.
  struct TCase {
    const char *Name;
    std::string LocalZip64;
    bool Valid;
  } Cases[] = {
      {"both sizes", test::TZipBuilder::LE64(5) + test::TZipBuilder::LE64(5), true},
      {"one size only", test::TZipBuilder::LE64(5), false},
      {"wrong size", test::TZipBuilder::LE64(5) + test::TZipBuilder::LE64(6), false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    test::TZipBuilder B;
    auto &E = B.Add("f.txt", "hello");
    E.Zip64Extra = true;
    // 0x0001 is the id of the zip64 sub-field. "hello" is stored, so both of its sizes are 5 and
    // two 8-byte values of 5 are the matching content.
    E.LocalExtra = test::TZipBuilder::SubField(0x0001, C.LocalZip64);
    TOpenArchive A(B.Build());
    if (C.Valid)
      EXPECT_NO_THROW(CheckZipItem(*A, &A.Item("f.txt")));
    else
      EXPECT_THROW(CheckZipItem(*A, &A.Item("f.txt")), EAbZipInvalidLFH);
  }
}

// ---------------------------------------------------------------- password loop

// A crafted encrypted stored item, and a handler with scripted answers.
class PasswordLoopTest : public testing::Test {
protected:
  static std::string EncryptedZip(const std::string &aPassword, const std::string &aPlain) {
    // The published cipher (see decrypt_test.cpp), check byte = CRC's high byte.
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    // One CRC-32 step for a single byte, without the inversion before and after that a complete
    // CRC has: the cipher uses the bare step to mix its keys.
    auto Crc = [](uint32_t c, uint8_t b) {
      c ^= b;
      for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      return c;
    };
    // The order matters: k1 takes the low byte of the new k0, and k2 the high byte of the new k1.
    // Using an old value would give another key stream.
    auto Update = [&](uint8_t p) {
      k0 = Crc(k0, p);
      k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
      k2 = Crc(k2, static_cast<uint8_t>(k1 >> 24));
    };
    for (unsigned char c : aPassword) Update(c);
    // The key byte comes from k2 before the update, and the update takes the plain byte, not the
    // encrypted one. For example k2 = 0x34567890 gives t = 0x7892, and bits 8 to 15 of t * (t ^ 1)
    // are 0xAB, which is combined with p.
    auto Enc = [&](uint8_t p) {
      const uint32_t t = (k2 & 0xFFFFu) | 2u;
      const uint8_t c = static_cast<uint8_t>(p ^ ((t * (t ^ 1)) >> 8));
      Update(p);
      return static_cast<char>(c);
    };
    const uint32_t CrcOfPlain = test::TestCrc32(aPlain);
    std::string Data;
    for (int i = 0; i < 11; ++i) Data += Enc(static_cast<uint8_t>(0x31 * i + 7));
    Data += Enc(static_cast<uint8_t>(CrcOfPlain >> 24));
    for (unsigned char c : aPlain) Data += Enc(c);
    test::TTestZipItem I;
    I.Name = "secret.txt";
    // Bit 0 marks the item as encrypted. Bit 3 is clear, so the check byte is the CRC's high byte
    // and not the time's.
    I.Flags = 1;
    I.Data = Data;
    I.Crc = CrcOfPlain;
    // The size of the plain text. The stored data are 12 bytes longer because of the encryption
    // header: 4 bytes of text become 16.
    I.UncompressedSize = aPlain.size();
    return test::BuildTestZip({I, StoredItem("plain.txt", "open")});
  }

  void Run(TOpenArchive &A, const std::string &aInitial, std::vector<std::string> aAnswers, bool aHandler,
           uint8_t aRetries = 3) {
    // Password and retries are set anew on each call, so one archive can go through several runs.
    A->SetPassword(TAbRawString(aInitial));
    A->SetPasswordRetries(aRetries);
    Asked = 0;
    if (aHandler)
      A->SetOnNeedPassword([this, aAnswers](TObject &, TAbRawString &NewPassword) {
        // The archive's current password arrives in the parameter the answer is written to, so it
        // has to be recorded before the next line replaces it.
        Offered.push_back(NewPassword.Bytes());
        // Beyond the end of the script the last answer is repeated: {"bad"} answers three
        // questions with "bad". A run with a handler needs at least one answer, because at()
        // throws on an empty list.
        NewPassword = TAbRawString(aAnswers.at(std::min<size_t>(Asked, aAnswers.size() - 1)));
        ++Asked;
      });
    Error = 0;
    Result.clear();
    // Errors of the EAbException family become a code that the tests compare; any other exception
    // leaves Run and fails the test.
    try {
      Result = A.ToString("secret.txt");
    } catch (const EAbException &E) {
      Error = E.ErrorCode;
    }
  }
  size_t Asked = 0;
  // Collects over all runs of a test, while Asked, Error and Result start afresh in each.
  std::vector<std::string> Offered;
  int32_t Error = 0;
  std::string Result;
};

TEST_F(PasswordLoopTest, ScriptedHandlers) {
  const std::string Zip = EncryptedZip("right", "the secret text");
  struct TCase {
    const char *Name;
    const char *Initial;
    std::vector<std::string> Answers;
    bool Handler;
    uint8_t Retries;
    // The number of questions expected. With 3 retries a wrong initial password is tried first and
    // three answers follow, four attempts in all, so "bad4" is never fetched. An empty initial
    // password is not tried: the first question comes at once, and three questions make three
    // attempts.
    size_t Asked;
    // An empty answer ends the loop in two ways: after a failed password it counts as the user's
    // abort, while in reply to the first question it ends as an invalid password.
    int32_t Error;
    // What the archive holds afterwards: the last answer given, right or wrong. The empty answer
    // after a failure is not taken over, so "wrong" stays in place.
    const char *FinalPassword;
  } Cases[] = {
      {"right in advance", "right", {}, false, 3, 0, 0, "right"},
      {"wrong, then right", "wrong", {"right"}, true, 3, 1, 0, "right"},
      {"empty, asked first", "", {"right"}, true, 3, 1, 0, "right"},
      {"always wrong: 4 attempts, 3 questions", "wrong", {"bad1", "bad2", "bad3", "bad4"}, true, 3, 3,
       AbInvalidPassword, "bad3"},
      {"empty start, always wrong: 3 questions", "", {"bad"}, true, 3, 3, AbInvalidPassword, "bad"},
      {"empty answer after a failure aborts", "wrong", {""}, true, 3, 1, AbUserAbort, "wrong"},
      {"empty answer to the first question", "", {""}, true, 3, 1, AbInvalidPassword, ""},
      {"no handler, wrong password", "wrong", {}, false, 3, 0, AbInvalidPassword, "wrong"},
      {"no handler, no password", "", {}, false, 3, 0, AbInvalidPassword, ""},
      {"retries 0: one attempt, no question", "wrong", {"right"}, true, 0, 0, AbInvalidPassword, "wrong"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // The archive keeps its password and handler between extractions, so each case needs a new
    // one.
    TOpenArchive A(Zip);
    Run(A, C.Initial, C.Answers, C.Handler, C.Retries);
    EXPECT_EQ(Asked, C.Asked);
    EXPECT_EQ(Error, C.Error);
    EXPECT_EQ(A->Password().Bytes(), C.FinalPassword);
    if (C.Error == 0) {
      EXPECT_EQ(Result, "the secret text");
    }
  }
}

TEST_F(PasswordLoopTest, HandlerSeesTheCurrentPasswordAndItsAnswerStaysForLaterItems) {
  TOpenArchive A(EncryptedZip("right", "text"));
  Run(A, "first", {"right"}, true);
  EXPECT_EQ(Offered, (std::vector<std::string>{"first"}));
  EXPECT_EQ(A.ToString("secret.txt"), "text");
  // The handler is still installed and would have raised the count. The accepted answer has become
  // the archive's password.
  EXPECT_EQ(Asked, 1u); // the second extraction needed no question
}

TEST_F(PasswordLoopTest, UnencryptedItemsNeverAsk) {
  TOpenArchive A(EncryptedZip("right", "text"));
  // No password is set either, so an attempt to treat this item as encrypted would end up here.
  A->SetOnNeedPassword([](TObject &, TAbRawString &) { FAIL(); });
  EXPECT_EQ(A.ToString("plain.txt"), "open");
}

TEST_F(PasswordLoopTest, EncryptedEmptyItemStillNeedsTheRightPassword) {
  // An empty plain text still has its 12 header bytes as data, so there is something to check the
  // password against although the declared size is 0.
  TOpenArchive A(EncryptedZip("right", ""));
  Run(A, "wrong", {}, false);
  EXPECT_EQ(Error, AbInvalidPassword);
  Run(A, "right", {}, false);
  // The error code decides here, because Run also leaves Result empty when an extraction fails.
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(Result, "");
}

// ---------------------------------------------------------------- external archives

// The sizes of the files a fixture case expects, by path, from its
// expected.tsv (a heading, then type, size, sha256, mode, path).
std::map<std::string, int64_t> ExpectedFileSizes(const std::string &aTsvNative) {
  std::map<std::string, int64_t> Expected;
  std::istringstream Tsv(ReadNativeFile(aTsvNative));
  std::string Line;
  // Skips the heading.
  std::getline(Tsv, Line);
  while (std::getline(Tsv, Line)) {
    std::vector<std::string> F;
    // Splits at tabs and keeps empty fields. For "a\tb", of size 3, p takes the values 0 and 2 and
    // then 4, which ends the loop; with < in place of <= an empty last field would be lost.
    for (size_t p = 0, q; p <= Line.size(); p = q + 1) {
      q = Line.find('\t', p);
      if (q == std::string::npos) q = Line.size();
      F.push_back(Line.substr(p, q - p));
    }
    // Folders and short lines are passed over. A path listed twice keeps its last size.
    if (F.size() >= 5 && F[0] == "file") Expected[F[4]] = std::stoll(F[1]);
  }
  return Expected;
}

// The case's archive file (archive.zip, .ZIP or .zipx); empty when it has none.
std::string ArchiveOfCase(const fs::path &aCase) {
  std::string ArchiveFile;
  // The order of a directory iterator is unspecified, so a case should hold one matching file;
  // with several, the last one visited is returned.
  for (const auto &F : fs::directory_iterator(aCase))
    if (F.path().stem() == "archive" && (F.path().extension() == ".zip" || F.path().extension() == ".ZIP" ||
                                         F.path().extension() == ".zipx"))
      ArchiveFile = F.path().string();
  return ArchiveFile;
}

// Is the case about decoding? The others (names, damaged directories, split
// sets) belong to the directory and loop tests; fuzzed ones to the fuzz tests.
bool IsDecodingCase(const std::string &aName, bool aHasItemFailures) {
  // Position 7 is just behind the prefix "legacy-", so a case with "zipcrypto-" further on in its
  // name does not count by that word. Cases with expected item failures are taken in whatever
  // their names say.
  const bool Decoding = aName.find("shrink") != std::string::npos || aName.find("reduce") != std::string::npos ||
                        aName.find("implode") != std::string::npos || aName.find("deflate") != std::string::npos ||
                        aName.find("bzip2") != std::string::npos || aName.find("lzma") != std::string::npos ||
                        aName.find("ppmd") != std::string::npos || aName.find("zipcrypto-") == 7 ||
                        aName.find("xz-") != std::string::npos || aName.find("zstd-") != std::string::npos ||
                        aName.find("encryption") != std::string::npos ||
                        aName.find("all-methods") != std::string::npos || aHasItemFailures;
  // Applies to all the words above: "legacy-deflate64-fuzzed-zip2" contains "deflate" and is still
  // left out; it has a test of its own below.
  return Decoding && aName.find("fuzzed") == std::string::npos;
}

// How extracting one item to aOut ended: code 0, the engine's error code, or
// -2 for an exception outside its family; with the message.
struct TItemOutcome {
  // Stays -1 until the extraction has returned or thrown, so it matches neither success nor an
  // expected failure.
  int32_t Code = -1;
  std::string Message;
};

TItemOutcome ExtractForOutcome(TAbZipArchive &aArchive, TAbZipItem &aItem, TMemoryStream &aOut) {
  TItemOutcome R;
  try {
    ExtractZipItemToStream(aArchive, &aItem, aOut);
    R.Code = 0;
  } catch (const EAbException &E) {
    R.Code = E.ErrorCode;
    R.Message = E.what();
  } catch (const std::exception &E) {
    R.Code = -2;
    R.Message = E.what();
  }
  return R;
}

// Every case of the shared legacy fixtures whose expected outcome is a plain
// extraction: each file item decodes (its CRC-32 checked) to the size the
// reference extractor found. Cases that must fail item by item fail with the
// expected error class.
TEST(ExternalFixtureTest, LegacyArchivesExtractAsExpected) {
  const std::string Root = test::ExternalFixturesDir();
  if (Root.empty() || !fs::is_directory(Root + "/legacy"))
    GTEST_SKIP() << "external fixtures absent (set OVK_EXTERNAL_FIXTURES to the shared fixtures folder)";
  // Item names are looked up in the expected listing by their text, so the code pages used to
  // decode them are fixed for the test.
  SetCodePages(TCodePages{1252, 437});
  // An entry has two effects: it brings the case into the run through IsDecodingCase, and it
  // demands that each file item fails with one of the listed codes. 0 is in none of the lists, so
  // an item that extracts is an error there.
  const std::map<std::string, std::vector<int32_t>> ItemFailures = {
      {"legacy-tokenize-method7-commons", {AbUnknownCompressionMethod}},
      {"legacy-aes-method99-zip2", {AbInvalidPassword, AbUnknownCompressionMethod}},
      // No password is published: the check byte stops most guesses, a lucky
      // one ends in a CRC or decoding error (-2: outside the family).
      {"legacy-zipcrypto-unknown-password-commons", {AbInvalidPassword, AbZipBadCRC, -2}},
      {"legacy-encryption-flag-not-encrypted-zip2", {AbInvalidPassword, AbZipBadCRC}},
  };
  const std::map<std::string, std::string> Passwords = {{"legacy-zipcrypto-bzip2-sharpcompress", "test"},
                                                         {"legacy-zipcrypto-deflate-sharpcompress", "12345678"},
                                                         {"legacy-zipcrypto-stored-sharpcompress", "test"}};
  int Checked = 0;
  for (const auto &Case : fs::directory_iterator(Root + "/legacy")) {
    const std::string Name = Case.path().filename().string();
    if (!IsDecodingCase(Name, ItemFailures.count(Name) != 0)) continue;
    const std::string ArchiveFile = ArchiveOfCase(Case.path());
    if (ArchiveFile.empty()) continue;
    // From 7-Zip's listing where unzip could not read the case (methods 93
    // and 95).
    std::map<std::string, int64_t> Expected = ExpectedFileSizes(Case.path().string() + "/expected.tsv");
    // The second listing is used when the first gave no files at all; the two are not merged.
    if (Expected.empty() && fs::exists(Case.path().string() + "/expected-7z.tsv"))
      Expected = ExpectedFileSizes(Case.path().string() + "/expected-7z.tsv");
    SCOPED_TRACE(Name);
    TOpenArchive A(ReadNativeFile(ArchiveFile));
    if (Passwords.count(Name)) A->SetPassword(TAbRawString(Passwords.at(Name)));
    for (int i = 0; i < A->Count(); ++i) {
      TAbZipItem &Item = *A->Items(i);
      if (Item.IsDirectory()) continue;
      SCOPED_TRACE(Item.FileName());
      // A new stream for each item, so that its size is that item's output alone.
      TMemoryStream Out;
      const TItemOutcome Outcome = ExtractForOutcome(*A, Item, Out);
      if (ItemFailures.count(Name)) {
        const auto &Allowed = ItemFailures.at(Name);
        EXPECT_NE(std::find(Allowed.begin(), Allowed.end(), Outcome.Code), Allowed.end()) << Outcome.Code;
      } else {
        EXPECT_EQ(Outcome.Code, 0) << Outcome.Message;
        // An item missing from the listing must still extract without error; just its size goes
        // unchecked.
        if (Expected.count(Item.FileName())) {
          EXPECT_EQ(Out.Size(), Expected.at(Item.FileName()));
        }
      }
      ++Checked;
    }
  }
  // Without this the test would pass when the name filter or a missing archive file left nothing
  // to extract.
  EXPECT_GT(Checked, 0);
}

TEST(ExternalFixtureTest, FuzzedDeflate64ItemFailsWithoutWritingItsClaimedSize) {
  const std::string Root = test::ExternalFixturesDir();
  const std::string Case = Root + "/legacy/legacy-deflate64-fuzzed-zip2";
  if (Root.empty() || !fs::is_directory(Case)) GTEST_SKIP() << "external fixtures absent";
  TOpenArchive A(ReadNativeFile(Case + "/archive.zip"));
  for (int i = 0; i < A->Count(); ++i) {
    TAbBitBucketStream Sink;
    EXPECT_ANY_THROW(ExtractZipItemToStream(*A, A->Items(i), Sink));
    // The sink is new for each item, so its size is what that item wrote before it failed. The
    // limit is 1 MiB, 1,048,576 bytes.
    EXPECT_LT(Sink.Size(), 1 << 20);
  }
}

} // namespace
} // namespace ovk
