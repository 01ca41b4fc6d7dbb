#include "tests/support/zip_builder.h"

namespace ovk::test {

uint32_t ReferenceCrc32(const std::string &aBytes) {
  uint32_t Crc = 0xFFFFFFFFu;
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

std::string TZipBuilder::SubField(uint16_t aID, const std::string &aData) {
  return LE16(aID) + LE16(static_cast<uint16_t>(aData.size())) + aData;
}

std::string TZipBuilder::UnicodePathData(const std::string &aRawName, const std::string &aUtf8, uint8_t aVersion) {
  return std::string(1, static_cast<char>(aVersion)) + LE32(ReferenceCrc32(aRawName)) + aUtf8;
}

std::string TZipBuilder::WideNameData(const std::u16string &aName) {
  std::string D = LE32(0x5843554Eu) + LE32(static_cast<uint32_t>(aName.size()));
  for (char16_t U : aName) D += LE16(static_cast<uint16_t>(U));
  return D;
}

TZipBuilderEntry &TZipBuilder::Add(const std::string &aName, const std::string &aData) {
  TZipBuilderEntry E;
  E.Name = aName;
  E.Data = aData;
  Entries.push_back(std::move(E));
  return Entries.back();
}

std::string TZipBuilder::Build() const {
  std::string Out = Prefix;
  LocalHeaderOffsets.clear();
  for (const TZipBuilderEntry &E : Entries) {
    LocalHeaderOffsets.push_back(Out.size());
    const uint32_t Crc = E.Crc.value_or(ReferenceCrc32(E.Data));
    const uint32_t Size = static_cast<uint32_t>(E.Data.size());
    Out += LE32(0x04034B50u);                       // signature
    Out += LE16(E.VersionNeeded);                   // version needed
    Out += LE16(E.Flags);                           // flags
    Out += LE16(E.Method);                          // method
    Out += LE16(E.DosTime);                         // DOS time
    Out += LE16(E.DosDate);                         // DOS date
    Out += LE32(Crc);                               // CRC-32
    Out += LE32(E.CompressedSize32.value_or(Size)); // compressed size
    Out += LE32(E.UncompressedSize32.value_or(Size)); // uncompressed size
    Out += LE16(static_cast<uint16_t>(E.Name.size()));
    Out += LE16(static_cast<uint16_t>(E.LocalExtra.size()));
    Out += E.Name + E.LocalExtra + E.Data;
  }

  DirectoryOffset = Out.size();
  for (size_t i = 0; i < Entries.size(); ++i) {
    const TZipBuilderEntry &E = Entries[i];
    const uint32_t Crc = E.Crc.value_or(ReferenceCrc32(E.Data));
    const uint64_t Size = E.Data.size();
    std::string Extra = E.CentralExtra;
    uint32_t Compressed = E.CompressedSize32.value_or(static_cast<uint32_t>(Size));
    uint32_t Uncompressed = E.UncompressedSize32.value_or(static_cast<uint32_t>(Size));
    uint32_t Offset = E.RelativeOffset32.value_or(static_cast<uint32_t>(LocalHeaderOffsets[i]));
    if (E.Zip64Extra) {
      Extra = SubField(0x0001, LE64(Size) + LE64(Size) + LE64(LocalHeaderOffsets[i])) + Extra;
      Compressed = Uncompressed = Offset = 0xFFFFFFFFu;
    }
    Out += LE32(0x02014B50u);                      // signature
    Out += LE16(E.VersionMadeBy);                  // version made by
    Out += LE16(E.VersionNeeded);                  // version needed
    Out += LE16(E.Flags);                          // flags
    Out += LE16(E.Method);                         // method
    Out += LE16(E.DosTime);                        // DOS time
    Out += LE16(E.DosDate);                        // DOS date
    Out += LE32(Crc);                              // CRC-32
    Out += LE32(Compressed);                       // compressed size
    Out += LE32(Uncompressed);                     // uncompressed size
    Out += LE16(static_cast<uint16_t>(E.Name.size()));
    Out += LE16(static_cast<uint16_t>(Extra.size()));
    Out += LE16(static_cast<uint16_t>(E.Comment.size()));
    Out += LE16(E.DiskNumberStart16.value_or(0));  // disk number start
    Out += LE16(E.InternalAttributes);             // internal attributes
    Out += LE32(E.ExternalAttributes);             // external attributes
    Out += LE32(Offset);                           // local header offset
    Out += E.Name + Extra + E.Comment;
  }
  const uint64_t DirectorySize = Out.size() - DirectoryOffset;
  const uint64_t Count = Entries.size();
  const bool Zip64 = ForceZip64 || Count >= 0xFFFF;

  if (Zip64) {
    const uint64_t Zip64RecordOffset = Out.size();
    Out += LE32(0x06064B50u);                            // zip64 end record signature
    Out += LE64(44);                                     // size of the rest
    Out += LE16(45) + LE16(45);                          // versions
    Out += LE32(0) + LE32(0);                            // this disk, directory's disk
    Out += LE64(Zip64TotalEntries.value_or(Count));      // entries on this disk
    Out += LE64(Zip64TotalEntries.value_or(Count));      // entries in all
    Out += LE64(DirectorySize);                          // directory size
    Out += LE64(Zip64DirectoryOffset.value_or(DirectoryOffset)); // directory offset
    Out += BetweenZip64AndLocator;
    if (!OmitZip64Locator) {
      Out += LE32(0x07064B50u);                          // locator signature
      Out += LE32(0);                                    // disk of the zip64 record
      Out += LE64(Zip64RecordOffset);                    // its offset
      Out += LE32(LocatorTotalDisks.value_or(1));        // total disks
    }
    Out += BetweenLocatorAndFooter;
  }

  FooterOffset = Out.size();
  const uint16_t Count16 = Zip64 ? 0xFFFF : static_cast<uint16_t>(Count);
  Out += LE32(0x06054B50u);                                       // signature
  Out += LE16(FooterDiskNumber.value_or(0));                      // this disk
  Out += LE16(FooterStartDisk.value_or(0));                       // directory's disk
  Out += LE16(FooterEntriesOnDisk.value_or(Count16));             // entries on disk
  Out += LE16(FooterTotalEntries.value_or(Count16));              // entries in all
  Out += LE32(FooterDirectorySize.value_or(Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(DirectorySize)));
  Out += LE32(FooterDirectoryOffset.value_or(Zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(DirectoryOffset)));
  Out += LE16(FooterCommentLength.value_or(static_cast<uint16_t>(Comment.size())));
  Out += Comment + Suffix;
  return Out;
}

} // namespace ovk::test
