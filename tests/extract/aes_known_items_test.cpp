// WinZip AES items of two small archives that 7-Zip made once (kept here as
// bytes, so that the test runs where no 7zz is, the Windows build under
// Wine included): they decrypt to the known text with the password; the
// stream in front of the decoder gives the same bytes however it is read;
// a wrong password and a changed byte fail with their own errors.
#include <gtest/gtest.h>

#include <string>

#include "archive/exceptions.h"
#include "archive/zip/aes_decrypt.h"
#include "archive/zip/item_extraction.h"
#include "archive/zip/unzip_streams.h"
#include "platform/streams.h"
#include "tests/extract/zip_test_util.h"

namespace ovk {
namespace {

using test::TOpenArchive;

std::string FromHex(const char *const *aParts) {
  std::string Hex;
  for (; *aParts; ++aParts) Hex += *aParts;
  std::string Bytes;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) Bytes += static_cast<char>(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return Bytes;
}

// 7zz a -tzip -mem=AES256 -mm=Copy -pSECRET: kat.txt, AE-2, stored inside.
const char *const Aes256Stored[] = {
    "504b03043300010063000060215a00000000450000002900000007000b006b61742e7478740199070002004145030000966f",
    "bdfdf3491ac0c9a3752403a715836d3a0792f9c26f5f13a0abbdef07448fd446912db8b6ffd41e2bd4f19e102ae96ac89662",
    "9382e8b7b606f97cb57a98a3a422681afb504b01023f033300010063000060215a00000000450000002900000007002f0000",
    "00000000002080a481000000006b61742e7478740a00200000000000010018000020efae445cdb0100000000000000000000",
    "0000000000000199070002004145030000504b0506000000000100010064000000750000000000",
    nullptr};
const char *const Aes256StoredText = "WinZip AES, made by 7-Zip for this test.\n";

// 7zz a -tzip -mem=AES128 -mm=Deflate -pSECRET: rep.txt, AE-2, deflate inside.
const char *const Aes128Deflated[] = {
    "504b03043300010063000060215a000000003e000000f100000007000b007265702e747874019907000200414501080053f2",
    "1a51e3fb1d02aa694ecc5306c27728f34e4e55a3c42edb5d0faff9fb99ce642ce07de7d408b973077c724a657d596a8f5a5b",
    "ec6e2f600144e8dc8de4504b01023f033300010063000060215a000000003e000000f100000007002f000000000000002080",
    "a481000000007265702e7478740a00200000000000010018000020efae445cdb010000000000000000000000000000000001",
    "99070002004145010800504b05060000000001000100640000006e0000000000",
    nullptr};

std::string RepeatedText() {
  std::string Text;
  for (int i = 0; i < 12; ++i) Text += "AES around deflate. ";
  return Text + "\n";
}

TEST(AesKnownItems, DecryptToTheKnownText) {
  struct TCase {
    const char *const *Archive;
    const char *Name;
    std::string Text;
    uint8_t Strength;
    uint16_t Inside;
  } Cases[] = {{Aes256Stored, "kat.txt", Aes256StoredText, 3, 0},
               {Aes128Deflated, "rep.txt", RepeatedText(), 1, 8}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TOpenArchive A(FromHex(C.Archive));
    A->SetPassword(TAbRawString("SECRET"));
    const TAbZipItem &Item = A.Item(C.Name);
    EXPECT_EQ(Item.CompressionMethod(), AbMethodAes);
    EXPECT_EQ(ZipAesInfo(Item).Strength, C.Strength);
    EXPECT_EQ(ZipItemDataMethod(Item), C.Inside);
    EXPECT_EQ(A.ToString(C.Name), C.Text);
    EXPECT_NO_THROW(CheckZipItem(*A, A->Items(0)));
  }
}

TEST(AesKnownItems, TheStreamGivesTheSameBytesHoweverItIsRead) {
  // The stored item's bytes: salt (16), check (2), the text, code (10).
  const std::string Zip = FromHex(Aes256Stored);
  const std::string Stored = test::ReadTestZip(Zip).at(0).Data;
  const std::string Text = Aes256StoredText;
  ASSERT_EQ(Stored.size(), 16 + 2 + Text.size() + 10);
  TAbZipAesInfo Info;
  Info.VendorVersion = 2;
  Info.VendorID = 0x4541;
  Info.Strength = 3;
  // Chunks of every size from 1 to 20, with a step back of a third after
  // each (as a decoder puts back its read-ahead), and a seek past what was
  // read: the text, and the code still matches.
  for (int Chunk = 1; Chunk <= 20; ++Chunk) {
    SCOPED_TRACE(Chunk);
    TReadOnlyMemoryStream Raw(Stored.data(), static_cast<int64_t>(Stored.size()));
    TAbZipAesDecryptStream S(Raw, Info, static_cast<int64_t>(Stored.size()), "SECRET");
    ASSERT_TRUE(S.IsValid());
    EXPECT_EQ(S.Size(), static_cast<int64_t>(Text.size()));
    std::string Got;
    char Buf[32];
    for (;;) {
      const int64_t n = S.Read(Buf, Chunk);
      if (n == 0) break;
      Got.append(Buf, static_cast<size_t>(n));
      const int64_t Back = n / 3;
      S.Seek(-Back, soCurrent);
      Got.resize(Got.size() - static_cast<size_t>(Back));
    }
    EXPECT_EQ(Got, Text);
    S.Seek(Chunk, soBeginning);
    ASSERT_EQ(S.Read(Buf, 5), 5);
    EXPECT_EQ(std::string(Buf, 5), Text.substr(static_cast<size_t>(Chunk), 5));
    EXPECT_NO_THROW(S.Authenticate());
  }
  // Skipping ahead unread, then authenticating: the skipped bytes count.
  TReadOnlyMemoryStream Raw(Stored.data(), static_cast<int64_t>(Stored.size()));
  TAbZipAesDecryptStream S(Raw, Info, static_cast<int64_t>(Stored.size()), "SECRET");
  ASSERT_TRUE(S.IsValid());
  S.Seek(30, soBeginning);
  EXPECT_NO_THROW(S.Authenticate());
  // A wrong password leaves the inner stream at the salt.
  TReadOnlyMemoryStream Raw2(Stored.data(), static_cast<int64_t>(Stored.size()));
  TAbZipAesDecryptStream Wrong(Raw2, Info, static_cast<int64_t>(Stored.size()), "secret");
  EXPECT_FALSE(Wrong.IsValid());
  EXPECT_EQ(Raw2.Position(), 0);
}

TEST(AesKnownItems, WrongPasswordAndChangedBytesFailWithTheirOwnErrors) {
  const std::string Zip = FromHex(Aes128Deflated);
  const size_t DataStart = 30 + 7 + 11; // local header, name, 0x9901 field
  const size_t Stored = 0x3e;
  const auto Flip = [&](size_t aAt) {
    std::string Bad = Zip;
    Bad[aAt] = static_cast<char>(Bad[aAt] ^ 1);
    return Bad;
  };
  struct TCase {
    const char *Name;
    std::string Archive;
    const char *Password;
    int32_t Code;
  } Cases[] = {
      {"right password", Zip, "SECRET", 0},
      {"wrong password", Zip, "SECRET2", AbInvalidPassword},
      {"salt changed", Flip(DataStart + 3), "SECRET", AbInvalidPassword},
      {"encrypted data changed", Flip(DataStart + 8 + 2 + 5), "SECRET", AbZipAesAuthentication},
      {"code changed", Flip(DataStart + Stored - 1), "SECRET", AbZipAesAuthentication},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    TOpenArchive A(C.Archive);
    A->SetPassword(TAbRawString(C.Password));
    A->SetPasswordRetries(0);
    int32_t Code = 0;
    try {
      A.ToString("rep.txt");
    } catch (const EAbException &E) {
      Code = E.ErrorCode;
    }
    EXPECT_EQ(Code, C.Code);
  }
}

} // namespace
} // namespace ovk
