/*
 * Reads and writes ZIP archives held in strings, makes repeatable sample data, and opens an
 * archive from memory with its extraction helpers installed. The reader goes from the end record
 * to the central directory, then from each directory record to its local header and stored bytes.
 * The writer collects the directory beside the items and appends it after them. Both go through
 * the same two little-endian helpers.
 */
#include "tests/extract/zip_test_util.h"

#include <stdexcept>

#include "archive/zip/item_extraction.h"

namespace ovk::test {

namespace {
// Little-endian read, lowest byte first: bytes 50 4B with width 2 give 0x4B50. A field that runs
// past the end throws.
uint64_t Le(const std::string &s, size_t pos, int width) {
  if (pos + width > s.size()) throw std::runtime_error("test zip: field past the end");
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t{static_cast<uint8_t>(s[pos + i])} << (8 * i);
  return v;
}
// Keeps only the low width bytes and drops the rest silently: 65536 with width 2 is written as 00
// 00.
void Put(std::string &s, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
} // namespace

// Bit-by-bit CRC with the reflected polynomial, so it needs no table; empty input gives 0.
uint32_t TestCrc32(const std::string &aBytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : aBytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::vector<TTestZipEntry> ReadTestZip(const std::string &a) {
  if (a.size() < 22) throw std::runtime_error("test zip: too short");
  size_t eocd = std::string::npos;
  // Scans backwards because a comment of up to 65535 bytes may follow the 22-byte end record. The
  // decrement inside the test makes size - 22 the first position tried and 0 the last possible
  // one.
  for (size_t p = a.size() - 22 + 1; p-- > 0 && a.size() - p <= 22 + 65535;)
    if (Le(a, p, 4) == 0x06054B50u) {
      eocd = p;
      break;
    }
  if (eocd == std::string::npos) throw std::runtime_error("test zip: no end record");
  const uint64_t Count = Le(a, eocd + 10, 2);
  size_t p = Le(a, eocd + 16, 4);
  std::vector<TTestZipEntry> R;
  for (uint64_t i = 0; i < Count; ++i) {
    if (Le(a, p, 4) != 0x02014B50u) throw std::runtime_error("test zip: bad directory record");
    TTestZipEntry e;
    e.VersionNeeded = static_cast<uint16_t>(Le(a, p + 6, 2));
    e.Flags = static_cast<uint16_t>(Le(a, p + 8, 2));
    e.Method = static_cast<uint16_t>(Le(a, p + 10, 2));
    e.Time = static_cast<uint16_t>(Le(a, p + 12, 2));
    e.Date = static_cast<uint16_t>(Le(a, p + 14, 2));
    e.Crc = static_cast<uint32_t>(Le(a, p + 16, 4));
    e.CompressedSize = Le(a, p + 20, 4);
    e.UncompressedSize = Le(a, p + 24, 4);
    const size_t n = Le(a, p + 28, 2), m = Le(a, p + 30, 2), k = Le(a, p + 32, 2);
    e.LocalHeaderOffset = Le(a, p + 42, 4);
    e.Name = a.substr(p + 46, n);
    // zip64 sub-field: the escaped values in order.
    for (size_t x = p + 46 + n; x + 4 <= p + 46 + n + m;) {
      const uint64_t Id = Le(a, x, 2), Len = Le(a, x + 2, 2);
      if (Id == 1) {
        size_t q = x + 4;
        // Only values whose 32-bit field is all ones are present, so q advances just for those. If
        // the offset alone is escaped, it sits directly at x + 4.
        if (e.UncompressedSize == 0xFFFFFFFFu) e.UncompressedSize = Le(a, q, 8), q += 8;
        if (e.CompressedSize == 0xFFFFFFFFu) e.CompressedSize = Le(a, q, 8), q += 8;
        if (e.LocalHeaderOffset == 0xFFFFFFFFu) e.LocalHeaderOffset = Le(a, q, 8);
      }
      x += 4 + Len;
    }
    p += 46 + n + m + k;
    const size_t l = e.LocalHeaderOffset;
    if (Le(a, l, 4) != 0x04034B50u) throw std::runtime_error("test zip: bad local header");
    e.LocalFlags = static_cast<uint16_t>(Le(a, l + 6, 2));
    e.LocalTime = static_cast<uint16_t>(Le(a, l + 10, 2));
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // With an 8-byte name and no extra field, data starts at l + 38.
    const size_t d = l + 30 + Le(a, l + 26, 2) + Le(a, l + 28, 2);
    if (d + e.CompressedSize > a.size()) throw std::runtime_error("test zip: data past the end");
    e.Data = a.substr(d, e.CompressedSize);
    R.push_back(std::move(e));
  }
  return R;
}

std::string BuildTestZip(const std::vector<TTestZipItem> &aItems) {
  std::string Out, Dir;
  for (const auto &it : aItems) {
    const size_t Offset = Out.size();
    const std::string &LName = it.LocalName.empty() ? it.Name : it.LocalName;
    Put(Out, 0x04034B50u, 4);
    Put(Out, it.VersionNeeded, 2);
    // Bit 3 announces the descriptor that follows the data; the directory record must carry the
    // same flag.
    Put(Out, it.Flags | (it.DataDescriptor ? 8 : 0), 2);
    Put(Out, it.Method, 2);
    Put(Out, it.Time, 2);
    Put(Out, it.Date, 2);
    Put(Out, it.DataDescriptor ? 0 : it.Crc, 4);
    Put(Out, it.DataDescriptor ? 0 : it.Data.size(), 4);
    Put(Out, it.DataDescriptor ? 0 : it.UncompressedSize, 4);
    Put(Out, LName.size(), 2);
    Put(Out, 0, 2);
    Out += LName;
    Out += it.Data;
    if (it.DataDescriptor) {
      Put(Out, 0x08074B50u, 4);
      Put(Out, it.Crc, 4);
      Put(Out, it.Data.size(), 4);
      Put(Out, it.UncompressedSize, 4);
    }
    Put(Dir, 0x02014B50u, 4);
    Put(Dir, it.VersionMadeBy, 2);
    Put(Dir, it.VersionNeeded, 2);
    Put(Dir, it.Flags | (it.DataDescriptor ? 8 : 0), 2);
    Put(Dir, it.Method, 2);
    Put(Dir, it.Time, 2);
    Put(Dir, it.Date, 2);
    Put(Dir, it.Crc, 4);
    // Always the real stored length, whereas CRC and uncompressed size are written as given, so a
    // test can declare wrong ones.
    Put(Dir, it.Data.size(), 4);
    Put(Dir, it.UncompressedSize, 4);
    Put(Dir, it.Name.size(), 2);
    Put(Dir, 0, 2);
    Put(Dir, 0, 2);
    Put(Dir, 0, 2);
    Put(Dir, 0, 2);
    Put(Dir, it.ExternalAttributes, 4);
    Put(Dir, Offset, 4);
    Dir += it.Name;
  }
  // Must be taken before Dir is appended, since the end record points to the directory's start.
  const size_t DirOffset = Out.size();
  Out += Dir;
  Put(Out, 0x06054B50u, 4);
  Put(Out, 0, 2);
  Put(Out, 0, 2);
  Put(Out, aItems.size(), 2);
  Put(Out, aItems.size(), 2);
  Put(Out, Dir.size(), 4);
  Put(Out, DirOffset, 4);
  Put(Out, 0, 2);
  return Out;
}

std::string SampleContent(size_t aSize) {
  std::string s;
  uint32_t x = 12345;
  const char *Words[] = {"archive ", "item ", "the ", "extraction ", "of ", "a ", "disc ", "launcher\n", "and "};
  while (s.size() < aSize) {
    // A fixed seed makes shorter results prefixes of longer ones. The first step gives x >> 16 =
    // 54236; modulo 50 that is 36, so no noise, and modulo 9 it is 2, "the ".
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 50 == 0)
      for (int i = 0; i < 40; ++i) s += static_cast<char>((x = x * 69069u + 1) >> 24);
    else
      s += Words[(x >> 16) % 9];
  }
  s.resize(aSize);
  return s;
}

TOpenArchive::TOpenArchive(std::string aBytes) : Bytes(std::move(aBytes)) {
  // Uses the member's buffer, as the parameter has been moved from. Archive is declared after
  // Stream and so is destroyed before it.
  Stream = std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  Archive = std::make_unique<TAbZipArchive>(*Stream, "test.zip");
  Archive->Load();
  Archive->SetExtractHelper(ExtractZipItemToFile);
  Archive->SetExtractToStreamHelper(
      [](TObject &Sender, TAbArchiveItem *Item, TStream &Out) { ExtractZipItemToStream(Sender, Item, Out); });
  Archive->SetTestHelper(CheckZipItem);
}

// Linear search by exact name; among duplicates the first wins.
TAbZipItem &TOpenArchive::Item(const std::string &aName) const {
  for (int i = 0; i < Archive->Count(); ++i)
    if (Archive->Items(i)->FileName() == aName) return *Archive->Items(i);
  throw std::runtime_error("no item " + aName);
}

std::string TOpenArchive::ToString(const std::string &aName) const {
  TMemoryStream Out;
  ExtractZipItemToStream(*Archive, &Item(aName), Out);
  return std::string(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
}

std::unique_ptr<TStream> TOpenArchive::NewReaderStream() const {
  return std::make_unique<TReadOnlyMemoryStream>(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

} // namespace ovk::test
