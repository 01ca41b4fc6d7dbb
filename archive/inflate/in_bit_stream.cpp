#include "archive/inflate/in_bit_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "archive/exceptions.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

// Zero bytes after the buffer proper: a word taken at FBufEnd - 1 stays
// inside the allocation, and so do the inflate fast loop's word reads, which
// reach up to 14 bytes past FBufEnd.
constexpr int32_t BufferTail = 24;

// The buffer of the last reader that ended on this thread, taken by the
// next one: a thread that decodes many small streams one after another takes
// no memory from the heap for them. A reader started while another runs on
// the same thread (from a progress callback) finds none and makes its own.
thread_local std::unique_ptr<uint8_t[]> tSpareBuffer;

[[noreturn]] void RaiseNoMoreData(const char *aOperation) {
  throw EAbInternalInflateError(std::string("no more compressed data in stream [TAbDfInBitStream.") +
                                aOperation + "]");
}

} // namespace

TAbDfInBitStream::TAbDfInBitStream(TStream *aStream, int64_t aStreamSize, TAbProgressStep aOnProgress)
    : FStream(aStream) {
  OVK_ASSERT(aStream != nullptr, "TAbDfInBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  FBuffer = std::move(tSpareBuffer);
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<uint8_t[]>(BufferSize + BufferTail);
  std::memset(FBuffer.get(), 0, BufferTail);
  FBufPos = FBuffer.get();
  FBufEnd = FBuffer.get();
  if (aOnProgress && aStreamSize > 0) {
    FOnProgress = std::move(aOnProgress);
    FStreamSize = aStreamSize;
  }
}

TAbDfInBitStream::~TAbDfInBitStream() {
  try {
    Finish();
  } catch (...) {
    // A source that cannot be repositioned here has already failed the run;
    // Finish reports it when called on purpose.
  }
  if (!tSpareBuffer) tSpareBuffer = std::move(FBuffer);
}

void TAbDfInBitStream::Finish() {
  if (FFinished || !FBuffer) return;
  FFinished = true;
  // The source stands after the last byte read. Give back the unread bytes
  // of the buffer and the whole unread bytes of the bit buffer; appended zero
  // bytes were never read from the source. A corrupt stream that consumed
  // some of those zeros stops at the source's end, never beyond it.
  const int64_t Current = FStream->Seek(0, soCurrent);
  const int64_t Target = Current - Unread() + FFakeCount - FBitsLeft / 8;
  FStream->Seek(std::min(Target, Current), soBeginning);
}

bool TAbDfInBitStream::ibsFillBuffer() {
  const int64_t Kept = Unread();
  OVK_ASSERT(Kept < 4, "TAbDfInBitStream.ibsFillBuffer: the buffer should be almost empty");
  // Appended zeros sit at the end of the valid bytes; those among the kept
  // bytes stay appended zeros.
  const int32_t FakeKept = static_cast<int32_t>(std::min<int64_t>(FFakeCount, Kept));
  if (FakeKept == 0) {
    // A source kept in memory is read where it is when a whole buffer's
    // worth follows, plus the tail that word reads may touch (true bytes of
    // the stream there, not zeros, which the readers allow): the kept bytes
    // are the ones right before the source's position. Positions, counts
    // and progress are those of the copying fill; nothing is written there.
    int64_t Available = 0;
    const uint8_t *Room = FStream->ReadRoom(Available);
    const int64_t Wanted = BufferSize - Kept;
    if (Room && Available >= Wanted + BufferTail) {
      FStream->Seek(Wanted, soCurrent);
      FBufPos = const_cast<uint8_t *>(Room) - Kept;
      FBufEnd = FBufPos + BufferSize;
      FFakeCount = 0;
      ibsReportProgress(Wanted);
      return true;
    }
  }
  uint8_t *Buf = FBuffer.get();
  if (Kept > 0) std::memmove(Buf, FBufPos, static_cast<size_t>(Kept));
  const int64_t FirstRead = FStream->Read(Buf + Kept, BufferSize - Kept);
  return ibsCompleteFill(Kept, FakeKept, Kept + std::max<int64_t>(FirstRead, 0), FirstRead);
}

bool TAbDfInBitStream::ibsCompleteFill(int64_t aKept, int32_t aFakeKept, int64_t aTotal, int64_t aLastRead) {
  uint8_t *Buf = FBuffer.get();
  int64_t Total = aTotal;
  int64_t LastRead = aLastRead;
  while (Total < 4 && LastRead > 0) {
    LastRead = FStream->Read(Buf + Total, BufferSize - Total);
    if (LastRead > 0) Total += LastRead;
  }
  FBufPos = Buf;
  FBufEnd = Buf + Total;
  if (Total == 0) return false;
  if (LastRead <= 0 && Total % 4 != 0) {
    const int64_t Pad = 4 - Total % 4;
    std::memset(FBufEnd, 0, static_cast<size_t>(Pad));
    FBufEnd += Pad;
    FFakeCount = aFakeKept + static_cast<int32_t>(Pad);
  } else {
    FFakeCount = aFakeKept;
  }
  // Keep the tail beyond the valid bytes zero for word reads near the end.
  std::memset(FBufEnd, 0, BufferTail);
  ibsReportProgress(Total - aKept);
  return true;
}

void TAbDfInBitStream::ibsReportProgress(int64_t aBytesRead) {
  if (!FOnProgress) return;
  FByteCount += aBytesRead;
  // Rounded to the nearest integer, halves to even (the default rounding
  // mode of lrint).
  FOnProgress(static_cast<int>(std::lrint(static_cast<double>(FByteCount) * 100.0 /
                                          static_cast<double>(FStreamSize))));
}

uint32_t TAbDfInBitStream::ibsTakeWord() {
  const uint32_t Word = LoadLE32(FBufPos);
  FBufPos += 4;
  return Word;
}

uint32_t TAbDfInBitStream::PeekMoreBits(int32_t aCount) {
  const int32_t k = aCount - FBitsLeft;
  if (k <= 0) return FBitBuffer & AbDfBitMasks[std::clamp(aCount, 0, 32)];
  uint32_t Word = 0;
  if (Unread() >= 4 || ibsFillBuffer()) Word = LoadLE32(FBufPos);
  const uint64_t Wide = static_cast<uint64_t>(FBitBuffer) |
                        static_cast<uint64_t>(Word & AbDfBitMasks[std::min(k, 32)]) << FBitsLeft;
  return static_cast<uint32_t>(Wide);
}

void TAbDfInBitStream::DiscardMoreBits(int32_t aCount) {
  ibsDiscard(aCount, "DiscardMoreBits");
}

void TAbDfInBitStream::ibsDiscard(int32_t aCount, const char *aOperation) {
  if (aCount < 1 || aCount > 32)
    throw EAbInternalInflateError(
        std::string("count of bits must be between 1 and 32 inclusive [TAbDfInBitStream.") + aOperation +
        "]");
  FPeekCount = 0;
  if (aCount <= FBitsLeft) {
    FBitBuffer = aCount == 32 ? 0 : FBitBuffer >> aCount;
    FBitsLeft -= aCount;
    return;
  }
  if (Unread() == 0) RaiseNoMoreData(aOperation);
  const int32_t k = aCount - FBitsLeft;
  const uint32_t Word = ibsTakeWord();
  FBitBuffer = k == 32 ? 0 : Word >> k;
  FBitsLeft = 32 - k;
}

uint32_t TAbDfInBitStream::ReadBits(int32_t aCount) {
  if (aCount < 1 || aCount > 16)
    throw EAbInternalInflateError(
        "count of bits must be between 1 and 16 inclusive [TAbDfInBitStream.ReadBits]");
  if (aCount <= FBitsLeft) {
    const uint32_t Result = FBitBuffer & AbDfBitMasks[aCount];
    FBitBuffer >>= aCount;
    FBitsLeft -= aCount;
    return Result;
  }
  const int32_t k = aCount - FBitsLeft;
  if (Unread() < 4 && !ibsFillBuffer()) RaiseNoMoreData("ReadBits");
  const uint32_t Word = ibsTakeWord();
  const uint32_t Result = FBitBuffer | (Word & AbDfBitMasks[k]) << FBitsLeft;
  FBitBuffer = Word >> k;
  FBitsLeft = 32 - k;
  return Result;
}

bool TAbDfInBitStream::ReadBit() {
  if (FBitsLeft == 0) {
    if (Unread() < 4 && !ibsFillBuffer()) RaiseNoMoreData("ReadBit");
    FBitBuffer = ibsTakeWord();
    FBitsLeft = 32;
  }
  const bool Result = (FBitBuffer & 1) != 0;
  FBitBuffer >>= 1;
  --FBitsLeft;
  return Result;
}

void TAbDfInBitStream::AlignToByte() {
  const int32_t Drop = FBitsLeft % 8;
  FBitBuffer >>= Drop;
  FBitsLeft -= Drop;
}

void TAbDfInBitStream::ReadBuffer(void *aBuffer, int32_t aCount) {
  int32_t Copied = 0;
  ReadBuffer(aBuffer, aCount, Copied);
}

void TAbDfInBitStream::ReadBuffer(void *aBuffer, int32_t aCount, int32_t &aCopied) {
  OVK_ASSERT(FBitsLeft % 8 == 0,
             "TAbDfInBitStream.ReadBuffer. cannot read a buffer unless the stream is byte-aligned");
  uint8_t *Dest = static_cast<uint8_t *>(aBuffer);
  int64_t Wanted = std::max(aCount, 0);
  aCopied = 0;
  // Whole bytes still in the bit buffer come first, lowest byte first.
  while (FBitsLeft > 0 && Wanted > 0) {
    *Dest++ = static_cast<uint8_t>(FBitBuffer);
    FBitBuffer = FBitsLeft == 8 ? 0 : FBitBuffer >> 8;
    FBitsLeft -= 8;
    --Wanted;
    ++aCopied;
  }
  for (;;) {
    const int64_t Chunk = std::min(Wanted, Unread());
    std::memcpy(Dest, FBufPos, static_cast<size_t>(Chunk));
    Dest += Chunk;
    FBufPos += Chunk;
    Wanted -= Chunk;
    aCopied += static_cast<int32_t>(Chunk);
    if (Wanted == 0) break;
    // The buffer is empty. A fill whose bytes would all be copied out goes
    // straight to the destination; with fewer than four bytes it becomes an
    // ordinary fill that kept nothing.
    if (Wanted >= BufferSize && FBitsLeft == 0) {
      const int64_t FirstRead = FStream->Read(Dest, BufferSize);
      if (FirstRead >= 4) {
        FFakeCount = 0;
        ibsReportProgress(FirstRead);
        Dest += FirstRead;
        Wanted -= FirstRead;
        aCopied += static_cast<int32_t>(FirstRead);
        if (Wanted == 0) break;
        continue;
      }
      if (FirstRead > 0) std::memcpy(FBuffer.get(), Dest, static_cast<size_t>(FirstRead));
      if (!ibsCompleteFill(0, 0, std::max<int64_t>(FirstRead, 0), FirstRead)) RaiseNoMoreData("ReadBuffer");
      continue;
    }
    if (!ibsFillBuffer()) RaiseNoMoreData("ReadBuffer");
  }
  // Callers read at least the bytes of the bit buffer, which is now empty.
  if (FBitsLeft == 0) FBitBuffer = 0;
}

} // namespace ovk
