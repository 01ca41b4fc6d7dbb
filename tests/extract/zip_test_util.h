// Test-side ZIP plumbing for the extraction tests: a small directory reader
// that finds each item's stored bytes (to feed decoders directly), and a small
// writer that lays out archives with chosen methods, flags and data (to craft
// items no tool writes, such as a WavPack item or an unknown method), and an
// archive opened from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip/zip_archive.h"
#include "platform/streams.h"

namespace ovk::test {

struct TTestZipEntry {
  uint16_t VersionNeeded = 20;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;
  std::string Name;
  // Filled by ReadTestZip: the stored bytes (after the local header) and the
  // local header's own flag and time fields.
  std::string Data;
  uint16_t LocalFlags = 0;
  uint16_t LocalTime = 0;
};

// The central directory of a whole archive in memory (classic records; zip64
// sizes from the 0x0001 sub-field). Throws std::runtime_error when the
// archive is not readable that way.
std::vector<TTestZipEntry> ReadTestZip(const std::string &aArchive);

// An item to write: the local header repeats the directory's fields (CRC and
// sizes zero when aDataDescriptor, followed by a signed data descriptor).
struct TTestZipItem {
  std::string Name;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint16_t VersionNeeded = 20;
  uint16_t Time = 0x6000; // 12:00:00
  uint16_t Date = 0x5A21; // 2025-01-01
  uint32_t Crc = 0;
  std::string Data;              // stored bytes as they go into the archive
  uint64_t UncompressedSize = 0;
  uint32_t ExternalAttributes = 0x20;
  uint16_t VersionMadeBy = 20;   // host 0 (MS-DOS)
  bool DataDescriptor = false;
  std::string LocalName;         // when not empty: the local header's name
};
std::string BuildTestZip(const std::vector<TTestZipItem> &aItems);

// CRC-32 of a byte string (independent of the engine's implementation).
uint32_t TestCrc32(const std::string &aBytes);

// Text with long and short repeats and a stretch of noise: every method
// finds matches, and none compresses it to nothing.
std::string SampleContent(size_t aSize);

// An archive loaded once from its bytes, with the extraction routines
// installed as the unzipper component binds them; readers are streams of
// their own over the same bytes.
struct TOpenArchive {
  std::string Bytes;
  std::unique_ptr<TReadOnlyMemoryStream> Stream;
  std::unique_ptr<TAbZipArchive> Archive;

  explicit TOpenArchive(std::string aBytes);
  TAbZipArchive &operator*() const { return *Archive; }
  TAbZipArchive *operator->() const { return Archive.get(); }
  // The item named aName; throws std::runtime_error when there is none.
  TAbZipItem &Item(const std::string &aName) const;
  // The item's data, extracted into memory.
  std::string ToString(const std::string &aName) const;
  std::unique_ptr<TStream> NewReaderStream() const;
};

} // namespace ovk::test
