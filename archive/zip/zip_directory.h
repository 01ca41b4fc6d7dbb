// TAbZipDirectory: a ZIP archive's central directory, read and checked once,
// with items made from its records one at a time.
//
// An item object per record costs several times the record (names decoded
// and copied, an extra-field buffer, the list's bookkeeping); for an archive
// of a million entries that is half a gigabyte. Keeping the records' bytes
// costs the directory's size again, and filling that much fresh memory is
// a good part of the time of loading. The directory keeps where each record
// starts and what loading learnt of each item (its data limit), 16 bytes a
// record, and reads a record again from the archive when an item is asked
// for; it is parsed exactly as loading parses it, and belongs to the
// caller.
//
// Records are read by ReadZipDirectoryRecord, which gives the loader the
// record's bytes as the item parser will see them again: what the file
// does not hold of a record's fixed part, name or comment is zero (a fresh
// header's values), an extra block cut short is the stream's read error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/zip/zip_item.h"
#include "platform/byte_block.h"
#include "platform/codepages.h"
#include "platform/streams.h"

namespace ovk {

// Reads the record at the stream's position into aRecord (replacing what it
// held) and parses it into aItem, the name decoded with aPages. Raises what
// the parser raises (EAbZipInvalid for a wrong signature, EReadError for an
// extra block or a zip64 sub-field cut short); aRecord then holds the bytes
// read and aItem is undefined.
void ReadZipDirectoryRecord(TStream &aStream, TCodePages aPages, std::vector<uint8_t> &aRecord,
                            TAbZipItem &aItem);

// Adds aShift (the bytes in front that the archive's offsets do not count)
// to the item's local-header offset; an offset out of range (negative, or
// one the shift would carry past 2^63) stays as it is, so that its item
// fails.
void ShiftZipItemOffset(TAbZipItem &aItem, int64_t aShift);
// The same for an offset as a record stores it.
int64_t ShiftZipOffset(int64_t aOffset, int64_t aShift);

// What loading acts on in one directory record, read from its bytes without
// making an item: the values the item would get (zip64 values widened from
// the first 0x0001 sub-field, as the item parser takes them).
struct TAbZipRecordFacts {
  int64_t RelativeOffset = 0; // as stored (not shifted)
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  uint32_t DiskNumberStart = 0;
  bool Encrypted = false;
};
// aRecord holds one whole record (fixed part, name, extra block, comment).
// EAbZipInvalid for a wrong signature and EReadError for a zip64 sub-field
// too short: the errors of the item parser, so a record that passes here
// makes an item.
TAbZipRecordFacts ReadZipRecordFacts(const uint8_t *aRecord, size_t aSize);

// Where one item's local header and data lie, at the least: the fixed
// header part and the compressed size from its offset (ends past 2^63 - 1
// are held there). Disk is 0 for every item of a plain archive.
struct TAbZipItemExtent {
  int64_t Start;
  int64_t MinEnd;
  uint32_t Disk;
  uint32_t Index; // in record order
};
TAbZipItemExtent ZipItemExtent(int64_t aRelativeOffset, int64_t aCompressedSize, uint32_t aDisk, uint32_t aIndex);

// Gives the items their data limits (see TAbZipItem::DataLimit) from their
// extents taken in (disk, start) order: an item's limit is the start of the
// next item on its disk, or, for the last item on the directory's disk, the
// directory's start when it lies before it; -1 otherwise. An item whose
// extent reaches past the start of the next one (several records on one
// local header; data that quote the next header: how zip bombs are built)
// is noted as an overlap.
class TAbZipExtentChain {
public:
  // aLimits: one per record, -1 until given.
  TAbZipExtentChain(TBlockArray<int64_t> &aLimits, uint32_t aDirectoryDisk, int64_t aDirectoryStart)
      : FLimits(aLimits), FDirectoryDisk(aDirectoryDisk), FDirectoryStart(aDirectoryStart) {}
  // The next extent; false, with nothing done, when it comes before the
  // last one added.
  bool Add(const TAbZipItemExtent &aExtent);
  // After the last extent.
  void Finish();
  // Starts over with these extents: sorts them and adds them all, then
  // Finish.
  void AddAll(std::vector<TAbZipItemExtent> &aExtents);
  // Takes the extents in record order: added at once while they come in
  // (disk, start) order, as writers put them; from the first that does not,
  // gathered (aEarlier gives the extents of the records before it again,
  // none for an offset out of range) and, at FinishPlacing, sorted and added
  // all at once. The limits given before the order broke are taken back.
  void Place(const TAbZipItemExtent &aExtent,
             const std::function<std::optional<TAbZipItemExtent>(size_t aIndex)> &aEarlier);
  void FinishPlacing();
  bool Overlap() const { return FOverlap; }

private:
  void EndDisk(const TAbZipItemExtent &aLast);

  TBlockArray<int64_t> &FLimits;
  uint32_t FDirectoryDisk;
  int64_t FDirectoryStart;
  TAbZipItemExtent FLast{};
  bool FHasLast = false;
  bool FOverlap = false;
  bool FInOrder = true;
  std::vector<TAbZipItemExtent> FGathered; // once the order broke
};

class TAbZipDirectory {
public:
  class TReader;

  // aSource stands at the first record; its positioned reads (ReadAt) read
  // the records again later, from any thread, so it must be one that allows
  // that (a file or memory; not a multi-part set) and outlive the directory.
  // aShift: see ShiftZipItemOffset; aPages decode the names.
  TAbZipDirectory(TStream &aSource, TCodePages aPages, int64_t aShift);
  TAbZipDirectory(const TAbZipDirectory &) = delete;
  TAbZipDirectory &operator=(const TAbZipDirectory &) = delete;

  // Room for about aRecords records (a hint: loading gives the end record's
  // claim, bounded by the file).
  void Reserve(size_t aRecords);
  // Reads the next record from the source (what does not arrive as for
  // ReadZipDirectoryRecord) and counts it in the totals; on an error (those
  // of ReadZipRecordFacts, or an extra block cut short) nothing is kept and
  // the error propagates. Its data limit is -1 until SetDataLimits.
  TAbZipRecordFacts ReadRecord();
  // One limit per record, in record order (see TAbZipItem::DataLimit).
  void SetDataLimits(TBlockArray<int64_t> &&aLimits);
  // After the last record: gives back what loading needed only for itself.
  void Trim();

  size_t Count() const { return FStarts.size(); }
  // Fills aItem (new, or one this directory filled before) with record
  // aIndex, read again from the source: the item loading would have made,
  // offset shifted, data limit set, no local name. Thread-safe. A source
  // that no longer holds the record (changed or unreadable since) raises
  // the parser's error. For many items, a TReader reads them in runs.
  void LoadItem(size_t aIndex, TAbZipItem &aItem) const;
  std::unique_ptr<TAbZipItem> MakeItem(size_t aIndex) const;
  // Of every item: is any encrypted; the sum of the uncompressed sizes
  // (untrusted; stops at 2^63 - 1).
  bool AnyEncrypted() const { return FAnyEncrypted; }
  int64_t TotalUncompressed() const { return FTotalUncompressed; }
  // Bytes held (where each record starts, the limits, what loading reads
  // through).
  size_t MemoryUsed() const;

  // For readers of the items' data that make no item (see TReader::Record):
  // the archive, the shift of the offsets, item aIndex's data limit.
  TStream &Source() const { return FSource; }
  int64_t Shift() const { return FShift; }
  int64_t DataLimit(size_t aIndex) const { return aIndex < FLimits.size() ? FLimits[aIndex] : -1; }

private:
  // Where record aIndex ends (counted from the first record, as FStarts).
  uint64_t RecordEnd(size_t aIndex) const { return aIndex + 1 < FStarts.size() ? FStarts[aIndex + 1] : FEnd; }
  // Makes the window hold the source's bytes [aStart, aEnd) (counted from
  // the first record; aStart not before what the window holds); false when
  // they did not all arrive (the rest is zero).
  bool Fill(uint64_t aStart, uint64_t aEnd);
  static constexpr size_t WindowSize = 1u << 20;
  static constexpr size_t MaxReserve = size_t{512} << 20;

  TStream &FSource;
  int64_t FFirst;                // the source's offset of the first record
  TCodePages FPages;
  int64_t FShift;
  // Loading reads the records through a window on the source.
  std::vector<uint8_t> FWindow;
  uint64_t FWindowFrom = 0;      // where FWindow[0] stands
  size_t FArrived = 0;           // bytes of FWindow that came from the source
  bool FSourceEnded = false;
  uint64_t FEnd = 0;             // where the last record ends
  TBlockArray<uint64_t> FStarts; // where each record starts, from the first record
  TBlockArray<int64_t> FLimits;  // each item's data limit
  bool FAnyEncrypted = false;
  int64_t FTotalUncompressed = 0;
};

// A reader of a directory's records of its own, for one thread: reads the
// source in runs of records, so that going through the items in order
// costs a read per run rather than per item.
class TAbZipDirectory::TReader {
public:
  // aRunBytes: how much of the source a read takes at least (0: one
  // record).
  explicit TReader(const TAbZipDirectory &aDirectory, size_t aRunBytes = 256 * 1024)
      : FDirectory(aDirectory), FRunBytes(aRunBytes) {}
  // As TAbZipDirectory::LoadItem.
  void LoadItem(size_t aIndex, TAbZipItem &aItem);
  // The facts of record aIndex, read again.
  TAbZipRecordFacts Facts(size_t aIndex);
  // Record aIndex's bytes (valid until the next call), read when not held;
  // aSize: how many. A record that no longer has its signature and the
  // lengths loading read raises EAbZipInvalid.
  const uint8_t *Record(size_t aIndex, size_t &aSize);

private:

  const TAbZipDirectory &FDirectory;
  size_t FRunBytes;
  std::vector<uint8_t> FBytes;
  uint64_t FFrom = 0; // where FBytes[0] stands, from the first record
};

} // namespace ovk
