// The tar and cabinet probes on archives made by tar and gcab, and on copies
// with one field broken.
#include <cstring>

#include <gtest/gtest.h>

#include "archive/type_detection.h"
#include "tests/detect/detect_support.h"

using namespace ovk;
using namespace ovk::test;

namespace {

// Byte offsets within a 512-byte tar header block. The tests add the start of a block to them, so
// a second header at 1024 would have its checksum field at 1172.
constexpr size_t TarChecksumOffset = 148;
constexpr size_t TarTypeFlagOffset = 156;

// Writes a fresh checksum into the header block at aOffset of aTar.
void FixTarChecksum(std::string &aTar, size_t aOffset) {
  // The sum counts the checksum field itself as eight blanks, so the old digits have to go before
  // the loop runs.
  std::memset(&aTar[aOffset + TarChecksumOffset], ' ', 8);
  unsigned Sum = 0;
  for (size_t i = 0; i < 512; ++i) Sum += static_cast<uint8_t>(aTar[aOffset + i]);
  char Field[8];
  // Six digits are enough: 512 bytes of 255 give 130560, which is 377000 in octal. The eighth byte
  // of the field keeps its blank.
  std::snprintf(Field, sizeof Field, "%06o", Sum);
  std::memcpy(&aTar[aOffset + TarChecksumOffset], Field, 7); // six digits and a zero byte
}

// Packs one file and returns the archive's bytes. The -C option keeps the folder out of the stored
// name, so aMember alone decides whether a long-name header is needed.
std::string MakeTar(const TTempDir &aDir, const std::string &aOptions, const std::string &aMember,
                    const std::string &aContent) {
  const std::string Folder = aDir.NativeOf("in");
  RunCommand("mkdir -p " + ShellQuote(Folder));
  WriteNativeFile(Folder + "/" + aMember, aContent);
  const std::string Tar = aDir.NativeOf("out.tar");
  EXPECT_EQ(RunCommand("tar " + aOptions + " -cf " + ShellQuote(Tar) + " -C " + ShellQuote(Folder) +
                       " " + ShellQuote(aMember)),
            0);
  // Clears the folder so that the next call with the same aDir starts without this member; out.tar
  // is simply overwritten.
  RunCommand("rm -rf " + ShellQuote(Folder));
  return ReadNativeFile(Tar);
}

} // namespace

TEST(ReadTarOctal, ReadsLeadingBlanksThenOctalDigits) {
  struct {
    const char *Field;
    int64_t Value;
  } Cases[] = {
      {"0000644\0", 0644},     {"   17 \0\0", 017},  {"        ", 0},      {"\0\0\0\0\0\0\0\0", 0},
      {"0000008\0", 0},        {"12345670", 012345670}, {"  7x7    ", 7}, {"77777777777 ", 077777777777},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Field);
    // Text longer than 8 characters stands for a 12-byte field, shorter text for an 8-byte one.
    // strlen stops at the first zero byte, and the zero-filled Field supplies the rest.
    const size_t Length = std::strlen(C.Field) > 8 ? 12 : 8;
    uint8_t Field[12] = {};
    std::memcpy(Field, C.Field, std::min<size_t>(std::strlen(C.Field), Length));
    EXPECT_EQ(ReadTarOctal(Field, Length), C.Value);
  }
}

// The 150-character name exceeds the 100-byte name field and forces an extra header in front.
// Headers in v7 format carry no ustar magic, so that case fails if the probe comes to depend on
// it.
TEST(ProbeTar, RecognisesArchivesOfEveryCommonFormat) {
  TTempDir Dir;
  const std::string LongName(150, 'n');
  struct {
    const char *Options;
    std::string Member;
  } Cases[] = {
      {"--format=ustar", "short.txt"},
      {"--format=gnu", "short.txt"},
      {"--format=gnu", LongName}, // a long-name header ('L') and its name block first
      {"--format=pax", "short.txt"},
      {"--format=pax", LongName}, // an extended header ('x') first
      {"--format=v7", "short.txt"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(std::string(C.Options) + " " + C.Member.substr(0, 10));
    TBytesStream Tar(MakeTar(Dir, C.Options, C.Member, PatternText(700)));
    EXPECT_EQ(ProbeTar(Tar), atTar);
    EXPECT_EQ(Tar.Position(), 0);
  }
}

TEST(ProbeTar, LongNameHeaderNeedsBothChecksumsRight) {
  TTempDir Dir;
  const std::string Good = MakeTar(Dir, "--format=gnu", std::string(150, 'n'), "x");
  // The offsets below rely on this layout: long-name header at 0, name block at 512, the entry's
  // own header at 1024. The 150 letters and their zero byte fit in one block.
  ASSERT_EQ(Good[TarTypeFlagOffset], 'L');
  {
    std::string Bad = Good;
    Bad[0] ^= 1; // the long-name header's checksum no longer matches
    TBytesStream S(Bad);
    EXPECT_EQ(ProbeTar(S), atUnknown);
  }
  {
    std::string Bad = Good;
    // Flipping the lowest bit changes the byte sum by exactly one, while the stored checksum stays
    // as it was.
    Bad[1024 + 100] ^= 1; // the entry's own header (after the name block)
    TBytesStream S(Bad);
    EXPECT_EQ(ProbeTar(S), atUnknown);
  }
  {
    std::string Bad = Good;
    Bad[512] ^= 1; // the name block itself is data, not a header
    TBytesStream S(Bad);
    EXPECT_EQ(ProbeTar(S), atTar);
  }
}

TEST(ProbeTar, RejectsBrokenHeaders) {
  TTempDir Dir;
  const std::string Good = MakeTar(Dir, "--format=ustar", "a.txt", "hello");
  struct {
    const char *What;
    std::string Data;
  } Cases[] = {
      {"checksum field all blanks", [&] {
         std::string S = Good;
         std::memset(&S[TarChecksumOffset], ' ', 8);
         return S;
       }()},
      {"checksum one off", [&] {
         std::string S = Good;
         S[0] = static_cast<char>(S[0] + 1);
         return S;
       }()},
      {"unknown type flag with a right checksum", [&] {
         std::string S = Good;
         S[TarTypeFlagOffset] = 'Z';
         // With the checksum right again, the type flag is the only reason left to reject the
         // block.
         FixTarChecksum(S, 0);
         return S;
       }()},
      {"shorter than one block", Good.substr(0, 511)},
      {"empty", std::string()},
      {"extension data beyond the end", [&] {
         std::string S = Good.substr(0, 512);
         S[TarTypeFlagOffset] = 'x';
         // Eleven octal sevens in the size field claim 8589934591 bytes of data, but the stream
         // ends right after this header.
         std::memcpy(&S[124], "77777777777", 11);
         FixTarChecksum(S, 0);
         return S;
       }()},
      {"all zero block", std::string(1024, '\0')},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TBytesStream S(C.Data);
    EXPECT_EQ(ProbeTar(S), atUnknown);
    EXPECT_EQ(S.Position(), 0);
  }
}

TEST(ProbeTar, KnownTypeFlagsWithRightChecksumAreTar) {
  TTempDir Dir;
  const std::string Good = MakeTar(Dir, "--format=ustar", "a.txt", "hello");
  // The explicit length keeps the leading zero byte, an old flag for a plain file. The literal is
  // split because "\001" would be read as a single octal escape.
  for (char Flag : std::string("\0" "01234567DMSV", 13)) {
    SCOPED_TRACE(static_cast<int>(Flag));
    std::string S = Good;
    S[TarTypeFlagOffset] = Flag;
    FixTarChecksum(S, 0);
    TBytesStream Stream(S);
    EXPECT_EQ(ProbeTar(Stream), atTar);
  }
}

TEST(ProbeTar, LooksFromTheCurrentPositionAndRestoresIt) {
  TTempDir Dir;
  TBytesStream S(std::string(100, 'p') + MakeTar(Dir, "--format=gnu", "a.txt", "hello"));
  S.SetPosition(100);
  EXPECT_EQ(ProbeTar(S), atTar);
  EXPECT_EQ(S.Position(), 100);
  S.SetPosition(0);
  // From 0 the block is 100 letters and the first 412 header bytes. The checksum field then falls
  // on header offset 48, in the zero padding after the name a.txt.
  EXPECT_EQ(ProbeTar(S), atUnknown);
  EXPECT_EQ(S.Position(), 0);
}

// ---- cabinet ----

namespace {

std::string MakeCab(const TTempDir &aDir) {
  WriteNativeFile(aDir.NativeOf("one.txt"), PatternText(3000));
  WriteNativeFile(aDir.NativeOf("two.txt"), "two");
  MakeFixture(aDir, "gcab -c -z out.cab one.txt two.txt");
  return ReadNativeFile(aDir.NativeOf("out.cab"));
}

// Stores the lowest byte first, as cabinet headers do: 0x4643534E becomes the bytes 4E 53 43 46,
// "NSCF" in place of "MSCF".
void PutLE32(std::string &aData, size_t aOffset, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aData[aOffset + i] = static_cast<char>(aValue >> (8 * i));
}

} // namespace

TEST(ProbeCab, RecognisesACabinetMadeByGcab) {
  TTempDir Dir;
  const std::string Cab = MakeCab(Dir);
  TBytesStream S(Cab);
  EXPECT_EQ(ProbeCab(S), atCab);
  EXPECT_EQ(S.Position(), 0);
  // From the current position, with trailing bytes after the cabinet.
  TBytesStream Embedded(std::string(33, 'x') + Cab + "trailing");
  Embedded.SetPosition(33);
  EXPECT_EQ(ProbeCab(Embedded), atCab);
  EXPECT_EQ(Embedded.Position(), 33);
}

TEST(ProbeCab, RejectsInconsistentHeaders) {
  TTempDir Dir;
  const std::string Cab = MakeCab(Dir);
  // The fixed cabinet header takes 36 bytes, and the cases below write into it and cut it at 35.
  ASSERT_GE(Cab.size(), 36u);
  const uint32_t CabSize = static_cast<uint32_t>(Cab.size());
  // Returns a copy with one 32-bit field replaced, leaving Cab intact for the next case.
  auto With = [&](size_t aOffset, uint32_t aValue) {
    std::string S = Cab;
    PutLE32(S, aOffset, aValue);
    return S;
  };
  struct {
    const char *What;
    std::string Data;
  } Cases[] = {
      {"signature", With(0, 0x4643534E)},
      {"reserved1 not zero", With(4, 1)},
      {"reserved2 not zero", With(12, 1)},
      {"reserved3 not zero", With(20, 1)},
      {"cabinet size beyond the stream", With(8, CabSize + 1)},
      {"cabinet size below the header", With(8, 35)},
      {"file entries beyond the cabinet", With(16, CabSize + 1)},
      {"file entries inside the header", With(16, 20)},
      {"truncated", Cab.substr(0, Cab.size() - 1)},
      {"header only", Cab.substr(0, 35)},
      {"version 2", [&] {
         std::string S = Cab;
         // Byte 25 holds the major version; the minor version in byte 24 is left alone.
         S[25] = 2;
         return S;
       }()},
      {"more files than fit", [&] {
         std::string S = Cab;
         // Sets the 16-bit file count to 65535. At 16 bytes or more per file entry that needs over
         // a megabyte, far more than this cabinet holds.
         S[28] = S[29] = '\xFF';
         return S;
       }()},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TBytesStream S(C.Data);
    EXPECT_EQ(ProbeCab(S), atUnknown);
    // A rejected stream must also be back at its start, so that another probe can read it from the
    // same place.
    EXPECT_EQ(S.Position(), 0);
  }
}
