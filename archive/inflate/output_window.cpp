#include "archive/inflate/output_window.h"

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "archive/exceptions.h"
#include "archive/inflate/in_bit_stream.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

// Buffer sizes: several slices of output between two moves of the held bytes,
// and always room for the write point plus the longest operation (a whole
// stored block, a deflate64 copy).
constexpr int32_t DeflateCapacity = 256 * 1024;
constexpr int32_t Deflate64Capacity = 512 * 1024;
constexpr int32_t LongestStoredBlock = 65535;
constexpr int32_t InPlaceFirstRoom = 16384;
// The overrun of CopyMatch past the bytes it produces.
static_assert(TAbDfOutputWindow::CopySlack >= 40);
static_assert(DeflateCapacity >= TAbDfOutputWindow::DeflateWritePoint + LongestStoredBlock +
                                      TAbDfOutputWindow::DeflateMaxMatch);
static_assert(Deflate64Capacity >= TAbDfOutputWindow::Deflate64WritePoint + LongestStoredBlock +
                                        TAbDfOutputWindow::Deflate64MaxMatch);

// The private buffers of the last windows that ended on this thread, one
// per format, taken by the next ones (as the bit reader keeps its buffer):
// no memory from the heap per stream when a thread decodes many.
thread_local std::unique_ptr<uint8_t[]> tSpareBuffers[2];

} // namespace

TAbDfOutputWindow::TAbDfOutputWindow(TStream *aStream, bool aUseDeflate64, bool aUseCRC32, int64_t aPartSize,
                                     bool aTestOnly, [[maybe_unused]] TAbLogger *aLog)
    : FStream(aStream), FTestOnly(aTestOnly), FUseCRC32(aUseCRC32) {
  OVK_ASSERT(aStream != nullptr, "TAbDfOutputWindow.Create: a destination stream is required");
  FWritePoint = aUseDeflate64 ? Deflate64WritePoint : DeflateWritePoint;
  FMaxMatch = aUseDeflate64 ? Deflate64MaxMatch : DeflateMaxMatch;
  FPartSize = aPartSize > 0 ? static_cast<int32_t>(std::min<int64_t>(aPartSize, FWritePoint)) : 0;
  FDueAt = FPartSize > 0 ? FPartSize : FWritePoint;
  FChecksum = aUseCRC32 ? 0xFFFFFFFFu : 1u;
  const int32_t Capacity = aUseDeflate64 ? Deflate64Capacity : DeflateCapacity;
  // In place the room starts small (a short output leaves the destination
  // no larger than writing it would) and grows with the output.
  int64_t Room = 0;
  uint8_t *InPlace = aTestOnly ? nullptr : aStream->WriteRoom(InPlaceFirstRoom + CopySlack, Room);
  if (InPlace && Room >= InPlaceFirstRoom + CopySlack) {
    FInPlace = true;
    FBase = InPlace;
    FBufferEnd = InPlace + (Room - CopySlack);
  } else {
    // The tail is never output; it only absorbs the overrun of word copies.
    FBuffer = std::move(tSpareBuffers[aUseDeflate64]);
    if (!FBuffer)
      FBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(Capacity) + CopySlack);
    FBase = FBuffer.get();
    FBufferEnd = FBase + Capacity;
  }
  FCurrent = FBase;
  FStart = FBase;
  FSummed = FBase;
}

TAbDfOutputWindow::~TAbDfOutputWindow() {
  try {
    Finish();
  } catch (...) {
    // The destination refused the last bytes; Finish reports it when the
    // decoder calls it on purpose.
  }
  std::unique_ptr<uint8_t[]> &Spare = tSpareBuffers[FMaxMatch == Deflate64MaxMatch];
  if (FBuffer && !Spare) Spare = std::move(FBuffer);
}

void TAbDfOutputWindow::Finish() {
  if (Held() > 0) WriteOut(true);
}

void TAbDfOutputWindow::RaiseBadDistance() {
  throw EAbInternalInflateError("distance reaches back before the start of the output [DecodeData]");
}

void TAbDfOutputWindow::owSumUpTo(const uint8_t *aEnd) {
  const int64_t Count = aEnd - FSummed;
  if (Count <= 0) return;
  if (FUseCRC32)
    UpdateCrc32(FChecksum, FSummed, Count);
  else
    UpdateAdler32(FChecksum, FSummed, Count);
  FSummed += Count;
}

void TAbDfOutputWindow::owEmit(const uint8_t *aData, int64_t aCount) {
  owSumUpTo(aData + aCount);
  if (FTestOnly)
    FStreamPos += aCount;
  else
    FStream->CommitWrite(aData, aCount);
}

void TAbDfOutputWindow::WriteOut(bool aFlushAll) {
  // The held bytes leave the window before the destination sees them, so a
  // failing destination is never fed the same bytes twice.
  const uint8_t *Data = FStart;
  const int64_t Count = aFlushAll ? Held() : SlideCount;
  FStart += Count;
  owEmit(Data, Count);
}

void TAbDfOutputWindow::owAfterOp() {
  if (FPartSize > 0 && Held() >= FPartSize) throw EAbPartSizedInflate();
  while (Held() >= FWritePoint) WriteOut(false);
}

void TAbDfOutputWindow::owEnsureRoom(int64_t aCount) {
  if (FBufferEnd - FCurrent >= aCount) return;
  if (FInPlace) {
    owGrowInPlace(aCount);
    return;
  }
  // The held bytes cover at least the longest distance (see the header), so
  // the bytes in front of them can go.
  const int64_t Dropped = FStart - FBase;
  const int64_t Held = FCurrent - FStart;
  std::memmove(FBase, FStart, static_cast<size_t>(Held));
  FWrittenBefore += Dropped;
  FSummed -= Dropped;
  FStart = FBase;
  FCurrent = FBase + Held;
}

void TAbDfOutputWindow::owGrowInPlace(int64_t aCount) {
  // Everything in front of FStart has been handed over, so the destination's
  // position is FStart; its room may move, carrying the history with it.
  const int64_t Handed = FStart - FBase;
  const int64_t Held = FCurrent - FStart;
  const int64_t Want = Held + aCount + CopySlack;
  int64_t Room = 0;
  uint8_t *NewStart = FStream->WriteRoom(std::max<int64_t>(Want, 2 * (FBufferEnd - FStart)), Room);
  // The destination offered room before; a stream that stops doing so has
  // been written to behind the decoder's back.
  if (!NewStart || Room < Want) throw EWriteError();
  FBase = NewStart - Handed;
  FSummed = NewStart + (FSummed - FStart);
  FStart = NewStart;
  FCurrent = NewStart + Held;
  FBufferEnd = NewStart + (Room - CopySlack);
}

void TAbDfOutputWindow::AddLenDist(int32_t aLen, int32_t aDist) {
  OVK_ASSERT(aLen >= 1 && aLen <= FMaxMatch, "TAbDfOutputWindow.AddLenDist: length out of range");
  owEnsureRoom(aLen);
  if (aDist < 1 || aDist > FCurrent - FBase) RaiseBadDistance();
  // Word by word, as the fast loop copies: the room made above is followed
  // by CopySlack bytes that the copy's overrun may touch.
  CopyMatch(FCurrent, static_cast<uint32_t>(aDist), static_cast<uint32_t>(aLen));
  FCurrent += aLen;
  if (Held() >= FDueAt) owAfterOp();
}

void TAbDfOutputWindow::AddBuffer(const void *aBuffer, int32_t aCount) {
  const uint8_t *Src = static_cast<const uint8_t *>(aBuffer);
  while (aCount > 0) {
    const int32_t Chunk = std::min(aCount, StoredChunk);
    owEnsureRoom(Chunk);
    std::memcpy(FCurrent, Src, static_cast<size_t>(Chunk));
    FCurrent += Chunk;
    while (Held() > FWritePoint) WriteOut(false);
    Src += Chunk;
    aCount -= Chunk;
  }
}

void TAbDfOutputWindow::AddStoredBlock(TAbDfInBitStream &aReader, int32_t aCount) {
  OVK_ASSERT(aCount >= 0 && aCount <= 65535, "TAbDfOutputWindow.AddStoredBlock: block too large");
  if (aCount == 0) return;
  owEnsureRoom(aCount);
  // Chunk by chunk, each summed while it is in the cache and followed by the
  // slices that are due; a chunk that the data ends inside is not added.
  // Asked for a chunk at a time, the reader makes the same reads of its
  // source as for the whole block.
  owSumUpTo(FCurrent);
  while (aCount > 0) {
    const int32_t Chunk = std::min(aCount, StoredChunk);
    aReader.ReadBuffer(FCurrent, Chunk);
    FCurrent += Chunk;
    owSumUpTo(FCurrent);
    while (Held() > FWritePoint) WriteOut(false);
    aCount -= Chunk;
  }
}

int64_t TAbDfOutputWindow::Position() {
  if (FTestOnly) return FStreamPos + Held();
  return FStream->Position() + Held();
}

uint32_t TAbDfOutputWindow::Checksum() {
  if (Held() > 0) WriteOut(true);
  return FUseCRC32 ? ~FChecksum : FChecksum;
}

} // namespace ovk
