#include "archive/zip/legacy_methods.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/exceptions.h"
#include "archive/zip/sliding_window_stream.h"
#include "platform/byte_order.h"

namespace ovk {

TAbUnzipHelper::TAbUnzipHelper(TStream &InputStream, TStream &OutputStream)
    : FOutStream(OutputStream), FOutBuf(std::make_unique_for_overwrite<uint8_t[]>(OutBufSize)),
      FZStream(InputStream) {}

TAbUnzipHelper::~TAbUnzipHelper() = default;

void TAbUnzipHelper::Execute() {
  FInPos = 0;
  FInCnt = 0;
  FInputEnded = false;
  FInEof = false;
  FBitBuf = 0;
  FBitCount = 0;
  FRealBits = 0;
  FOutSent = 0;
  FOutPos = 0;
  FOutBufWasFull = false;
  uzSetFlushPoint();

  if (FCompressionMethod < 1 || FCompressionMethod > 6) throw EAbZipInvalidMethod();

  std::unique_ptr<TabSlidingWindowStream> Window;
  if (FCompressionMethod >= 2) {
    Window = std::make_unique<TabSlidingWindowStream>(FOutStream);
    FWindow = Window.get();
    FOutWriter = FWindow;
  } else {
    FOutWriter = &FOutStream;
  }
  try {
    switch (FCompressionMethod) {
    case 1: uzUnshrink(); break;
    case 6: uzExplode(); break;
    default: uzExpand(); break;
    }
  } catch (...) {
    // Pass on what was decoded; the first failure is the one reported.
    try {
      FlushOutBuf();
      if (Window) Window->Flush();
    } catch (...) {
    }
    FWindow = nullptr;
    FOutWriter = nullptr;
    throw;
  }
  FlushOutBuf();
  if (Window) Window->Flush();
  FWindow = nullptr;
  FOutWriter = nullptr;
}

// Tops the bit buffer up to more than 56 bits: input bytes while there are
// any, then the padding that stands for bits past the end.
void TAbUnzipHelper::uzFillBits() {
  // Whole bytes while 8 input bytes are at hand: one load, no loop.
  if (FInCnt - FInPos >= 8) {
    const uint64_t Word = LoadLE64(FInBuf.data() + FInPos);
    const uint32_t Bytes = (63 - FBitCount) >> 3;
    FBitBuf |= Word << FBitCount; // bits past the taken bytes are cut off below
    FBitCount += Bytes * 8;
    FBitBuf &= FBitCount == 64 ? ~uint64_t{0} : (uint64_t{1} << FBitCount) - 1;
    FRealBits += Bytes * 8;
    FInPos += static_cast<int32_t>(Bytes);
    return;
  }
  while (FBitCount <= 56) {
    if (FInPos < FInCnt) {
      FBitBuf |= static_cast<uint64_t>(FInBuf[FInPos++]) << FBitCount;
      FBitCount += 8;
      FRealBits += 8;
    } else if (!FInputEnded) {
      const int64_t Got = FZStream.Read(FInBuf.data(), InBufSize);
      FInPos = 0;
      FInCnt = Got > 0 ? static_cast<int32_t>(Got) : 0;
      FInputEnded = FInCnt == 0;
    } else {
      FBitBuf |= static_cast<uint64_t>(FInBuf[0]) << FBitCount;
      FBitCount += 8;
    }
  }
}

void TAbUnzipHelper::FlushOutBuf() {
  const int32_t Count = FOutPos;
  if (Count == 0) return;
  FOutBufWasFull = Count == OutBufSize;
  // Counted as sent before the write, so that a failed write is not repeated
  // by the flush on the error path.
  FOutSent += Count;
  FOutPos = 0;
  uzSetFlushPoint();
  FOutWriter->WriteBuffer(FOutBuf.get(), Count);
}

void TAbUnzipHelper::uzSetFlushPoint() {
  // The expected size counts only while it lies ahead within one buffer.
  const int64_t ToSize = FUnCompressedSize - FOutSent;
  FOutFlushAt = ToSize > 0 && ToSize < OutBufSize ? static_cast<int32_t>(ToSize) : OutBufSize;
}

uint8_t TAbUnzipHelper::HistoryByte(int64_t aPos) {
  if (aPos < 0) return 0;
  if (aPos >= FOutSent) return FOutBuf[aPos - FOutSent];
  // The buffer still holds the tail of the previous full fill.
  if (FOutBufWasFull && aPos >= FOutSent - OutBufSize + FOutPos)
    return FOutBuf[aPos - FOutSent + OutBufSize];
  // Anywhere else: read it back from the sliding window.
  const int64_t Saved = FWindow->Position();
  FWindow->Seek(aPos, soBeginning);
  uint8_t b = 0;
  FWindow->ReadBuffer(&b, 1);
  FWindow->Seek(Saved, soBeginning);
  return b;
}

void TAbUnzipHelper::CopyFromHistory(int64_t aSource, uint32_t aLength) {
  while (aLength > 0) {
    // Fast stretch: source and target both in FOutBuf, no flush on the way.
    // Byte by byte, because the source may overlap the target.
    if (aSource >= FOutSent) {
      int64_t Run = std::min<int64_t>(aLength, OutBufSize - FOutPos - 1);
      const int64_t ToSize = FUnCompressedSize - (FOutSent + FOutPos);
      if (ToSize > 0) Run = std::min<int64_t>(Run, ToSize - 1);
      if (Run > 0) {
        uint8_t *Buf = FOutBuf.get();
        const uint8_t *Src = Buf + (aSource - FOutSent);
        uint8_t *Dst = Buf + FOutPos;
        if (Dst - Src >= Run)
          std::memcpy(Dst, Src, static_cast<size_t>(Run));
        else
          for (int64_t i = 0; i < Run; ++i) Dst[i] = Src[i];
        FOutPos += static_cast<int32_t>(Run);
        aSource += Run;
        aLength -= static_cast<uint32_t>(Run);
        continue;
      }
    }
    WriteOutByte(HistoryByte(aSource));
    ++aSource;
    --aLength;
  }
}

} // namespace ovk
