// ZIP on-disk records: signatures, fixed lengths and a little-endian cursor.
//
// Every multi-byte integer of the format is little-endian. A signature is read
// as a 32-bit little-endian value and compared as such, so the constants below
// are the values, and the comment gives the bytes as they appear in a file.
// Each fixed length is the part of a record before its variable tail; the
// comment names that tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "archive/zip/zip_methods.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace ovk {

// 8-bit text as a ZIP file stores it (raw names, comments, passwords): bytes
// in an encoding the archive does not state. A type of its own so that such
// bytes cannot become a path or UTF-8 text without a decoding step
// (DecodeZipFileName for names).
class TAbRawString {
public:
  TAbRawString() = default;
  explicit TAbRawString(std::string aBytes) : FBytes(std::move(aBytes)) {}
  explicit TAbRawString(std::string_view aBytes) : FBytes(aBytes) {}
  explicit TAbRawString(const char *aBytes) : FBytes(aBytes) {}

  const std::string &Bytes() const { return FBytes; }
  std::string &Bytes() { return FBytes; }
  std::string_view View() const { return FBytes; }
  const char *data() const { return FBytes.data(); }
  size_t size() const { return FBytes.size(); }
  bool empty() const { return FBytes.empty(); }
  friend bool operator==(const TAbRawString &, const TAbRawString &) = default;

private:
  std::string FBytes;
};

// ---- signatures ----
constexpr uint32_t AbLocalFileHeaderSignature = 0x04034B50u;      // 50 4B 03 04
constexpr uint32_t AbDirectoryFileHeaderSignature = 0x02014B50u;  // 50 4B 01 02
constexpr uint32_t AbDirectoryFileFooterSignature = 0x06054B50u;  // 50 4B 05 06
constexpr uint32_t AbZip64DirectoryFileFooterSignature = 0x06064B50u; // 50 4B 06 06
constexpr uint32_t AbZip64DirectoryFileFooterLocatorSignature = 0x07064B50u; // 50 4B 06 07
// Data descriptor; also the first four bytes of the first part of a spanned
// archive.
constexpr uint32_t AbDataDescriptorSignature = 0x08074B50u; // 50 4B 07 08

// ---- fixed lengths ----
constexpr size_t AbLocalFileHeaderLen = 30;        // + name + extra block; the data follows
constexpr size_t AbDirectoryFileHeaderLen = 46;    // + name + extra block + comment
constexpr size_t AbDirectoryFileFooterLen = 22;    // + archive comment
constexpr size_t AbZip64DirectoryFileFooterLen = 56; // + extensible data (ignored when reading)
constexpr size_t AbZip64DirectoryFileFooterLocatorLen = 20; // stands right before the footer
constexpr size_t AbExtraSubFieldHeadLen = 4;       // 2-byte ID, 2-byte data size; + data

// ---- versions ----
// Version needed to extract (its low byte is the version times ten): from
// this one on, items are refused.
constexpr uint8_t AbFirstUnsupportedVersion = 64;

// ---- escape values: the real value is in a zip64 record or sub-field ----
constexpr uint16_t AbZip64Escape16 = 0xFFFF;
constexpr uint32_t AbZip64Escape32 = 0xFFFFFFFFu;

// ---- extra-block sub-field IDs understood when reading ----
constexpr uint16_t AbZip64ExtraFieldID = 0x0001;       // zip64 extended information
constexpr uint16_t AbInfoZipUnicodePathID = 0x7075;    // version 1, CRC-32 of raw name, UTF-8 name
constexpr uint16_t AbXceedUnicodePathID = 0x554E;      // marker "NUCX", count, UTF-16LE name
constexpr uint32_t AbXceedUnicodePathMarker = 0x5843554Eu; // 4E 55 43 58

// ---- general-purpose flag bits ----
constexpr uint16_t AbFileIsEncryptedFlag = 0x0001;     // traditional encryption
constexpr uint16_t AbDeflateOption1Flag = 0x0002;      // method 6: 8 KiB dictionary; method 8: level
constexpr uint16_t AbDeflateOption2Flag = 0x0004;      // method 6: three trees; method 8: level
constexpr uint16_t AbLzmaEndMarkerFlag = 0x0002;       // method 14: the data end with an end marker
constexpr uint16_t AbHasDataDescriptorFlag = 0x0008;   // CRC and sizes follow the data
constexpr uint16_t AbStrongEncryptionFlag = 0x0040;    // PKWARE strong encryption
constexpr uint16_t AbLanguageEncodingFlag = 0x0800;    // name and comment are UTF-8

// ---- host systems (high byte of "version made by") acted upon ----
constexpr uint8_t AbHostMsDos = 0;
constexpr uint8_t AbHostUnix = 3;

// ---- method numbers: archive/zip/zip_methods.h ----

// Reads little-endian fields from a block of memory that the caller has
// already bounded (a fixed-length record, a sub-field's data). Reading past
// the block is a mistake of the caller and raises EAssertionFailed; use
// Remaining() where the block came from untrusted lengths.
class TAbByteCursor {
public:
  TAbByteCursor(const void *aData, size_t aSize)
      : FData(static_cast<const uint8_t *>(aData)), FSize(aSize) {}
  explicit TAbByteCursor(std::string_view aBytes) : TAbByteCursor(aBytes.data(), aBytes.size()) {}

  size_t Remaining() const { return FSize - FPos; }
  size_t Position() const { return FPos; }
  void Skip(size_t aCount) { Advance(aCount); }
  uint8_t ReadU8() { return *Advance(1); }
  uint16_t ReadU16() { return LoadLE16(Advance(2)); }
  uint32_t ReadU32() { return LoadLE32(Advance(4)); }
  uint64_t ReadU64() { return LoadLE64(Advance(8)); }
  std::string_view ReadBytes(size_t aCount) {
    return std::string_view(reinterpret_cast<const char *>(Advance(aCount)), aCount);
  }

private:
  // The next aCount bytes of the block, counted as read.
  const uint8_t *Advance(size_t aCount) {
    OVK_ASSERT(aCount <= FSize - FPos, "TAbByteCursor: read past the end of the block");
    const uint8_t *const At = FData + FPos;
    FPos += aCount;
    return At;
  }

  const uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
};

// Writes little-endian fields into a fixed block (the counterpart of
// TAbByteCursor, used to lay out records).
class TAbByteWriter {
public:
  TAbByteWriter(void *aData, size_t aSize) : FData(static_cast<uint8_t *>(aData)), FSize(aSize) {}
  void WriteU8(uint8_t V) { Room(1)[0] = V; }
  void WriteU16(uint16_t V) { StoreLE16(Room(2), V); }
  void WriteU32(uint32_t V) { StoreLE32(Room(4), V); }
  void WriteU64(uint64_t V) { StoreLE64(Room(8), V); }
  size_t Position() const { return FPos; }

private:
  // The next aWidth bytes of the block, counted as written.
  uint8_t *Room(size_t aWidth) {
    OVK_ASSERT(aWidth <= FSize - FPos, "TAbByteWriter: write past the end of the block");
    uint8_t *const At = FData + FPos;
    FPos += aWidth;
    return At;
  }
  uint8_t *FData;
  size_t FSize;
  size_t FPos = 0;
};

} // namespace ovk
