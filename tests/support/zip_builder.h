// TZipBuilder: lays out ZIP archives byte by byte for tests, including what
// no tool writes (0x7075 and 0x554E names, raw code-page names with a chosen
// host system, comments holding false footers, broken fields).
//
// Entries are written as local header + data, then the central directory,
// then (when asked for, or when the entry count needs it) the zip64 end
// record and its locator, then the classic end record and the comment. Every
// field can be overridden; the defaults describe a valid stored archive.
//
//   TZipBuilder B;
//   B.Add("a.txt", "hello");                           // stored, CRC computed
//   B.Add("b/").ExternalAttributes = 0x10;             // a folder
//   auto &E = B.Add(std::string("\x80", 1), "x");      // raw CP437 name
//   E.VersionMadeBy = 0x0314;                          // host 3 (Unix)
//   E.CentralExtra += TZipBuilder::SubField(0x7075, ...);
//   B.Comment = "hi";
//   std::string Zip = B.Build();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovk::test {

struct TZipBuilderEntry {
  std::string Name;              // raw name bytes, as stored
  std::string Data;              // the bytes stored after the local header
  uint16_t Method = 0;           // 0 stored; Data is then the content
  uint16_t Flags = 0;            // general-purpose bits
  uint16_t VersionMadeBy = 20;   // low byte 2.0; high byte host 0 (MS-DOS)
  uint16_t VersionNeeded = 20;
  uint16_t DosTime = 0x6000;     // 12:00:00
  uint16_t DosDate = 0x5021;     // 2020-01-01
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  std::string LocalExtra;        // extra block of the local header
  std::string CentralExtra;      // extra block of the directory record
  std::string Comment;           // the record's comment
  // Overrides; by default CRC-32 and sizes describe Data as the content.
  std::optional<uint32_t> Crc;
  std::optional<uint32_t> CompressedSize32;   // the 32-bit directory fields
  std::optional<uint32_t> UncompressedSize32;
  std::optional<uint16_t> DiskNumberStart16;
  std::optional<uint32_t> RelativeOffset32;
  // Escape sizes and offset with 0xFFFFFFFF and carry them in a zip64 (0x0001)
  // sub-field of the directory record.
  bool Zip64Extra = false;
};

class TZipBuilder {
public:
  // A stored entry whose content is aData.
  TZipBuilderEntry &Add(const std::string &aName, const std::string &aData = {});
  // Bytes in front of the archive (an executable stub); the offsets count
  // from the start of the file, as `zip -A` leaves them.
  std::string Prefix;
  // The archive comment.
  std::string Comment;
  // Bytes after the end record.
  std::string Suffix;
  // Write zip64 end record and locator even when the counts fit 16 bits.
  bool ForceZip64 = false;
  // Overrides of the classic end record.
  std::optional<uint16_t> FooterDiskNumber;
  std::optional<uint16_t> FooterStartDisk;
  std::optional<uint16_t> FooterEntriesOnDisk;
  std::optional<uint16_t> FooterTotalEntries;
  std::optional<uint32_t> FooterDirectorySize;
  std::optional<uint32_t> FooterDirectoryOffset;
  std::optional<uint16_t> FooterCommentLength;
  // Overrides of the zip64 records.
  std::optional<uint64_t> Zip64TotalEntries;
  std::optional<uint64_t> Zip64DirectoryOffset;
  std::optional<uint32_t> LocatorTotalDisks;
  // Bytes between the zip64 end record and its locator, and between the
  // locator and the classic end record (where no locator is expected).
  std::string BetweenZip64AndLocator;
  std::string BetweenLocatorAndFooter;
  // Leave the zip64 locator out (a footer that promises zip64 without one).
  bool OmitZip64Locator = false;

  std::vector<TZipBuilderEntry> Entries;

  // The whole archive.
  std::string Build() const;
  // Where the last Build put things.
  mutable uint64_t DirectoryOffset = 0;
  mutable uint64_t FooterOffset = 0;
  mutable std::vector<uint64_t> LocalHeaderOffsets;

  // Little-endian pieces.
  static std::string LE16(uint16_t V);
  static std::string LE32(uint32_t V);
  static std::string LE64(uint64_t V);
  // One extra-block sub-field: ID, data size, data.
  static std::string SubField(uint16_t aID, const std::string &aData);
  // Data of an Info-ZIP Unicode path sub-field (0x7075) for aRawName.
  static std::string UnicodePathData(const std::string &aRawName, const std::string &aUtf8, uint8_t aVersion = 1);
  // Data of a wide-name sub-field (0x554E) for UTF-16 code units.
  static std::string WideNameData(const std::u16string &aName);

private:
  // The fields both headers of an entry have, in their order: version
  // needed, flags, method, DOS time and date, CRC-32, the two sizes.
  static std::string SharedFields(const TZipBuilderEntry &E, uint32_t aCrc, uint32_t aCompressed,
                                  uint32_t aUncompressed);
  // The records Build lays out, in their order.
  static std::string LocalHeader(const TZipBuilderEntry &E);
  static std::string DirectoryRecord(const TZipBuilderEntry &E, uint64_t aLocalHeaderOffset);
  // The zip64 end record at aRecordOffset, its locator and what the tests
  // put around them.
  std::string Zip64End(uint64_t aRecordOffset, uint64_t aDirectorySize) const;
  // The classic end record, the archive comment and what follows it.
  std::string EndRecord(bool aZip64, uint64_t aDirectorySize) const;
};

// The standard CRC-32 of ZIP, computed independently of the engine (bitwise).
uint32_t ReferenceCrc32(const std::string &aBytes);

} // namespace ovk::test
