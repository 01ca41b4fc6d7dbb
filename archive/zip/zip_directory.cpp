/*
 * Reads the central-directory records of a ZIP archive, works out where each item's data must end,
 * and keeps a directory in compact form so that items can be made from it one at a time. While
 * loading, TAbZipDirectory::ReadRecord passes over the records through a sliding window and stores
 * where each one starts; the facts it returns give the extents that TAbZipExtentChain puts in
 * order to find overlaps and data limits. SetDataLimits then hands those limits to the directory,
 * and Trim releases the window once no more records are to be read. Later a TReader goes back to
 * the same source, reads a stored record again and fills an item from it, so the source must stay
 * alive and unchanged.
 */
#include "archive/zip/zip_directory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/zip/zip_records.h"
#include "platform/byte_order.h"

namespace ovk {

namespace {

// The first sub-field with the ID in an extra block, as TAbExtraField::Get
// finds it: a sub-field whose size reaches past the block is cut to fit.
bool FindSubField(const uint8_t *aBlock, size_t aSize, uint16_t aID, const uint8_t *&aData, size_t &aDataSize) {
  // At never passes aSize, because Size is cut to what is left; the unsigned subtraction in the
  // loop condition therefore cannot wrap. A tail shorter than a sub-field head is ignored.
  size_t At = 0;
  while (aSize - At >= AbExtraSubFieldHeadLen) {
    const size_t Available = aSize - At - AbExtraSubFieldHeadLen;
    const size_t Size = std::min<size_t>(LoadLE16(aBlock + At + 2), Available);
    if (LoadLE16(aBlock + At) == aID) {
      aData = aBlock + At + AbExtraSubFieldHeadLen;
      aDataSize = Size;
      return true;
    }
    At += AbExtraSubFieldHeadLen + Size;
  }
  return false;
}

// Appends aCount bytes read from the stream to aOut; what does not arrive is
// zero.
template <typename TBytes> void AppendWhatArrives(TStream &aStream, TBytes &aOut, size_t aCount) {
  const size_t At = aOut.size();
  aOut.resize(At + aCount);
  int64_t Done = 0;
  // A stream may deliver fewer bytes than asked for, so reading goes on until the count is met or
  // nothing more comes.
  while (Done < static_cast<int64_t>(aCount)) {
    const int64_t Got = aStream.Read(aOut.data() + At + Done, static_cast<int64_t>(aCount) - Done);
    if (Got <= 0) break;
    Done += Got;
  }
}

} // namespace

// Gathers one whole record in aRecord, a buffer the caller can reuse from record to record, and
// lets the item parse it from memory. A missing name or comment is tolerated as zeros, but a short
// extra block throws.
void ReadZipDirectoryRecord(TStream &aStream, TCodePages aPages, std::vector<uint8_t> &aRecord,
                            TAbZipItem &aItem) {
  aRecord.clear();
  AppendWhatArrives(aStream, aRecord, AbDirectoryFileHeaderLen);
  const uint8_t *Fixed = aRecord.data();
  // All three lengths are taken now, because the appends below may reallocate aRecord and leave
  // Fixed dangling.
  const size_t Name = LoadLE16(Fixed + 28), Extra = LoadLE16(Fixed + 30), Comment = LoadLE16(Fixed + 32);
  AppendWhatArrives(aStream, aRecord, Name);
  const size_t ExtraAt = aRecord.size();
  aRecord.resize(ExtraAt + Extra);
  aStream.ReadBuffer(aRecord.data() + ExtraAt, static_cast<int64_t>(Extra)); // whole, or EReadError
  AppendWhatArrives(aStream, aRecord, Comment);
  TReadOnlyMemoryStream View(aRecord.data(), static_cast<int64_t>(aRecord.size()));
  aItem.LoadFromStream(View, aPages);
}

// Takes from a record only what loading acts on, without building an item. The offset is returned
// as the record states it; any shift is left to the caller. A value that holds the escape but has
// no zip64 sub-field is returned as it stands.
TAbZipRecordFacts ReadZipRecordFacts(const uint8_t *aRecord, size_t aSize) {
  OVK_ASSERT(aSize >= AbDirectoryFileHeaderLen, "ReadZipRecordFacts: not a whole record");
  TAbByteCursor C(aRecord, aSize);
  if (C.ReadU32() != AbDirectoryFileHeaderSignature) throw EAbZipInvalid();
  C.Skip(4); // versions
  const uint16_t Flags = C.ReadU16();
  C.Skip(2 + 4 + 4); // method, time and date, CRC-32
  const uint32_t Compressed = C.ReadU32(), Uncompressed = C.ReadU32();
  const size_t NameLength = C.ReadU16(), ExtraLength = C.ReadU16();
  C.Skip(2); // comment length
  const uint16_t Disk = C.ReadU16();
  C.Skip(2 + 4); // attributes
  const uint32_t Offset = C.ReadU32();
  TAbZipRecordFacts F;
  F.Encrypted = (Flags & AbFileIsEncryptedFlag) != 0;
  F.CompressedSize = Compressed;
  F.UncompressedSize = Uncompressed;
  F.RelativeOffset = Offset;
  F.DiskNumberStart = Disk;
  const uint8_t *Data = nullptr;
  size_t DataSize = 0;
  OVK_ASSERT(AbDirectoryFileHeaderLen + NameLength + ExtraLength <= aSize, "ReadZipRecordFacts: record cut short");
  if (!FindSubField(aRecord + AbDirectoryFileHeaderLen + NameLength, ExtraLength, AbZip64ExtraFieldID, Data, DataSize))
    return F;
  // The values whose record field holds the escape value, in order.
  TAbByteCursor Z(Data, DataSize);
  auto Wide = [&Z](int64_t &aValue) {
    if (Z.Remaining() < 8) throw EReadError();
    aValue = static_cast<int64_t>(Z.ReadU64());
  };
  // The sub-field holds only the escaped values, uncompressed size first although the record
  // stores the compressed size first. If the uncompressed size and the offset are escaped but the
  // compressed size is not, bytes 0 to 7 are the size and bytes 8 to 15 the offset.
  if (Uncompressed == AbZip64Escape32) Wide(F.UncompressedSize);
  if (Compressed == AbZip64Escape32) Wide(F.CompressedSize);
  if (Offset == AbZip64Escape32) Wide(F.RelativeOffset);
  if (Disk == AbZip64Escape16) {
    if (Z.Remaining() < 4) throw EReadError();
    F.DiskNumberStart = Z.ReadU32();
  }
  return F;
}

// MinEnd is the least position at which the item can end: the fixed local header plus the
// compressed data, leaving out the local name and extra field, whose lengths the directory does
// not give. With offset 100 and 50 compressed bytes it is 100 + 30 + 50 = 180. A negative size
// counts as 0, and an overflow becomes INT64_MAX.
TAbZipItemExtent ZipItemExtent(int64_t aRelativeOffset, int64_t aCompressedSize, uint32_t aDisk, uint32_t aIndex) {
  int64_t MinEnd;
  if (__builtin_add_overflow(aRelativeOffset,
                             static_cast<int64_t>(AbLocalFileHeaderLen) + std::max<int64_t>(aCompressedSize, 0), &MinEnd))
    MinEnd = INT64_MAX;
  return {aRelativeOffset, MinEnd, aDisk, aIndex};
}

// Takes extents in ascending order of disk and start, and returns false, with nothing changed, for
// one that comes too early. An item's limit is only known when its successor arrives: after an
// item at 0 with MinEnd 80, one at 200 sets the first limit to 200, while one at 60 sets it to 60
// and marks an overlap. Comparing neighbours is enough, since an extent reaching past a later
// start also reaches past every start between.
bool TAbZipExtentChain::Add(const TAbZipItemExtent &aExtent) {
  if (FHasLast) {
    if (aExtent.Disk < FLast.Disk || (aExtent.Disk == FLast.Disk && aExtent.Start < FLast.Start)) return false;
    if (aExtent.Disk == FLast.Disk) {
      // Two records on one header overlap too: the header alone is longer
      // than the distance 0.
      if (FLast.MinEnd > aExtent.Start) FOverlap = true;
      FLimits[FLast.Index] = aExtent.Start;
    } else {
      EndDisk(FLast);
    }
  }
  FLast = aExtent;
  FHasLast = true;
  return true;
}

// The last item on the directory's disk is bounded by the directory itself. On another disk there
// is nothing to bound it, so its limit stays as it was.
void TAbZipExtentChain::EndDisk(const TAbZipItemExtent &aLast) {
  if (aLast.Disk == FDirectoryDisk && aLast.Start < FDirectoryStart) FLimits[aLast.Index] = FDirectoryStart;
}

void TAbZipExtentChain::Finish() {
  if (FHasLast) EndDisk(FLast);
  FHasLast = false;
}

// Starts the chain afresh, dropping an overlap noted earlier, and may reorder aExtents. Once they
// are sorted Add cannot refuse one, so its result is not needed.
void TAbZipExtentChain::AddAll(std::vector<TAbZipItemExtent> &aExtents) {
  auto Before = [](const TAbZipItemExtent &A, const TAbZipItemExtent &B) {
    return A.Disk != B.Disk ? A.Disk < B.Disk : A.Start < B.Start;
  };
  // Writers put the items in the order of their data; sorting is then a
  // waste.
  if (!std::is_sorted(aExtents.begin(), aExtents.end(), Before)) std::sort(aExtents.begin(), aExtents.end(), Before);
  FHasLast = false;
  FOverlap = false;
  for (const TAbZipItemExtent &E : aExtents) Add(E);
  Finish();
}

// Expects the extents in record order. As long as they also come in data order they are chained at
// once and none is stored; the first that does not makes the chain gather them all for sorting in
// FinishPlacing.
void TAbZipExtentChain::Place(const TAbZipItemExtent &aExtent,
                              const std::function<std::optional<TAbZipItemExtent>(size_t aIndex)> &aEarlier) {
  if (FInOrder && Add(aExtent)) return;
  if (FInOrder) {
    FInOrder = false;
    // The limits set so far may be wrong: with starts 0, 500 and 200, the first item was given 500
    // but must end at 200. They are reset, and the earlier extents, which were not kept, are asked
    // for again; a record without one keeps -1.
    for (size_t i = 0; i < aExtent.Index; ++i) {
      FLimits[i] = -1;
      if (const std::optional<TAbZipItemExtent> E = aEarlier(i)) FGathered.push_back(*E);
    }
  }
  FGathered.push_back(aExtent);
}

void TAbZipExtentChain::FinishPlacing() {
  if (FInOrder) Finish();
  else AddAll(FGathered);
}

// A negative offset, or one whose sum would overflow, is returned unshifted. With a shift of 512,
// offset 0 becomes 512.
int64_t ShiftZipOffset(int64_t aOffset, int64_t aShift) {
  int64_t Shifted;
  if (aShift != 0 && aOffset >= 0 && !__builtin_add_overflow(aOffset, aShift, &Shifted)) return Shifted;
  return aOffset;
}

void ShiftZipItemOffset(TAbZipItem &aItem, int64_t aShift) {
  if (aShift != 0) aItem.SetRelativeOffset(ShiftZipOffset(aItem.RelativeOffset(), aShift));
}

// The source must stand at the first record here: FFirst is the base to which all the stored
// record positions are relative.
TAbZipDirectory::TAbZipDirectory(TStream &aSource, TCodePages aPages, int64_t aShift)
    : FSource(aSource), FFirst(aSource.Position()), FPages(aPages), FShift(aShift) {}

void TAbZipDirectory::Reserve(size_t aRecords) {
  // The claim is untrusted: what it makes us take before any record is
  // read is bounded.
  FStarts.reserve(std::min(aRecords, MaxReserve / AbDirectoryFileHeaderLen + 1));
}

// Makes the bytes from aStart to aEnd addressable in FWindow and returns whether they all came
// from the source. It may move or reallocate the window, so pointers into it do not survive a
// call. Until the source ends, aStart must not lie beyond the bytes that arrived, or Keep would
// wrap; reading the records one after another ensures this.
bool TAbZipDirectory::Fill(uint64_t aStart, uint64_t aEnd) {
  if (aEnd <= FWindowFrom + FArrived) return true;
  if (!FSourceEnded) {
    // The window moves on to aStart and is read full again.
    const size_t Keep = static_cast<size_t>(FWindowFrom + FArrived - aStart);
    // If 1000 bytes have arrived from position 0 and 980 to 1026 is wanted, the last 20 bytes move
    // to the front and reading goes on at 1000.
    if (Keep > 0) std::memmove(FWindow.data(), FWindow.data() + (aStart - FWindowFrom), Keep);
    FWindowFrom = aStart;
    FArrived = Keep;
    FWindow.resize(std::max(static_cast<size_t>(aEnd - aStart), WindowSize));
    while (FArrived < FWindow.size()) {
      const int64_t Got = FSource.ReadAt(FFirst + static_cast<int64_t>(FWindowFrom + FArrived),
                                         FWindow.data() + FArrived, static_cast<int64_t>(FWindow.size() - FArrived));
      if (Got <= 0) {
        FSourceEnded = true;
        break;
      }
      FArrived += static_cast<size_t>(Got);
    }
  }
  // What the source does not have is zero.
  if (aEnd - FWindowFrom > FWindow.size()) FWindow.resize(static_cast<size_t>(aEnd - FWindowFrom));
  // After a move the window's tail still holds old bytes, which must not pass for record data.
  if (FWindow.size() > FArrived) std::memset(FWindow.data() + FArrived, 0, FWindow.size() - FArrived);
  return aEnd <= FWindowFrom + FArrived;
}

TAbZipRecordFacts TAbZipDirectory::ReadRecord() {
  const uint64_t Start = FEnd;
  Fill(Start, Start + AbDirectoryFileHeaderLen);
  // Fixed is valid only until the next Fill, so the lengths are copied out first.
  const uint8_t *Fixed = FWindow.data() + (Start - FWindowFrom);
  const size_t Name = LoadLE16(Fixed + 28), Extra = LoadLE16(Fixed + 30), Comment = LoadLE16(Fixed + 32);
  const uint64_t ExtraEnd = Start + AbDirectoryFileHeaderLen + Name + Extra;
  if (!Fill(Start, ExtraEnd) && Extra > 0) throw EReadError(); // the extra block must be whole
  const uint64_t End = ExtraEnd + Comment;
  Fill(Start, End);
  const TAbZipRecordFacts F =
      ReadZipRecordFacts(FWindow.data() + (Start - FWindowFrom), static_cast<size_t>(End - Start));
  // The directory changes only after the record has been parsed, so a record that throws leaves
  // the ones before it intact and is not counted.
  FStarts.push_back(Start);
  FEnd = End;
  FAnyEncrypted = FAnyEncrypted || F.Encrypted;
  // The total stays at INT64_MAX once it overflows; sizes of zero or below are not added.
  if (F.UncompressedSize > 0 && __builtin_add_overflow(FTotalUncompressed, F.UncompressedSize, &FTotalUncompressed))
    FTotalUncompressed = INT64_MAX;
  return F;
}

void TAbZipDirectory::SetDataLimits(TBlockArray<int64_t> &&aLimits) {
  OVK_ASSERT(aLimits.size() == FStarts.size(), "TAbZipDirectory: one data limit per record");
  FLimits = std::move(aLimits);
}

// Call it after the last ReadRecord, which needs the window. Assigning a new vector gives the
// memory back, where clear() would keep the capacity.
void TAbZipDirectory::Trim() {
  FWindow = std::vector<uint8_t>();
  FStarts.shrink_to_fit();
  FLimits.shrink_to_fit();
}

// The reader lives for this one call, so nothing it read is reused; a loop over many items does
// better with one TReader of its own.
void TAbZipDirectory::LoadItem(size_t aIndex, TAbZipItem &aItem) const { TReader(*this, 0).LoadItem(aIndex, aItem); }

std::unique_ptr<TAbZipItem> TAbZipDirectory::MakeItem(size_t aIndex) const {
  auto Item = std::make_unique<TAbZipItem>();
  LoadItem(aIndex, *Item);
  return Item;
}

size_t TAbZipDirectory::MemoryUsed() const {
  return FStarts.capacity_bytes() + FLimits.capacity_bytes() + FWindow.capacity();
}

// The pointer returned is valid until the next call that reads a new run. Runs begin at the record
// asked for, so going forwards is cheap: with runs of 1000 bytes and records of 80, one read
// serves records 0 to 11, and record 12, ending at 1040, starts the next run at 960.
const uint8_t *TAbZipDirectory::TReader::Record(size_t aIndex, size_t &aSize) {
  OVK_ASSERT(aIndex < FDirectory.Count(), "TAbZipDirectory: no such record");
  const uint64_t Start = FDirectory.FStarts[aIndex], End = FDirectory.RecordEnd(aIndex);
  aSize = static_cast<size_t>(End - Start);
  if (Start < FFrom || End > FFrom + FBytes.size()) {
    // A run of records from this one on, as far as the directory goes.
    FFrom = Start;
    FBytes.resize(static_cast<size_t>(std::max<uint64_t>(End - Start, std::min<uint64_t>(FRunBytes, FDirectory.FEnd - Start))));
    size_t Done = 0;
    while (Done < FBytes.size()) {
      const int64_t Got = FDirectory.FSource.ReadAt(FDirectory.FFirst + static_cast<int64_t>(Start + Done),
                                                    FBytes.data() + Done, static_cast<int64_t>(FBytes.size() - Done));
      if (Got <= 0) break;
      Done += static_cast<size_t>(Got);
    }
    // What the source does not have (any more) is zero, as when loading.
    if (FBytes.size() > Done) std::memset(FBytes.data() + Done, 0, FBytes.size() - Done);
  }
  const uint8_t *Bytes = FBytes.data() + (Start - FFrom);
  // Loading read a record here with these lengths; an archive changed since
  // is not read as if it were the same.
  if (LoadLE32(Bytes) != AbDirectoryFileHeaderSignature ||
      AbDirectoryFileHeaderLen + size_t{LoadLE16(Bytes + 28)} + LoadLE16(Bytes + 30) + LoadLE16(Bytes + 32) != aSize)
    throw EAbZipInvalid();
  return Bytes;
}

void TAbZipDirectory::TReader::LoadItem(size_t aIndex, TAbZipItem &aItem) {
  size_t Size;
  const uint8_t *Bytes = Record(aIndex, Size);
  TReadOnlyMemoryStream View(Bytes, static_cast<int64_t>(Size));
  aItem.LoadFromStream(View, FDirectory.FPages);
  // The shift follows the parsing, which sets the offset as the record states it.
  ShiftZipItemOffset(aItem, FDirectory.FShift);
  aItem.SetDataLimit(FDirectory.DataLimit(aIndex));
  // The item may have been used for another record; what was learned from that one's local header
  // must not remain.
  aItem.SetLocalFileName(std::nullopt);
  aItem.LFHExtraField().Clear();
}

// Gives the offset unshifted, unlike LoadItem.
TAbZipRecordFacts TAbZipDirectory::TReader::Facts(size_t aIndex) {
  size_t Size;
  const uint8_t *Bytes = Record(aIndex, Size);
  return ReadZipRecordFacts(Bytes, Size);
}

} // namespace ovk
