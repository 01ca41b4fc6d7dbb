// Traditional ZIP decryption against archives encrypted by Info-ZIP zip and
// 7-Zip at test time, and the engine's contract.
#include <gtest/gtest.h>

#include <memory>

#include "archive/zip/decrypt.h"
#include "platform/exceptions.h"
#include "tests/extract/zip_test_util.h"
#include "tests/support/reference_cipher.h"
#include "tests/support/temp_dir.h"

namespace ovk {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TReferenceCipher;
using test::TTempDir;

// 12 header bytes (the last one the check byte) and the data, encrypted.
std::string EncryptForTest(const std::string &aPassword, uint8_t aCheckByte, const std::string &aPlain) {
  TReferenceCipher C(aPassword);
  std::string Out;
  // One cipher object runs through header, check byte and data in this order, because its keys
  // change with each byte encrypted. The filler values i * 37 + 5 wrap to a byte (i = 10 gives
  // 375, stored as 119) and carry no meaning.
  for (int i = 0; i < 11; ++i) Out += static_cast<char>(C.Encrypt(static_cast<uint8_t>(i * 37 + 5)));
  Out += static_cast<char>(C.Encrypt(aCheckByte));
  for (unsigned char c : aPlain) Out += static_cast<char>(C.Encrypt(c));
  return Out;
}

std::string DecryptAll(TAbDfDecryptStream &S) {
  std::string Out, Buf(1000, '\0');
  // Read may return less than a full buffer, so n bytes are appended, not 1000. The loop ends at
  // the first read that returns 0.
  for (int64_t n; (n = S.Read(Buf.data(), 1000)) > 0;) Out.append(Buf.data(), static_cast<size_t>(n));
  return Out;
}

// A stored item encrypted by a real tool: the archive's first entry.
struct TToolArchive {
  test::TTestZipEntry Entry;
  std::string Plain;
};

TToolArchive MakeToolArchive(const std::string &aCommand, const std::string &aPlain, TTempDir &Dir) {
  test::WriteNativeFile(Dir.NativeOf("plain.txt"), aPlain);
  // The fixed time makes the DOS time field predictable: 14 << 11 | 37 << 5 | 42 / 2 is 0x74B5.
  // Tests that use the time as the check value rely on its high byte, 0x74.
  RunCommand("touch -d '2021-06-15 14:37:42' " + ShellQuote(Dir.NativeOf("plain.txt")));
  // The braces let the redirection cover a whole pipeline. In "zip ... | cat > out.zip" the inner
  // redirection still applies, so the archive goes to the file and the tools' messages are
  // dropped.
  const int Rc = RunCommand("cd " + ShellQuote(Dir.Native()) + " && { " + aCommand + "; } >/dev/null 2>&1");
  if (Rc != 0) throw std::runtime_error("tool failed: " + aCommand);
  const auto Entries = test::ReadTestZip(test::ReadNativeFile(Dir.NativeOf("out.zip")));
  return {Entries.at(0), aPlain};
}

TEST(DecryptStreamTest, ArchivesOfStandardEncryptorsDecrypt) {
  const std::string Plain = std::string(3000, 'k') + "the quick brown fox jumps over the lazy dog";
  struct TCase {
    const char *Tool;
    const char *Command;
    bool DataDescriptor;
  } Cases[] = {
      // Info-ZIP marks encrypted items with flag bit 3 and checks the time.
      {"zip -P", "zip -0 -P s3cret out.zip plain.txt", true},
      {"zip -P streamed through a pipe", "zip -0 -P s3cret - plain.txt | cat > out.zip", true},
      {"7zz ZipCrypto", "7zz a -tzip -mx0 -mem=ZipCrypto -ps3cret out.zip plain.txt", false},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Tool);
    TTempDir Dir;
    const auto A = MakeToolArchive(C.Command, Plain, Dir);
    ASSERT_EQ(A.Entry.Flags & 1, 1);
    ASSERT_EQ((A.Entry.LocalFlags & 8) != 0, C.DataDescriptor);
    // The check value that item extraction chooses.
    const uint32_t Check = (A.Entry.LocalFlags & 8) ? uint32_t{A.Entry.LocalTime} << 16 : A.Entry.Crc;
    TReadOnlyMemoryStream Raw(A.Entry.Data.data(), static_cast<int64_t>(A.Entry.Data.size()));
    TAbDfDecryptStream S(Raw, Check, "s3cret");
    // IsValid has to come before the first Read: it consumes the 12 header bytes and leaves the
    // keys ready for the data.
    ASSERT_TRUE(S.IsValid());
    EXPECT_EQ(DecryptAll(S), Plain);
  }
}

TEST(DecryptStreamTest, DataDescriptorItemsCheckAgainstTheLocalTime) {
  TTempDir Dir;
  const auto A = MakeToolArchive("zip -0 -P pw - plain.txt | cat > out.zip", "hello", Dir);
  ASSERT_NE(A.Entry.LocalFlags & 8, 0);
  // With the time fixed by MakeToolArchive this is 0x74, and the CRC-32 of "hello", 0x3610A686,
  // gives 0x36. Were the two bytes equal, both streams below would accept the header and the test
  // would show nothing.
  const uint8_t TimeHigh = static_cast<uint8_t>(A.Entry.LocalTime >> 8);
  const uint8_t CrcHigh = static_cast<uint8_t>(A.Entry.Crc >> 24);
  ASSERT_NE(TimeHigh, CrcHigh) << "the fixed time and content make these differ";
  TReadOnlyMemoryStream Raw(A.Entry.Data.data(), static_cast<int64_t>(A.Entry.Data.size()));
  TAbDfDecryptStream ByCrc(Raw, A.Entry.Crc, "pw");
  EXPECT_FALSE(ByCrc.IsValid());
  // The same source serves again because a failed check puts the position back to the start of the
  // header. The shift moves 0x74B5 to 0x74B50000, so the time's high byte lands where the CRC's
  // would be.
  TAbDfDecryptStream ByTime(Raw, uint32_t{A.Entry.LocalTime} << 16, "pw");
  EXPECT_TRUE(ByTime.IsValid());
}

TEST(DecryptStreamTest, WrongPasswordLeavesTheHeaderForTheNextAttempt) {
  const std::string Data = EncryptForTest("right", 0xC3, "payload");
  TReadOnlyMemoryStream Raw(Data.data(), static_cast<int64_t>(Data.size()));
  {
    // The check byte 0xC3 is the right one here, so the password alone makes the check fail. One
    // byte lets about 1 wrong password in 256 through; the fixed header and password keep the
    // result the same on every run.
    TAbDfDecryptStream S(Raw, 0xC3000000u, "wrong");
    EXPECT_FALSE(S.IsValid());
    EXPECT_EQ(Raw.Position(), 0);
    EXPECT_FALSE(S.IsValid()); // the same header again
  }
  // The low 24 bits differ from those of the first attempt, and the check must not look at them.
  TAbDfDecryptStream S(Raw, 0xC3123456u, "right");
  ASSERT_TRUE(S.IsValid());
  EXPECT_EQ(Raw.Position(), 12);
  EXPECT_EQ(DecryptAll(S), "payload");
}

TEST(DecryptStreamTest, OnlyTheTwelfthHeaderByteIsChecked) {
  const std::string Data = EncryptForTest("pw", 0x7E, "");
  for (uint32_t Check : {0x7E000000u, 0x7EFFFFFFu, 0x7E123456u}) {
    // A new source for each value, since a successful check leaves the position behind the header.
    TReadOnlyMemoryStream Raw(Data.data(), static_cast<int64_t>(Data.size()));
    EXPECT_TRUE(TAbDfDecryptStream(Raw, Check, "pw").IsValid());
  }
  TReadOnlyMemoryStream Raw(Data.data(), static_cast<int64_t>(Data.size()));
  EXPECT_FALSE(TAbDfDecryptStream(Raw, 0x7F000000u, "pw").IsValid());
}

TEST(DecryptStreamTest, ShortReadsDecryptExactlyTheBytesRead) {
  const std::string Plain = "0123456789abcdef";
  const std::string Data = EncryptForTest("pw", 0x11, Plain);
  TReadOnlyMemoryStream Raw(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfDecryptStream S(Raw, 0x11000000u, "pw");
  ASSERT_TRUE(S.IsValid());
  char Buf[64];
  ASSERT_EQ(S.Read(Buf, 5), 5);
  EXPECT_EQ(std::string(Buf, 5), "01234");
  // Of the 16 bytes, 11 remain after the first 5. The keys carry on from the previous call, so any
  // byte decrypted twice or skipped would garble this part.
  ASSERT_EQ(S.Read(Buf, 64), 11);
  EXPECT_EQ(std::string(Buf, 11), "56789abcdef");
  EXPECT_EQ(S.Read(Buf, 64), 0);
}

TEST(DecryptStreamTest, HeaderShorterThanTwelveBytesIsAReadError) {
  const std::string Data = "short";
  TReadOnlyMemoryStream Raw(Data.data(), 5);
  TAbDfDecryptStream S(Raw, 0, "pw");
  // A truncated header is reported as an exception and not as false, which would look like a wrong
  // password and lead to another question.
  EXPECT_THROW(S.IsValid(), EReadError);
}

TEST(DecryptStreamTest, ContractViolationsAreAssertions) {
  const std::string Data = EncryptForTest("pw", 0x11, "x");
  TReadOnlyMemoryStream Raw(Data.data(), static_cast<int64_t>(Data.size()));
  TAbDfDecryptStream S(Raw, 0x11000000u, "pw");
  char c;
  // Nothing has called IsValid on S yet, so there are no keys to decrypt with. Write is refused
  // because the stream only decrypts.
  EXPECT_THROW(S.Read(&c, 1), EAssertionFailed);
  EXPECT_THROW(S.Write(&c, 1), EAssertionFailed);
  TAbDfDecryptStream Empty(Raw, 0x11000000u, "");
  EXPECT_THROW(Empty.IsValid(), EAssertionFailed);
  TAbZipDecryptEngine E;
  EXPECT_THROW(E.Decode(0), EAssertionFailed);
  EXPECT_THROW(E.DecodeBuffer(&c, 1), EAssertionFailed);
}

TEST(DecryptStreamTest, OwnedInnerStreamIsFreedWithIt) {
  struct TFlagStream : TReadOnlyMemoryStream {
    bool *Freed;
    TFlagStream(const std::string &s, bool *f) : TReadOnlyMemoryStream(s.data(), static_cast<int64_t>(s.size())), Freed(f) {}
    ~TFlagStream() override { *Freed = true; }
  };
  const std::string Data = EncryptForTest("pw", 0x11, "x");
  bool Freed = false;
  // The raw reference is taken for the stream first and ownership is moved in afterwards. Inner is
  // then empty, so the flag can only be set by the destruction of S.
  auto Inner = std::make_unique<TFlagStream>(Data, &Freed);
  {
    TAbDfDecryptStream S(*Inner, 0x11000000u, "pw");
    EXPECT_FALSE(S.OwnsStream());
    S.AdoptStream(std::move(Inner));
    EXPECT_TRUE(S.OwnsStream());
  }
  EXPECT_TRUE(Freed);
}

TEST(DecryptEngineTest, DecodeBufferAndDecodeAgree) {
  const std::string Plain = "some bytes to decrypt twice";
  const std::string Data = EncryptForTest("key", 0x42, Plain);
  TAbZipEncryptHeader H;
  std::copy_n(Data.begin(), 12, H.begin());
  // Two engines, because decrypting advances the keys: a second pass with the same engine would
  // start from the wrong state.
  TAbZipDecryptEngine A, B;
  ASSERT_TRUE(A.VerifyHeader(H, "key", 0x42000000u));
  ASSERT_TRUE(B.VerifyHeader(H, "key", 0x42000000u));
  std::string Bulk = Data.substr(12), Single;
  // Decrypts in place, so Bulk holds the plain text afterwards.
  A.DecodeBuffer(Bulk.data(), static_cast<int64_t>(Bulk.size()));
  for (size_t i = 12; i < Data.size(); ++i) Single += static_cast<char>(B.Decode(static_cast<uint8_t>(Data[i])));
  EXPECT_EQ(Bulk, Plain);
  EXPECT_EQ(Single, Plain);
  EXPECT_FALSE(A.VerifyHeader(H, "kez", 0x42000000u));
  // A failed check also withdraws the readiness that the earlier success gave, so the old keys
  // cannot be used by mistake.
  EXPECT_FALSE(A.Ready());
}

} // namespace
} // namespace ovk
