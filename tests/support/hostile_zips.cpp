/*
 * Assembles ZIP archives whose items overlap, and changes the declared sizes in finished archives.
 * A TRecord feeds both LocalHeader and DirectoryAndEnd, so the two kinds of header agree on CRC
 * and sizes. The bomb builders complete their records first, then write the body and put the
 * directory behind it. They compute the CRC and size from the content they are given without
 * decoding anything, so aDeflate must really decode to aContent.
 */
#include "tests/support/hostile_zips.h"

#include <stdexcept>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/zip_builder.h"

namespace ovk::test {

namespace {

using B = TZipBuilder;

constexpr uint16_t Deflated = 8;
constexpr uint16_t DosTime = 0x6000;
constexpr uint16_t DosDate = 0x5021;

struct TRecord {
  std::string Name;
  uint32_t Crc = 0;
  uint32_t Compressed = 0;
  uint32_t Uncompressed = 0;
  uint32_t Offset = 0;
};

// The fixed part is 30 bytes and no extra field follows the name; the offsets in QuotedOverlapBomb
// rely on that length.
std::string LocalHeader(const TRecord &R) {
  return B::LE32(0x04034B50u) + B::LE16(20) + B::LE16(0) + B::LE16(Deflated) + B::LE16(DosTime) +
         B::LE16(DosDate) + B::LE32(R.Crc) + B::LE32(R.Compressed) + B::LE32(R.Uncompressed) +
         B::LE16(static_cast<uint16_t>(R.Name.size())) + B::LE16(0) + R.Name;
}

// aDirectoryOffset must equal the number of bytes placed before this text. The record count is
// stored in 16 bits, which limits an archive to 65535 records.
std::string DirectoryAndEnd(const std::vector<TRecord> &aRecords, size_t aDirectoryOffset) {
  std::string D;
  for (const TRecord &R : aRecords)
    D += B::LE32(0x02014B50u) + B::LE16(20) + B::LE16(20) + B::LE16(0) + B::LE16(Deflated) + B::LE16(DosTime) +
         B::LE16(DosDate) + B::LE32(R.Crc) + B::LE32(R.Compressed) + B::LE32(R.Uncompressed) +
         B::LE16(static_cast<uint16_t>(R.Name.size())) + B::LE16(0) + B::LE16(0) + B::LE16(0) + B::LE16(0) +
         B::LE32(0) + B::LE32(R.Offset) + R.Name;
  const auto Count = static_cast<uint16_t>(aRecords.size());
  return D + B::LE32(0x06054B50u) + B::LE16(0) + B::LE16(0) + B::LE16(Count) + B::LE16(Count) +
         B::LE32(static_cast<uint32_t>(D.size())) + B::LE32(static_cast<uint32_t>(aDirectoryOffset)) + B::LE16(0);
}

uint32_t U32At(const std::string &s, size_t p) {
  if (p + 4 > s.size()) throw std::runtime_error("hostile_zips: field past the end");
  // Each char passes through uint8_t first, because a signed char of 0x80 or more would otherwise
  // spread ones over the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[p])) | static_cast<uint32_t>(static_cast<uint8_t>(s[p + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[p + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[p + 3])) << 24;
}
// Four bytes are read for a two-byte field, so two more must follow it in the string.
uint16_t U16At(const std::string &s, size_t p) { return static_cast<uint16_t>(U32At(s, p) & 0xFFFF); }
void PutU32(std::string &s, size_t p, uint32_t v) { s.replace(p, 4, B::LE32(v)); }

} // namespace

std::string DeflateRun(char aByte, size_t aCount) {
  TBitWriter W;
  W.BlockHeader(true, 1);
  size_t Left = aCount;
  // A match copies earlier output, so one literal has to come first. A count of 520 becomes one
  // literal, two matches of 258 and one of 3.
  if (Left > 0) {
    W.FixedLiteral(static_cast<uint8_t>(aByte));
    --Left;
  }
  for (; Left >= 258; Left -= 258) W.FixedLength(258).FixedDistance(1);
  // A remainder of 1 or 2 is below the shortest match length and goes out as literals.
  if (Left >= 3) W.FixedLength(static_cast<uint32_t>(Left)).FixedDistance(1);
  else
    for (; Left > 0; --Left) W.FixedLiteral(static_cast<uint8_t>(aByte));
  W.FixedEndOfBlock();
  return W.Bytes();
}

std::string SharedHeaderBomb(int aRecords, const std::string &aDeflate, const std::string &aContent) {
  TRecord R{"0", ReferenceCrc32(aContent), static_cast<uint32_t>(aDeflate.size()),
            static_cast<uint32_t>(aContent.size()), 0};
  const std::string Head = LocalHeader(R) + aDeflate;
  std::vector<TRecord> Records;
  for (int i = 0; i < aRecords; ++i) {
    // Only the name changes, so all records keep the offset 0, CRC and sizes of the single local
    // header.
    R.Name = std::to_string(i);
    Records.push_back(R);
  }
  return Head + DirectoryAndEnd(Records, Head.size());
}

std::string QuotedOverlapBomb(int aItems, const std::string &aDeflate, const std::string &aContent) {
  if (aItems < 1) throw std::logic_error("QuotedOverlapBomb: no items");
  // From the last item to the first: each one's data quote the header of the
  // one after it in a stored block, then run on into that item's data.
  std::vector<TRecord> Records(static_cast<size_t>(aItems));
  std::string Data = aDeflate;
  std::string Content = aContent;
  // Going backwards is necessary: a quoted header contains the next item's CRC and sizes, which
  // must be final before it is copied.
  for (int i = aItems - 1; i >= 0; --i) {
    TRecord &R = Records[static_cast<size_t>(i)];
    R.Name = "f" + std::to_string(i);
    if (i < aItems - 1) {
      const std::string Quoted = LocalHeader(Records[static_cast<size_t>(i) + 1]);
      const auto Len = static_cast<uint16_t>(Quoted.size());
      // The zero byte holds a non-final stored block's three header bits and its padding. Length,
      // complement and quoted bytes follow, so the next item's data start on a byte boundary
      // again.
      Data = std::string(1, '\0') + B::LE16(Len) + B::LE16(static_cast<uint16_t>(~Len)) + Quoted + Data;
      Content = Quoted + Content;
    }
    R.Crc = ReferenceCrc32(Content);
    R.Compressed = static_cast<uint32_t>(Data.size());
    R.Uncompressed = static_cast<uint32_t>(Content.size());
  }
  // In the file each local header follows the 5 bytes of the stored block
  // header that quotes it.
  size_t At = 0;
  for (TRecord &R : Records) {
    // Offsets can be filled in this late because local headers do not contain them. With
    // two-character names the headers lie 37 bytes apart: 0, 37, 74.
    R.Offset = static_cast<uint32_t>(At);
    At += 30 + R.Name.size() + 5;
  }
  // Only the first header is added here; the others are already inside Data as quoted bytes.
  const std::string Body = LocalHeader(Records[0]) + Data;
  return Body + DirectoryAndEnd(Records, Body.size());
}

void PatchUncompressedSize(std::string &aZip, const std::string &aName, uint32_t aSize) {
  const size_t End = aZip.rfind(std::string("PK\x05\x06", 4));
  if (End == std::string::npos) throw std::runtime_error("PatchUncompressedSize: no end record");
  const uint16_t Count = U16At(aZip, End + 10);
  size_t At = U32At(aZip, End + 16);
  for (uint16_t i = 0; i < Count; ++i) {
    if (U32At(aZip, At) != 0x02014B50u) throw std::runtime_error("PatchUncompressedSize: bad directory record");
    const uint16_t NameLen = U16At(aZip, At + 28);
    // A directory record is 46 fixed bytes followed by name, extra field and comment, and all
    // three lengths count towards the next record.
    const size_t Next = At + 46 + NameLen + U16At(aZip, At + 30) + U16At(aZip, At + 32);
    // The whole name has to match, not just a prefix. The first match ends the search, so a later
    // duplicate keeps its size.
    if (aZip.compare(At + 46, NameLen, aName) == 0) {
      PutU32(aZip, At + 24, aSize);
      const size_t Local = U32At(aZip, At + 42);
      if (U32At(aZip, Local + 22) != 0) PutU32(aZip, Local + 22, aSize);
      return;
    }
    At = Next;
  }
  throw std::runtime_error("PatchUncompressedSize: no item " + aName);
}

} // namespace ovk::test
