/*
 * Turns a list of entries into the bytes of a ZIP archive by appending little-endian fields to one
 * string. Build makes a single pass: local headers with their data, directory records, the zip64
 * part when called for, then the end record. It notes positions in mutable members as it goes, and
 * the later records read DirectoryOffset back, so the order of the steps matters. An override
 * replaces just the number written, not the bytes it describes, which lets tests build
 * contradictory archives.
 */
#include "tests/support/zip_builder.h"

namespace ovk::test {

// Reflected CRC, low bit first, starting from all ones and inverted at the end, so empty input
// gives 0.
uint32_t ReferenceCrc32(const std::string &aBytes) {
  uint32_t Crc = 0xFFFFFFFFu;
  // Unsigned, since a negative char from 0x80 up would sign-extend and disturb the upper 24 bits
  // of Crc.
  for (unsigned char b : aBytes) {
    Crc ^= b;
    for (int k = 0; k < 8; ++k) Crc = (Crc & 1) ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
  }
  return ~Crc;
}

std::string TZipBuilder::LE16(uint16_t V) {
  return std::string{static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)};
}

std::string TZipBuilder::LE32(uint32_t V) { return LE16(static_cast<uint16_t>(V)) + LE16(static_cast<uint16_t>(V >> 16)); }

std::string TZipBuilder::LE64(uint64_t V) { return LE32(static_cast<uint32_t>(V)) + LE32(static_cast<uint32_t>(V >> 32)); }

// The size field holds 16 bits, so it matches the data up to 65535 bytes.
std::string TZipBuilder::SubField(uint16_t aID, const std::string &aData) {
  return LE16(aID) + LE16(static_cast<uint16_t>(aData.size())) + aData;
}

// The checksum covers the raw name, which lets a reader tell whether the field still belongs to
// the name in the header.
std::string TZipBuilder::UnicodePathData(const std::string &aRawName, const std::string &aUtf8, uint8_t aVersion) {
  return std::string(1, static_cast<char>(aVersion)) + LE32(ReferenceCrc32(aRawName)) + aUtf8;
}

// The length counts UTF-16 code units, so a surrogate pair counts as two.
std::string TZipBuilder::WideNameData(const std::u16string &aName) {
  std::string D = LE32(0x5843554Eu) + LE32(static_cast<uint32_t>(aName.size()));
  for (char16_t U : aName) D += LE16(static_cast<uint16_t>(U));
  return D;
}

// The reference points into the vector: finish with it before the next Add, which may move the
// entries.
TZipBuilderEntry &TZipBuilder::Add(const std::string &aName, const std::string &aData) {
  TZipBuilderEntry E;
  E.Name = aName;
  E.Data = aData;
  Entries.push_back(std::move(E));
  return Entries.back();
}

// For one entry a.txt holding hello and nothing else set, the local header and data take 30 + 5 +
// 5 = 40 bytes and the directory record 46 + 5 = 51, so DirectoryOffset is 40, FooterOffset 91 and
// the archive 113 bytes long.
std::string TZipBuilder::Build() const {
  std::string Out = Prefix;
  LocalHeaderOffsets.clear();
  for (const TZipBuilderEntry &E : Entries) {
    LocalHeaderOffsets.push_back(Out.size());
    Out += LocalHeader(E);
  }
  DirectoryOffset = Out.size();
  for (size_t i = 0; i < Entries.size(); ++i) Out += DirectoryRecord(Entries[i], LocalHeaderOffsets[i]);
  const uint64_t DirectorySize = Out.size() - DirectoryOffset;
  // A 16-bit count of 0xFFFF is itself the escape value, so 65535 entries already need zip64.
  // Sizes and offsets do not switch it on.
  const bool Zip64 = ForceZip64 || Entries.size() >= 0xFFFF;
  if (Zip64) Out += Zip64End(Out.size(), DirectorySize);
  FooterOffset = Out.size();
  Out += EndRecord(Zip64, DirectorySize);
  return Out;
}

std::string TZipBuilder::SharedFields(const TZipBuilderEntry &E, uint32_t aCrc, uint32_t aCompressed,
                                      uint32_t aUncompressed) {
  return LE16(E.VersionNeeded) + LE16(E.Flags) + LE16(E.Method) + LE16(E.DosTime) + LE16(E.DosDate) + LE32(aCrc) +
         LE32(aCompressed) + LE32(aUncompressed);
}

// The 32-bit size overrides apply here too, while Zip64Extra changes only the directory record.
std::string TZipBuilder::LocalHeader(const TZipBuilderEntry &E) {
  const uint32_t Crc = E.Crc.value_or(ReferenceCrc32(E.Data));
  const uint32_t Size = static_cast<uint32_t>(E.Data.size());
  std::string Out;
  Out += LE32(0x04034B50u); // signature
  Out += SharedFields(E, Crc, E.CompressedSize32.value_or(Size), E.UncompressedSize32.value_or(Size));
  Out += LE16(static_cast<uint16_t>(E.Name.size()));
  Out += LE16(static_cast<uint16_t>(E.LocalExtra.size()));
  Out += E.Name + E.LocalExtra + E.Data;
  return Out;
}

std::string TZipBuilder::DirectoryRecord(const TZipBuilderEntry &E, uint64_t aLocalHeaderOffset) {
  const uint32_t Crc = E.Crc.value_or(ReferenceCrc32(E.Data));
  const uint64_t Size = E.Data.size();
  std::string Extra = E.CentralExtra;
  uint32_t Compressed = E.CompressedSize32.value_or(static_cast<uint32_t>(Size));
  uint32_t Uncompressed = E.UncompressedSize32.value_or(static_cast<uint32_t>(Size));
  uint32_t Offset = E.RelativeOffset32.value_or(static_cast<uint32_t>(aLocalHeaderOffset));
  // Wins over the 32-bit overrides. The real values go in front of CentralExtra, in the fixed
  // order uncompressed size, compressed size, offset.
  if (E.Zip64Extra) {
    Extra = SubField(0x0001, LE64(Size) + LE64(Size) + LE64(aLocalHeaderOffset)) + Extra;
    Compressed = Uncompressed = Offset = 0xFFFFFFFFu;
  }
  std::string Out;
  Out += LE32(0x02014B50u);                      // signature
  Out += LE16(E.VersionMadeBy);                  // version made by
  Out += SharedFields(E, Crc, Compressed, Uncompressed);
  Out += LE16(static_cast<uint16_t>(E.Name.size()));
  Out += LE16(static_cast<uint16_t>(Extra.size()));
  Out += LE16(static_cast<uint16_t>(E.Comment.size()));
  Out += LE16(E.DiskNumberStart16.value_or(0));  // disk number start
  Out += LE16(E.InternalAttributes);             // internal attributes
  Out += LE32(E.ExternalAttributes);             // external attributes
  Out += LE32(Offset);                           // local header offset
  Out += E.Name + Extra + E.Comment;
  return Out;
}

std::string TZipBuilder::Zip64End(uint64_t aRecordOffset, uint64_t aDirectorySize) const {
  const uint64_t Count = Entries.size();
  std::string Out;
  Out += LE32(0x06064B50u);                            // zip64 end record signature
  // The fixed record is 56 bytes; its first 12, signature and this field, are not counted.
  Out += LE64(44);                                     // size of the rest
  Out += LE16(45) + LE16(45);                          // versions
  Out += LE32(0) + LE32(0);                            // this disk, directory's disk
  Out += LE64(Zip64TotalEntries.value_or(Count));      // entries on this disk
  Out += LE64(Zip64TotalEntries.value_or(Count));      // entries in all
  Out += LE64(aDirectorySize);                         // directory size
  Out += LE64(Zip64DirectoryOffset.value_or(DirectoryOffset)); // directory offset
  Out += BetweenZip64AndLocator;
  if (!OmitZip64Locator) {
    Out += LE32(0x07064B50u);                          // locator signature
    Out += LE32(0);                                    // disk of the zip64 record
    Out += LE64(aRecordOffset);                        // its offset
    Out += LE32(LocatorTotalDisks.value_or(1));        // total disks
  }
  Out += BetweenLocatorAndFooter;
  return Out;
}

std::string TZipBuilder::EndRecord(bool aZip64, uint64_t aDirectorySize) const {
  const uint16_t Count16 = aZip64 ? 0xFFFF : static_cast<uint16_t>(Entries.size());
  std::string Out;
  Out += LE32(0x06054B50u);                                       // signature
  Out += LE16(FooterDiskNumber.value_or(0));                      // this disk
  Out += LE16(FooterStartDisk.value_or(0));                       // directory's disk
  Out += LE16(FooterEntriesOnDisk.value_or(Count16));             // entries on disk
  Out += LE16(FooterTotalEntries.value_or(Count16));              // entries in all
  Out += LE32(FooterDirectorySize.value_or(aZip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(aDirectorySize)));
  Out += LE32(FooterDirectoryOffset.value_or(aZip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(DirectoryOffset)));
  // An override changes the stated length alone: the comment is still written whole, and Suffix is
  // not counted.
  Out += LE16(FooterCommentLength.value_or(static_cast<uint16_t>(Comment.size())));
  Out += Comment + Suffix;
  return Out;
}

} // namespace ovk::test
