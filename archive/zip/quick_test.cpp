#include "archive/zip/quick_test.h"

#include <cstring>
#include <limits>

#include "archive/crc32.h"
#include "archive/inflate/deflate_helper.h"
#include "archive/inflate/inflate.h"
#include "archive/zip/zip_methods.h"
#include "archive/zip/zip_records.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

namespace {

// How much of the archive one read takes: the local headers and data of a
// few thousand small items, read in the order they lie.
constexpr size_t BlockBytes = 256 * 1024;
static_assert(BlockBytes >= TAbZipQuickTest::MaxItemBytes, "an item the quick test takes fits one block");

// Where a directory record's fixed fields lie.
constexpr size_t RecordVersionNeeded = 6, RecordFlags = 8, RecordMethod = 10, RecordCRC = 16, RecordNameLength = 28;
// Where a local header's lengths lie.
constexpr size_t LocalNameLength = 26, LocalExtraLength = 28;

// Where a deflated item's output goes: counted, never kept. More than the
// item declares stops decoding, as the full test's size limit does. The
// CRC-32 is the decoder's own.
class TCountingSink : public TStream {
public:
  explicit TCountingSink(int64_t aLimit) : FLimit(aLimit) {}
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t Count) override {
    if (Count > FLimit - FCount) throw EWriteError();
    FCount += Count;
    return Count;
  }
  // Only where it stands: the decoder asks for its position.
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }

private:
  int64_t FLimit;
  int64_t FCount = 0;
};

} // namespace

TAbZipQuickTest::TAbZipQuickTest(const TAbZipDirectory &aDirectory) : FDirectory(aDirectory) {}

const uint8_t *TAbZipQuickTest::Bytes(int64_t aOffset, size_t aSize) {
  if (aOffset >= FBlockFrom && static_cast<uint64_t>(aOffset - FBlockFrom) <= FBlockHeld &&
      aSize <= FBlockHeld - static_cast<size_t>(aOffset - FBlockFrom))
    return FBlock.data() + (aOffset - FBlockFrom);
  if (aSize > BlockBytes || aOffset > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(BlockBytes))
    return nullptr;
  FBlock.resize(BlockBytes);
  FBlockFrom = aOffset;
  FBlockHeld = 0;
  while (FBlockHeld < FBlock.size()) {
    const int64_t Got = FDirectory.Source().ReadAt(aOffset + static_cast<int64_t>(FBlockHeld), FBlock.data() + FBlockHeld,
                                                   static_cast<int64_t>(FBlock.size() - FBlockHeld));
    if (Got <= 0) break;
    FBlockHeld += static_cast<size_t>(Got);
  }
  return aSize <= FBlockHeld ? FBlock.data() : nullptr;
}

bool TAbZipQuickTest::Inflates(const uint8_t *aData, int64_t aCompressed, int64_t aUncompressed, bool aDeflate64,
                               uint32_t aCRC) {
  TReadOnlyMemoryStream Input(aData, aCompressed);
  TCountingSink Output(aUncompressed);
  TAbDeflateHelper Helper;
  if (aDeflate64) Helper.SetOptions(Helper.Options() | AbDfOptionDeflate64);
  try {
    return Inflate(&Input, &Output, &Helper) == aCRC;
  } catch (...) {
    return false; // the full test says what it was
  }
}

bool TAbZipQuickTest::Passes(TAbZipDirectory::TReader &aRecords, size_t aIndex, int64_t &aUncompressed) {
  size_t Size;
  const uint8_t *Record = aRecords.Record(aIndex, Size);
  const uint16_t Flags = LoadLE16(Record + RecordFlags), Method = LoadLE16(Record + RecordMethod);
  if ((LoadLE16(Record + RecordVersionNeeded) & 0xFF) >= AbFirstUnsupportedVersion) return false;
  if ((Flags & AbFileIsEncryptedFlag) || (Method != AbMethodStored && !AbIsDeflateMethod(Method))) return false;
  const TAbZipRecordFacts Facts = ReadZipRecordFacts(Record, Size);
  const int64_t Offset = ShiftZipOffset(Facts.RelativeOffset, FDirectory.Shift());
  const int64_t Compressed = Facts.CompressedSize, Uncompressed = Facts.UncompressedSize;
  if (Offset < 0 || Compressed < 0 || Uncompressed < 0 || Compressed > static_cast<int64_t>(MaxItemBytes)) return false;
  // Stored data are read to the declared size, and not a byte more may follow.
  if (Method == AbMethodStored && Compressed != Uncompressed) return false;

  const uint8_t *Local = Bytes(Offset, AbLocalFileHeaderLen);
  if (!Local || LoadLE32(Local) != AbLocalFileHeaderSignature) return false;
  const size_t NameLength = LoadLE16(Local + LocalNameLength);
  const size_t Header = AbLocalFileHeaderLen + NameLength + LoadLE16(Local + LocalExtraLength);
  const size_t Total = Header + static_cast<size_t>(Compressed);
  if (Total > MaxItemBytes) return false;
  // Within the file (the header was read), so no sum below overflows.
  const int64_t DataStart = Offset + static_cast<int64_t>(Header);
  const int64_t Limit = FDirectory.DataLimit(aIndex);
  if (Limit >= 0 && (DataStart > Limit || Compressed > Limit - DataStart)) return false;
  Local = Bytes(Offset, Total);
  if (!Local) return false;
  // A local header that names the item otherwise is reported.
  if (NameLength != LoadLE16(Record + RecordNameLength) ||
      std::memcmp(Local + AbLocalFileHeaderLen, Record + AbDirectoryFileHeaderLen, NameLength) != 0)
    return false;

  aUncompressed = Uncompressed;
  // An item that stores nothing and declares nothing has nothing to check.
  if (Compressed == 0 && Uncompressed == 0) return true;
  const uint8_t *Data = Local + Header;
  const uint32_t CRC = LoadLE32(Record + RecordCRC);
  if (Method == AbMethodStored) return Crc32OfBytes(Data, Compressed) == CRC;
  return Inflates(Data, Compressed, Uncompressed, Method == AbMethodDeflate64, CRC);
}

} // namespace ovk
