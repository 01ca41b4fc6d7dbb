// ZIP record objects: reading headers, footers and zip64 records, the zip64
// widening of an item, and the derived properties.
#include <gtest/gtest.h>

#include "archive/exceptions.h"
#include "archive/zip/zip_item.h"
#include "platform/streams.h"
#include "tests/support/zip_builder.h"

namespace ovk {
namespace {

using test::TZipBuilder;

// The directory record of entry 0 of a built archive, as a stream at it.
struct DirectoryRecord {
  // Holds everything from the start of the directory up to the footer, so the records of later
  // entries follow the first one.
  std::string Bytes;
  TMemoryStream Stream;
  explicit DirectoryRecord(const TZipBuilder &B) {
    // Build has to run before the offsets are used: entries can still be changed through the
    // reference that Add returns, so the layout is settled only here.
    std::string Zip = B.Build();
    Bytes = Zip.substr(B.DirectoryOffset, B.FooterOffset - B.DirectoryOffset);
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Writing leaves the position at the end; without this the first load would find nothing to
    // read.
    Stream.SetPosition(0);
  }
};

// The values differ from field to field, so that two fields read in the wrong order or width would
// show up.
TEST(ZipDirectoryFileHeader, ReadsEveryFieldAndLeavesTheStreamAtTheNextRecord) {
  TZipBuilder B;
  auto &E = B.Add("dir/name.txt", "content");
  E.Method = 8;
  // 0x0800 is the UTF-8 flag and 0x0006 the two deflate option bits, which give IsUTF8 and
  // doSuperFast below.
  E.Flags = 0x0806;
  // The high byte is the host system (3), the low byte the version (0x1E).
  E.VersionMadeBy = 0x031E;
  E.VersionNeeded = 0x14;
  E.DosTime = 0x1234;
  E.DosDate = 0x5678;
  E.InternalAttributes = 1;
  // The upper half, 0x81A4, is a Unix mode: a regular file with permissions 0644.
  E.ExternalAttributes = 0x81A40000;
  E.CentralExtra = TZipBuilder::SubField(0x5455, "\x01\x02\x03\x04\x05");
  E.Comment = "note";
  E.Crc = 0xCAFEBABE;
  E.CompressedSize32 = 5;
  E.UncompressedSize32 = 7;
  E.DiskNumberStart16 = 3;
  E.RelativeOffset32 = 0x11223344;
  B.Add("second");
  DirectoryRecord R(B);

  TAbZipDirectoryFileHeader H;
  H.LoadFromStream(R.Stream);
  EXPECT_TRUE(H.IsValid());
  EXPECT_EQ(H.VersionMadeBy(), 0x031E);
  EXPECT_EQ(H.HostSystem(), 3);
  EXPECT_EQ(H.VersionNeededToExtract(), 0x14);
  EXPECT_EQ(H.GeneralPurposeBitFlag(), 0x0806);
  EXPECT_EQ(H.CompressionMethod(), 8);
  EXPECT_EQ(H.LastModFileTime(), 0x1234);
  EXPECT_EQ(H.LastModFileDate(), 0x5678);
  // The top bit of 0xCAFEBABE is set, so the cast makes the comparison one of the plain 32 bits,
  // whatever the sign of the returned type.
  EXPECT_EQ(static_cast<uint32_t>(H.CRC32()), 0xCAFEBABEu);
  EXPECT_EQ(H.CompressedSize(), 5u);
  EXPECT_EQ(H.UncompressedSize(), 7u);
  EXPECT_EQ(H.DiskNumberStart(), 3);
  EXPECT_EQ(H.InternalFileAttributes(), 1);
  EXPECT_EQ(H.ExternalFileAttributes(), 0x81A40000u);
  EXPECT_EQ(H.RelativeOffset(), 0x11223344u);
  EXPECT_EQ(H.FileName().Bytes(), "dir/name.txt");
  EXPECT_EQ(H.ExtraField().Count(), 1);
  EXPECT_EQ(H.FileComment().Bytes(), "note");
  EXPECT_TRUE(H.IsUTF8());
  EXPECT_EQ(H.DeflationOption(), doSuperFast);
  // The stream is at the next record.
  TAbZipDirectoryFileHeader Next;
  // This works only if the first load used up all its variable parts: 46 fixed bytes, 12 of name,
  // 4 + 5 of extra block and 4 of comment, so the second record starts at byte 71.
  Next.LoadFromStream(R.Stream);
  EXPECT_EQ(Next.FileName().Bytes(), "second");
}

// The signature is judged last. A caller that catches the exception finds the stream behind the
// bad record, not at its start.
TEST(ZipDirectoryFileHeader, WrongSignatureIsInvalidAfterTheWholeHeaderWasRead) {
  TZipBuilder B;
  B.Add("abc").Comment = "xyz";
  DirectoryRecord R(B);
  R.Bytes[3] = 0x03; // 50 4B 01 03
  // A second stream is needed because R.Stream was filled before the byte was changed.
  TMemoryStream S;
  S.WriteBuffer(R.Bytes.data(), static_cast<int64_t>(R.Bytes.size()));
  S.SetPosition(0);
  TAbZipDirectoryFileHeader H;
  EXPECT_THROW(H.LoadFromStream(S), EAbZipInvalid);
  // 46 fixed bytes, 3 of name and 3 of comment; this record has no extra block.
  EXPECT_EQ(S.Position(), static_cast<int64_t>(46 + 3 + 3));
}

TEST(ZipDirectoryFileHeader, ShortFixedPartKeepsTheFieldsThatDidNotArrive) {
  TZipBuilder B;
  B.Add("abc");
  DirectoryRecord R(B);
  // Only the first 20 bytes arrive: signature through CRC-32 are read, the
  // sizes and everything after keep their values (0 for a new header).
  TReadOnlyMemoryStream S(R.Bytes.data(), 20);
  TAbZipDirectoryFileHeader H;
  H.LoadFromStream(S);
  EXPECT_TRUE(H.IsValid());
  EXPECT_EQ(H.VersionMadeBy(), 20);
  EXPECT_EQ(H.CompressedSize(), 0u);
  // The name length lies behind the cut and stays 0, so no name is read at all.
  EXPECT_EQ(H.FileName().size(), 0u);
}

TEST(ZipDirectoryFileHeader, ShortExtraBlockIsTheStreamReadError) {
  TZipBuilder B;
  B.Add("abc").CentralExtra = TZipBuilder::SubField(0x1234, std::string(40, 'x'));
  DirectoryRecord R(B);
  // The extra block is 4 + 40 = 44 bytes long by its length field, but only 20 of them are there.
  // Unlike the fixed part, the name and the comment, this block must arrive whole.
  TReadOnlyMemoryStream S(R.Bytes.data(), 46 + 3 + 20);
  TAbZipDirectoryFileHeader H;
  EXPECT_THROW(H.LoadFromStream(S), EReadError);
}

TEST(ZipDirectoryFileHeader, ShortNameOrCommentIsNoErrorOfItsOwn) {
  TZipBuilder B;
  B.Add("abcdef").Comment = "comment";
  DirectoryRecord R(B);
  // The fixed part and the name are complete, and 3 of the 7 comment bytes arrive.
  TReadOnlyMemoryStream S(R.Bytes.data(), 46 + 6 + 3);
  TAbZipDirectoryFileHeader H;
  EXPECT_NO_THROW(H.LoadFromStream(S));
  EXPECT_EQ(H.FileName().Bytes(), "abcdef");
  // The comment keeps the length given in the record, and the bytes that did not arrive are zero.
  // The explicit 7 is needed because a plain literal would end at the first zero.
  EXPECT_EQ(H.FileComment().Bytes(), std::string("com\0\0\0\0", 7));
}

TEST(ZipLocalFileHeader, ReadsTheHeaderAndStopsAtTheData) {
  TZipBuilder B;
  auto &E = B.Add("x.bin", "DATA");
  E.LocalExtra = TZipBuilder::SubField(0x0001, TZipBuilder::LE64(4) + TZipBuilder::LE64(4));
  // Bit 0 marks the entry as encrypted, bit 3 announces a data descriptor.
  E.Flags = 0x0009;
  E.Method = 8;
  std::string Zip = B.Build();
  TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
  TAbZipLocalFileHeader H;
  H.LoadFromStream(S);
  EXPECT_TRUE(H.IsValid());
  EXPECT_EQ(H.FileName().Bytes(), "x.bin");
  EXPECT_TRUE(H.ExtraField().Has(0x0001));
  EXPECT_TRUE(H.IsEncrypted());
  EXPECT_TRUE(H.HasDataDescriptor());
  char Data[4];
  // The data starts right after the header: 30 fixed bytes, 5 of name and 4 + 16 of extra block
  // put it at byte 55.
  S.ReadBuffer(Data, 4);
  EXPECT_EQ(std::string(Data, 4), "DATA");
}

TEST(ZipLocalFileHeader, DirectoryRecordIsNoLocalHeader) {
  TZipBuilder B;
  B.Add("a");
  DirectoryRecord R(B);
  TAbZipLocalFileHeader H;
  // A directory record starts with 50 4B 01 02, a local header with 50 4B 03 04, and neither
  // reader accepts the other's record.
  EXPECT_THROW(H.LoadFromStream(R.Stream), EAbZipInvalid);
}

TEST(ZipDirectoryFileFooter, ReadsTheRecordWithItsComment) {
  TZipBuilder B;
  B.Add("a", "1");
  B.Comment = "archive comment";
  std::string Zip = B.Build();
  TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()));
  // The footer object does not search for its record; the caller has to place the stream at it.
  S.SetPosition(static_cast<int64_t>(B.FooterOffset));
  TAbZipDirectoryFileFooter F;
  F.LoadFromStream(S);
  EXPECT_EQ(F.DiskNumber(), 0u);
  EXPECT_EQ(F.TotalEntries(), 1u);
  EXPECT_EQ(F.EntriesOnDisk(), 1u);
  EXPECT_EQ(F.DirectoryOffset(), B.DirectoryOffset);
  EXPECT_EQ(F.ZipfileComment().Bytes(), "archive comment");
  EXPECT_FALSE(F.IsZip64());
}

// With no entries the footer is the whole archive and starts at byte 0, 22 fixed bytes and 10 of
// comment. Here a short record is an error in both parts, whereas a directory header tolerates a
// short fixed part and a short comment.
TEST(ZipDirectoryFileFooter, ShortCommentAndWrongSignatureFail) {
  TZipBuilder B;
  B.Comment = "0123456789";
  std::string Zip = B.Build();
  {
    // One byte less than the archive: the fixed part is complete and the last byte of the comment
    // is missing.
    TReadOnlyMemoryStream S(Zip.data(), static_cast<int64_t>(Zip.size()) - 1);
    TAbZipDirectoryFileFooter F;
    EXPECT_THROW(F.LoadFromStream(S), EReadError);
  }
  {
    std::string Bad = Zip;
    Bad[2] = 0x06; // 50 4B 06 06: a zip64 record's signature
    TReadOnlyMemoryStream S(Bad.data(), static_cast<int64_t>(Bad.size()));
    TAbZipDirectoryFileFooter F;
    EXPECT_THROW(F.LoadFromStream(S), EAbZipInvalid);
  }
  {
    // 21 of the 22 fixed bytes.
    TReadOnlyMemoryStream S(Zip.data(), 21);
    TAbZipDirectoryFileFooter F;
    EXPECT_THROW(F.LoadFromStream(S), EReadError);
  }
}

// The escape value is 0xFFFF for the 16-bit fields and 0xFFFFFFFF for the 32-bit ones. One such
// field is enough, and the value just below it is still a real one.
TEST(ZipDirectoryFileFooter, IsZip64WhenAnyFieldHoldsItsEscapeValue) {
  struct Case {
    const char *Why;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*Set)(TAbZipDirectoryFileFooter &);
    bool Expected;
  } Cases[] = {
      {"all real", [](TAbZipDirectoryFileFooter &) {}, false},
      {"0xFFFF entries", [](TAbZipDirectoryFileFooter &F) { F.SetTotalEntries(0xFFFF); }, true},
      {"0xFFFE entries", [](TAbZipDirectoryFileFooter &F) { F.SetTotalEntries(0xFFFE); }, false},
      {"entries on disk", [](TAbZipDirectoryFileFooter &F) { F.SetEntriesOnDisk(0xFFFF); }, true},
      {"disk number 0xFFFF, sizes real", [](TAbZipDirectoryFileFooter &F) { F.SetDiskNumber(0xFFFF); }, true},
      {"start disk", [](TAbZipDirectoryFileFooter &F) { F.SetStartDiskNumber(0xFFFF); }, true},
      {"directory size", [](TAbZipDirectoryFileFooter &F) { F.SetDirectorySize(0xFFFFFFFF); }, true},
      {"directory offset", [](TAbZipDirectoryFileFooter &F) { F.SetDirectoryOffset(0xFFFFFFFF); }, true},
      {"offset 0xFFFFFFFE", [](TAbZipDirectoryFileFooter &F) { F.SetDirectoryOffset(0xFFFFFFFE); }, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    TAbZipDirectoryFileFooter F;
    C.Set(F);
    EXPECT_EQ(F.IsZip64(), C.Expected);
  }
}

TEST(ZipDirectoryFileFooter, Zip64RecordReplacesOnlyEscapedFields) {
  // A zip64 end record with every field set to a recognisable value.
  std::string Record = TZipBuilder::LE32(0x06064B50) + TZipBuilder::LE64(44) + TZipBuilder::LE16(45) +
                       TZipBuilder::LE16(45) + TZipBuilder::LE32(7) + TZipBuilder::LE32(8) +
                       TZipBuilder::LE64(100000) + TZipBuilder::LE64(200000) + TZipBuilder::LE64(0x123456789) +
                       TZipBuilder::LE64(0x987654321);
  // The footer must hold its values before the zip64 record is loaded, because they decide which
  // fields are replaced.
  TAbZipDirectoryFileFooter F;
  F.SetDiskNumber(0xFFFF);
  // A real value, so the 8 in the record must not replace it.
  F.SetStartDiskNumber(2);
  F.SetEntriesOnDisk(0xFFFF);
  F.SetTotalEntries(0xFFFF);
  F.SetDirectorySize(0xFFFFFFFF);
  F.SetDirectoryOffset(4096); // real: left alone
  TReadOnlyMemoryStream S(Record.data(), static_cast<int64_t>(Record.size()));
  F.LoadZip64FromStream(S);
  EXPECT_EQ(F.DiskNumber(), 7u);
  EXPECT_EQ(F.StartDiskNumber(), 2u);
  EXPECT_EQ(F.EntriesOnDisk(), 100000u);
  EXPECT_EQ(F.TotalEntries(), 200000u);
  EXPECT_EQ(F.DirectorySize(), 0x123456789u);
  EXPECT_EQ(F.DirectoryOffset(), 4096u);

  std::string Bad = Record;
  Bad[3] = 0x07; // a locator's signature
  TReadOnlyMemoryStream S2(Bad.data(), static_cast<int64_t>(Bad.size()));
  // By now no field of F holds an escape value, yet a wrong signature and a short record still
  // throw: the whole record is checked even when nothing is taken from it.
  EXPECT_THROW(F.LoadZip64FromStream(S2), EAbZipInvalid);
  // The record is 56 bytes long, so one byte is missing.
  TReadOnlyMemoryStream S3(Record.data(), 55);
  EXPECT_THROW(F.LoadZip64FromStream(S3), EReadError);
}

// ---- TAbZipItem ----

std::unique_ptr<TAbZipItem> LoadItem(const TZipBuilder &B, TCodePages Pages = {1252, 437}) {
  // Each call builds the archive anew, so a test can change an entry and load it again. Only the
  // directory record is read, never the local header.
  DirectoryRecord R(B);
  auto Item = std::make_unique<TAbZipItem>();
  Item->LoadFromStream(R.Stream, Pages);
  return Item;
}

TEST(ZipItem, TakesSizesOffsetAndDiskFromTheRecord) {
  TZipBuilder B;
  auto &E = B.Add("Docs/Read Me.txt", "hello");
  E.DiskNumberStart16 = 2;
  E.RelativeOffset32 = 1234;
  E.DosDate = 0x5021;
  E.DosTime = 0x6000;
  auto Item = LoadItem(B);
  EXPECT_EQ(Item->FileName(), "Docs/Read Me.txt");
  // FileName keeps the slashes of the archive; only DiskFileName turns them into backslashes.
  EXPECT_EQ(Item->DiskFileName(), "Docs\\Read Me.txt");
  EXPECT_EQ(Item->RawFileName().Bytes(), "Docs/Read Me.txt");
  EXPECT_EQ(Item->UncompressedSize(), 5);
  EXPECT_EQ(Item->CompressedSize(), 5);
  EXPECT_EQ(Item->DiskNumberStart(), 2u);
  EXPECT_EQ(Item->RelativeOffset(), 1234);
  EXPECT_EQ(Item->LastModFileDate(), 0x5021);
  EXPECT_EQ(Item->LastModFileTime(), 0x6000);
  // The test sets no CRC, so this is the one the builder worked out from the content.
  EXPECT_EQ(Item->CRC32(), test::ReferenceCrc32("hello"));
  EXPECT_EQ(Item->Action(), aaNone);
  EXPECT_FALSE(Item->Tagged());
  EXPECT_FALSE(Item->IsDirectory());
}

// The sub-field has no fixed layout. It holds values only for the escaped fields, in the order
// uncompressed size, compressed size, offset, disk, so where a value lies depends on which fields
// before it are escaped.
TEST(ZipItem, Zip64SubFieldWidensOnlyEscapedFields) {
  struct Case {
    const char *Why;
    // 0xFFFFFFFF in one of these, or 0xFFFF in the disk number, sends the reader to the sub-field.
    // With all four escaped it takes 8 + 8 + 8 + 4 = 28 bytes; with only the offset escaped, 77 is
    // read from the first 8.
    uint32_t Uncompressed32, Compressed32, Offset32;
    uint16_t Disk16;
    std::string Data;
    int64_t Uncompressed, Compressed, Offset;
    uint32_t Disk;
  } Cases[] = {
      {"all four escaped", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF,
       TZipBuilder::LE64(0x100000000) + TZipBuilder::LE64(0x200000000) + TZipBuilder::LE64(0x300000000) +
           TZipBuilder::LE32(9),
       0x100000000, 0x200000000, 0x300000000, 9},
      {"only the compressed size: its value is the first 8 bytes", 10, 0xFFFFFFFF, 20, 0,
       TZipBuilder::LE64(0x500000000), 10, 0x500000000, 20, 0},
      {"only the offset", 10, 11, 0xFFFFFFFF, 1, TZipBuilder::LE64(77), 10, 11, 77, 1},
      {"nothing escaped: the sub-field is not read", 10, 11, 12, 1, TZipBuilder::LE64(99), 10, 11, 12, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    TZipBuilder B;
    auto &E = B.Add("big.bin");
    E.UncompressedSize32 = C.Uncompressed32;
    E.CompressedSize32 = C.Compressed32;
    E.RelativeOffset32 = C.Offset32;
    E.DiskNumberStart16 = C.Disk16;
    E.CentralExtra = TZipBuilder::SubField(0x0001, C.Data);
    auto Item = LoadItem(B);
    EXPECT_EQ(Item->UncompressedSize(), C.Uncompressed);
    EXPECT_EQ(Item->CompressedSize(), C.Compressed);
    EXPECT_EQ(Item->RelativeOffset(), C.Offset);
    EXPECT_EQ(Item->DiskNumberStart(), C.Disk);
  }
}

TEST(ZipItem, Zip64SubFieldTooShortIsTheStreamReadError) {
  TZipBuilder B;
  auto &E = B.Add("big.bin");
  E.UncompressedSize32 = 0xFFFFFFFF;
  E.CompressedSize32 = 0xFFFFFFFF;
  // The first 8 bytes serve the uncompressed size. The compressed size needs 8 more and finds only
  // 4.
  E.CentralExtra = TZipBuilder::SubField(0x0001, TZipBuilder::LE64(1) + "1234");
  EXPECT_THROW(LoadItem(B), EReadError);
}

// A name ending in a slash or backslash makes a directory even with attributes 0, but adds no
// attribute bit: "docs/" is a directory whose native attributes stay 0.
TEST(ZipItem, DerivedProperties) {
  struct Case {
    const char *Why;
    std::string Name;
    // 20 is host 0, version 20; 0x0314 is host 3 with the same version.
    uint16_t MadeBy;
    // For host 3 the mode is in the upper half: 0x81A4 is a file with 0644 and gives 0, 0x8124 has
    // 0444 and gives read-only. Host 0 is treated the same way once the value exceeds 0x1FFFF; up
    // to there only the low byte counts, so 0x1FFEF gives 0xEF.
    uint32_t External;
    bool IsDirectory;
    uint32_t Native;
  } Cases[] = {
      {"docs/ with attributes 0: no attribute bits from host 0", "docs/", 20, 0, true, 0},
      {"docs with attribute 0x10", "docs", 20, 0x10, true, 0x10},
      {"backslash ending", "docs\\", 20, 0, true, 0},
      {"DOS read-only archive file", "a.txt", 20, 0x21, false, 0x21},
      {"Unix 0644 file", "a.txt", 0x0314, 0x81A40000, false, 0},
      {"Unix 0444 file: read-only", "a.txt", 0x0314, 0x81240000, false, faReadOnly},
      {"Unix directory 0755", "d/", 0x0314, 0x41ED0010, true, faDirectory},
      {"Unix symlink", "l", 0x0314, 0xA1FF0000, false, faSysFile},
      {"host 0 with a mode in the high half", "a", 20, 0x81240000, false, faReadOnly},
      {"host 0 up to 0x1FFFF: the low byte", "a", 20, 0x1FFEF, false, 0xEF},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Why);
    TZipBuilder B;
    auto &E = B.Add(C.Name);
    E.VersionMadeBy = C.MadeBy;
    E.ExternalAttributes = C.External;
    auto Item = LoadItem(B);
    EXPECT_EQ(Item->IsDirectory(), C.IsDirectory);
    EXPECT_EQ(Item->NativeFileAttributes(), C.Native);
    // The stored value stays as it was; the translation affects only the native attributes.
    EXPECT_EQ(Item->ExternalFileAttributes(), C.External);
  }
}

TEST(ZipFileHeader, MethodOptionsAndRatio) {
  struct Case {
    // The same two flag bits mean different things by method. For 8 they choose the deflate
    // option; for 6, 0x2 chooses the 8K dictionary and 0x4 the third tree. With the other methods
    // tried here they mean nothing.
    uint16_t Method, Flags;
    TAbZipDeflationOption Deflation;
    TAbZipDictionarySize Dictionary;
    uint8_t Trees;
    // Bit 3 alone is not enough: it is set in the rows for methods 0 and 9 too, and the answer
    // there is false.
    bool DataDescriptor;
  } Cases[] = {
      {8, 0x0, doNormal, dsInvalid, 0, false},   {8, 0x2, doMaximum, dsInvalid, 0, false},
      {8, 0x4, doFast, dsInvalid, 0, false},     {8, 0x6, doSuperFast, dsInvalid, 0, false},
      {8, 0x8, doNormal, dsInvalid, 0, true},    {6, 0x0, doInvalid, ds4K, 2, false},
      {6, 0x2, doInvalid, ds8K, 2, false},       {6, 0x4, doInvalid, ds4K, 3, false},
      {6, 0x6, doInvalid, ds8K, 3, false},       {0, 0xE, doInvalid, dsInvalid, 0, false},
      {9, 0x8, doInvalid, dsInvalid, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "method " << C.Method << " flags " << C.Flags);
    TAbZipDirectoryFileHeader H;
    H.SetCompressionMethod(C.Method);
    H.SetGeneralPurposeBitFlag(C.Flags);
    EXPECT_EQ(H.DeflationOption(), C.Deflation);
    EXPECT_EQ(H.DictionarySize(), C.Dictionary);
    EXPECT_EQ(H.ShannonFanoTreeCount(), C.Trees);
    EXPECT_EQ(H.HasDataDescriptor(), C.DataDescriptor);
  }
  TAbZipDirectoryFileHeader H;
  // The uncompressed size is still 0 here, and the result is 0 rather than a division by zero.
  EXPECT_EQ(H.CompressionRatio(), 0.0);
  H.SetUncompressedSize(200);
  H.SetCompressedSize(50);
  // The ratio is the space saved in percent: 100 - 100 * 50 / 200 = 75.
  EXPECT_DOUBLE_EQ(H.CompressionRatio(), 75.0);
  H.SetGeneralPurposeBitFlag(1); // encrypted: 12 header bytes do not count
  // 62 - 12 = 50, so the ratio is the same as before.
  H.SetCompressedSize(62);
  EXPECT_DOUBLE_EQ(H.CompressionRatio(), 75.0);
  H.SetIsUTF8(true);
  // Setting or clearing the UTF-8 bit must leave the encryption bit alone.
  EXPECT_EQ(H.GeneralPurposeBitFlag(), 0x0801);
  H.SetIsUTF8(false);
  EXPECT_EQ(H.GeneralPurposeBitFlag(), 0x0001);
}

TEST(ZipItem, NameDecodingUsesTheRecordsFlagHostAndExtraBlock) {
  TZipBuilder B;
  auto &E = B.Add("\x84rger.txt");
  E.VersionMadeBy = 0x0314;
  // An unrelated sub-field stands first, so the wide name has to be found by its id and not by its
  // place.
  E.CentralExtra = TZipBuilder::SubField(0x5455, "\x01\x00\x00\x00\x00") +
                   TZipBuilder::SubField(0x554E, TZipBuilder::WideNameData(u"wide.txt"));
  EXPECT_EQ(LoadItem(B)->FileName(), "wide.txt");
  // The CRC is taken over E.Name, the raw bytes of the record, and therefore matches.
  E.CentralExtra = TZipBuilder::SubField(0x7075, TZipBuilder::UnicodePathData(E.Name, "unicode.txt"));
  EXPECT_EQ(LoadItem(B)->FileName(), "unicode.txt");
  E.CentralExtra.clear();
  // Without sub-fields the host is 3 and 84 is no ANSI letter, so 437 is used and gives a-umlaut.
  EXPECT_EQ(LoadItem(B)->FileName(), "\xC3\xA4rger.txt");
  // With 1252 as both code pages, 84 becomes the low quotation mark U+201E.
  EXPECT_EQ(LoadItem(B, TCodePages{1252, 1252})->FileName(), "\xE2\x80\x9Erger.txt");
}

TEST(ZipRecords, SavedRecordsReadBack) {
  TAbZipItem Item;
  Item.SetFileName("dir/\xC3\xA9.txt");
  // One more than 32 bits can hold, so the record gets the escape value for this field, while the
  // other size and the offset keep their real values.
  Item.SetCompressedSize(0x100000000);
  Item.SetUncompressedSize(12);
  Item.SetCRC32(0x01020304);
  Item.SetLastModFileDate(0x5021);
  Item.SetRelativeOffset(99);
  TMemoryStream S;
  Item.SaveCDHToStream(S);
  S.SetPosition(0);
  TAbZipDirectoryFileHeader H;
  H.LoadFromStream(S);
  EXPECT_EQ(H.FileName().Bytes(), "dir/\xC3\xA9.txt");
  EXPECT_TRUE(H.IsUTF8());
  // The header object alone shows the escape value; widening from the sub-field is done by
  // TAbZipItem.
  EXPECT_EQ(H.CompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(H.UncompressedSize(), 12u);
  EXPECT_EQ(H.RelativeOffset(), 99u);

  TAbZipDirectoryFileFooter F;
  // More than 0xFFFF entries do not fit the footer, so saving puts a zip64 record and a locator in
  // front of it.
  F.SetTotalEntries(70000);
  F.SetEntriesOnDisk(70000);
  F.SetDirectoryOffset(1000);
  F.SetZipfileComment(TAbRawString("c"));
  TMemoryStream FS;
  F.SaveToStream(FS, 5000);
  // zip64 record (56) + locator (20) + footer (22 + 1)
  ASSERT_EQ(FS.Size(), 56 + 20 + 23);
  // 56 + 20: the footer starts behind the record and the locator.
  FS.SetPosition(76);
  TAbZipDirectoryFileFooter G;
  G.LoadFromStream(FS);
  EXPECT_EQ(G.TotalEntries(), 0xFFFFu);
  FS.SetPosition(0);
  // The footer had to be loaded first. It left 0xFFFF in the entry counts, and only such fields
  // take their value from this record.
  G.LoadZip64FromStream(FS);
  EXPECT_EQ(G.TotalEntries(), 70000u);
  EXPECT_EQ(G.DirectoryOffset(), 1000u);
}

} // namespace
} // namespace ovk
