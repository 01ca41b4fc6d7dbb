// Archive type detection by name and content, on files made by tar, gzip,
// bzip2, gcab and zip at test time.
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

#include "archive/bzip2_archive.h"
#include "archive/exceptions.h"
#include "archive/type_detection.h"
#include "tests/detect/detect_support.h"

using namespace ovk;
using namespace ovk::test;

namespace {

// One folder of sample files, made once for the whole suite.
class DetectArchiveTypeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir();
    const TTempDir &D = *Dir;
    WriteNativeFile(D.NativeOf("text100.txt"), PatternText(100));
    WriteNativeFile(D.NativeOf("big.txt"), PatternText(5000));
    WriteNativeFile(D.NativeOf("empty.zip"), "");
    // Plain ZIPs, also under names no rule knows.
    MakeFixture(D, "zip -q plain.zip text100.txt big.txt");
    MakeFixture(D, "cp plain.zip plain.ovk && cp plain.zip PLAIN.ZIP && cp plain.zip plain.jar");
    MakeFixture(D, "cp plain.zip noext && cp plain.zip plain.tar");
    // A ZIP split into parts: the last part's end record names disk 2, the
    // first part begins with the spanned-archive marker.
    MakeFixture(D, "head -c 200000 /dev/urandom > random.bin && zip -q -s 64k split.zip random.bin");
    // Self-extracting: a stub with an executable mark in front, offsets
    // adjusted by zip -A.
    MakeFixture(D, "printf 'MZ' > stub && head -c 3000 /dev/zero >> stub && cat stub plain.zip > sfx.exe && "
                   "zip -q -A sfx.exe && cp sfx.exe sfx.bin");
    MakeFixture(D, "printf '\\177ELF' > elfstub && head -c 3000 /dev/zero >> elfstub && "
                   "cat elfstub plain.zip > sfx.elf && zip -q -A sfx.elf");
    MakeFixture(D, "cat stub > notzip.exe");
    // tar, gzip, bzip2 and cabinet.
    MakeFixture(D, "tar -cf plain.tar.real big.txt text100.txt && cp plain.tar.real real.tar");
    MakeFixture(D, "gzip -n -c plain.tar.real > tarball.tgz && cp tarball.tgz tarball.gz && cp tarball.tgz tarball.dat");
    MakeFixture(D, "gzip -n -c text100.txt > text.gz && cp text.gz text.gzdat");
    MakeFixture(D, "gzip -N -c big.txt > named.gz"); // with the FNAME field
    MakeFixture(D, "bzip2 -c plain.tar.real > tarball.tbz && cp tarball.tbz tarball.bz2 && cp tarball.tbz tarball.bzdat");
    MakeFixture(D, "bzip2 -c big.txt > big.bz2");
    // Its first block needs many reads of compressed data before any output.
    MakeFixture(D, "tar -cf randomtar.tar random.bin && bzip2 -c randomtar.tar > randomtar.tbz");
    MakeFixture(D, "bzip2 -c text100.txt > text100.bz2");
    MakeFixture(D, "gcab -c -z files.cab big.txt text100.txt && cp files.cab files.cabdat");
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Path(const std::string &aName) { return Dir->PathOf(aName); }
  static TTempDir *Dir;
};
TTempDir *DetectArchiveTypeTest::Dir = nullptr;

} // namespace

TEST_F(DetectArchiveTypeTest, ExtensionThenContent) {
  struct {
    const char *Name;
    TAbArchiveType Expected;
  } Cases[] = {
      // ZIP by extension confirmed by content, in any letter case.
      {"plain.zip", atZip},
      {"PLAIN.ZIP", atZip},
      {"plain.jar", atZip},
      // No known extension: the content decides, probe by probe.
      {"plain.ovk", atZip},
      {"noext", atZip},
      {"sfx.bin", atSelfExtZip},
      {"sfx.elf", atSelfExtZip},
      {"random.bin", atUnknown},
      {"text100.txt", atUnknown},
      {"plain.tar.real", atTar},
      {"tarball.dat", atGzippedTar},
      {"text.gzdat", atGzip},
      {"tarball.bzdat", atBzippedTar},
      {"files.cabdat", atCab},
      {"split.z01", atSpannedZip},
      // Known extensions: only that extension's probe runs.
      {"split.zip", atSpannedZip},
      {"sfx.exe", atSelfExtZip},
      {"notzip.exe", atUnknown},
      {"real.tar", atTar},
      {"plain.tar", atUnknown}, // a ZIP named .tar: the tar probe alone decides
      {"tarball.tgz", atGzippedTar},
      {"tarball.gz", atGzippedTar},
      {"text.gz", atGzip},
      {"named.gz", atGzip},
      {"tarball.tbz", atBzippedTar},
      {"tarball.bz2", atBzippedTar},
      {"big.bz2", atBzip2},
      {"text100.bz2", atUnknown}, // fewer than 1024 bytes inside: the bzip2 probe comes up short
      {"files.cab", atCab},
      // A missing or empty file is taken at its name's word.
      {"empty.zip", atZip},
      {"missing.zip", atZip},
      {"missing.tbz", atBzippedTar},
      {"missing.txt", atUnknown},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(DetectArchiveType(Path(C.Name)), C.Expected);
  }
}

TEST_F(DetectArchiveTypeTest, ExtensionIsTakenAfterTheLastSeparator) {
  struct {
    const char *Name;
    TAbArchiveType Expected;
  } Cases[] = {
      {"a.zip", atZip},          {"a.Zip", atZip},           {"a.tar.gz", atGzip},
      {"a.gz.tar", atTar},       {"C:\\x.zip\\file", atUnknown}, {"x.zip:stream", atUnknown},
      {"C:x.tgz", atGzippedTar}, {"a.zip.", atUnknown},      {"a.bz2", atBzip2},
      {"a.tbz", atBzippedTar},   {"a.cab", atCab},           {"a.exe", atSelfExtZip},
      {".jar", atZip},           {"zip", atUnknown},         {"a.zipx", atUnknown},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(ArchiveTypeFromExtension(C.Name), C.Expected);
  }
}

TEST_F(DetectArchiveTypeTest, UnreadableFileRaisesTheOpenError) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  MakeFixture(*Dir, "cp plain.zip locked.zip && chmod 000 locked.zip");
  EXPECT_THROW(DetectArchiveType(Path("locked.zip")), EFOpenError);
}

TEST_F(DetectArchiveTypeTest, FolderWithAnArchiveNameIsTakenAtItsName) {
  MakeFixture(*Dir, "mkdir -p folder.zip");
  EXPECT_EQ(DetectArchiveType(Path("folder.zip")), atZip);
}

TEST_F(DetectArchiveTypeTest, StreamDetectionRestoresThePosition) {
  for (const char *Name : {"plain.zip", "sfx.exe", "real.tar", "tarball.tgz", "text.gz", "tarball.tbz", "big.bz2",
                           "files.cab", "random.bin"}) {
    SCOPED_TRACE(Name);
    TBytesStream S(ReadNativeFile(Dir->NativeOf(Name)));
    S.SetPosition(7);
    const TAbArchiveType Type = DetectStreamArchiveType(S);
    EXPECT_EQ(S.Position(), 7);
    EXPECT_EQ(DetectStreamArchiveType(S), Type);
    EXPECT_EQ(S.Position(), 7);
  }
}

TEST_F(DetectArchiveTypeTest, PlainZipCostsOnlyReadsOfTheHeadAndTheLast22Bytes) {
  TBytesStream S(ReadNativeFile(Dir->NativeOf("plain.zip")));
  ASSERT_EQ(DetectStreamArchiveType(S), atZip);
  const int64_t End = S.Size();
  int EndReads = 0;
  for (const auto &R : S.Reads) {
    SCOPED_TRACE(testing::Message() << "read of " << R.Count << " at " << R.Position);
    if (R.Position == 0) {
      EXPECT_LE(R.Count, 4);
    } else {
      // Only the record itself: no window of the backward search.
      EXPECT_EQ(R.Position, End - 22);
      EXPECT_EQ(R.Count, 22);
      ++EndReads;
    }
  }
  // Two ZIP probes (the self-extracting one runs one too), each only the
  // footer search's fast path, which also hands back the record.
  EXPECT_EQ(EndReads, 2);
}

// ---- the probes one by one ----

TEST_F(DetectArchiveTypeTest, ProbeZipReadsTheDiskNumberOfTheEndRecord) {
  std::string Zip = ReadNativeFile(Dir->NativeOf("plain.zip"));
  const size_t End = Zip.size() - 22;
  ASSERT_EQ(Zip.compare(End, 4, "PK\x05\x06"), 0);
  {
    TBytesStream S(Zip);
    EXPECT_EQ(ProbeZip(S), atZip);
  }
  Zip[End + 4] = 1; // number of this disk
  {
    TBytesStream S(Zip);
    EXPECT_EQ(ProbeZip(S), atSpannedZip);
  }
  // Behind an executable stub a spanned ZIP is not self-extracting; the
  // content order finds it as spanned.
  TBytesStream Sfx(ReadNativeFile(Dir->NativeOf("stub")) + Zip);
  EXPECT_EQ(ProbeSelfExtractingZip(Sfx), atUnknown);
  EXPECT_EQ(DetectStreamArchiveType(Sfx), atSpannedZip);
}

TEST_F(DetectArchiveTypeTest, ProbeZipOnDamagedOrShortData) {
  const std::string Zip = ReadNativeFile(Dir->NativeOf("plain.zip"));
  struct {
    const char *What;
    std::string Data;
  } Cases[] = {
      {"empty", ""},
      {"shorter than an end record", "PK\x05\x06"},
      {"end record cut off", Zip.substr(0, Zip.size() - 1)},
      {"signature broken", [&] {
         std::string S = Zip;
         S[S.size() - 22] = 'X';
         return S;
       }()},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TBytesStream S(C.Data);
    EXPECT_EQ(ProbeZip(S), atUnknown);
    EXPECT_EQ(S.Position(), 0);
    EXPECT_EQ(ProbeSelfExtractingZip(S), atUnknown);
  }
  // The spanned-archive marker alone is enough.
  TBytesStream Marker(std::string("PK\x07\x08", 4));
  EXPECT_EQ(ProbeZip(Marker), atSpannedZip);
}

TEST_F(DetectArchiveTypeTest, ProbeGzipReadsTheOptionalHeaderFields) {
  // A gzip of a tar with every optional field (RFC 1952): FEXTRA, FNAME,
  // FCOMMENT, FHCRC, laid out by hand in front of gzip's own deflate data.
  const std::string Plain = ReadNativeFile(Dir->NativeOf("tarball.tgz"));
  ASSERT_EQ(static_cast<uint8_t>(Plain[3]) & 0x1E, 0); // gzip -c of a pipe: no optional field
  std::string Full = Plain.substr(0, 10);
  Full[3] = 0x02 | 0x04 | 0x08 | 0x10;
  Full += std::string("\x05\x00" "extra", 7);
  Full += std::string("name.tar\0", 9);
  Full += std::string("a comment\0", 10);
  Full += "hc";
  Full += Plain.substr(10);
  TBytesStream S(Full);
  EXPECT_EQ(ProbeGzip(S), atGzippedTar);
  EXPECT_EQ(S.Position(), 0);

  struct {
    const char *What;
    std::string Data;
    TAbArchiveType Expected;
  } Cases[] = {
      {"not gzip", "hello world", atUnknown},
      {"method not deflate", [&] {
         std::string D = Plain;
         D[2] = 7;
         return D;
       }(), atUnknown},
      {"extra field longer than the data", [&] {
         std::string D = Plain.substr(0, 10);
         D[3] = 0x04;
         return D + std::string("\xFF\xFF", 2) + "short";
       }(), atUnknown},
      {"extra length cut off", [&] {
         std::string D = Plain.substr(0, 10);
         D[3] = 0x04;
         return D + "\x01";
       }(), atUnknown},
      {"header checksum cut off", [&] {
         std::string D = Plain.substr(0, 10);
         D[3] = 0x02;
         return D + "h";
       }(), atUnknown},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TBytesStream Stream(C.Data);
    EXPECT_EQ(ProbeGzip(Stream), C.Expected);
    EXPECT_EQ(Stream.Position(), 0);
  }
}

TEST_F(DetectArchiveTypeTest, ProbeGzipRaisesTheInflateErrorOnDamagedData) {
  std::string Gz = ReadNativeFile(Dir->NativeOf("text.gz"));
  Gz[10] = static_cast<char>(0x07); // final block of the reserved type 3
  TBytesStream S(Gz);
  EXPECT_THROW(ProbeGzip(S), EAbInflateError);
  EXPECT_EQ(S.Position(), 0);
  WriteNativeFile(Dir->NativeOf("damaged.gz"), Gz);
  EXPECT_THROW(DetectArchiveType(Path("damaged.gz")), EAbInflateError);
}

TEST_F(DetectArchiveTypeTest, ProbeBzip2TakesExactly1024Bytes) {
  const std::string Big = ReadNativeFile(Dir->NativeOf("big.bz2"));
  struct {
    const char *What;
    std::string Data;
    TAbArchiveType Expected;
  } Cases[] = {
      {"5000 bytes of text", Big, atBzip2},
      {"100 bytes of text", ReadNativeFile(Dir->NativeOf("text100.bz2")), atUnknown},
      {"a tar", ReadNativeFile(Dir->NativeOf("tarball.tbz")), atBzippedTar},
      {"a tar of 200 KB random data", ReadNativeFile(Dir->NativeOf("randomtar.tbz")), atBzippedTar},
      {"cut after the head", Big.substr(0, 10), atUnknown},
      {"cut in the middle", Big.substr(0, Big.size() / 2), atUnknown},
      {"level digit 0", "BZh01AY&SY" + Big.substr(10), atUnknown},
      {"no block magic", "BZh9" + std::string(20, 'x'), atUnknown},
      {"nine bytes", Big.substr(0, 9), atUnknown},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    TBytesStream S(C.Data);
    EXPECT_EQ(ProbeBzip2(S), C.Expected);
    EXPECT_EQ(S.Position(), 0);
  }
}

TEST_F(DetectArchiveTypeTest, ProbeBzip2RaisesTheLibraryErrorOnDamagedData) {
  std::string Bad = ReadNativeFile(Dir->NativeOf("big.bz2"));
  for (size_t i = 10; i < 40; ++i) Bad[i] = static_cast<char>(Bad[i] ^ 0x5A); // block CRC and data
  TBytesStream S(Bad);
  EXPECT_THROW(ProbeBzip2(S), EBZDecompressionError);
  EXPECT_EQ(S.Position(), 0);
}
