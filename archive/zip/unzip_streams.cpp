#include "archive/zip/unzip_streams.h"

#include <algorithm>
#include <limits>

#include "archive/crc32.h"
#include "archive/exceptions.h"
#include "archive/utilities.h"

namespace ovk {

// ---- TAbUnzipSubsetStream ----

TAbUnzipSubsetStream::TAbUnzipSubsetStream(TStream &aStream, int64_t aStreamSize)
    : FStream(aStream) {
  FStartPos = FStream.Position();
  FCurPos = FStartPos;
  const int64_t Room = std::numeric_limits<int64_t>::max() - FStartPos;
  FEndPos = FStartPos + std::clamp<int64_t>(aStreamSize, 0, Room);
}

int64_t TAbUnzipSubsetStream::Read(void *Buffer, int64_t Count) {
  const int64_t Left = FEndPos - FCurPos;
  if (Count > Left) Count = Left;
  if (Count <= 0) return 0;
  const int64_t Got = FStream.Read(Buffer, Count);
  if (Got > 0) FCurPos += Got;
  return Got;
}

int64_t TAbUnzipSubsetStream::Write(const void *, int64_t) {
  throw EAbException("TAbUnzipSubsetStream.Write not supported");
}

int64_t TAbUnzipSubsetStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Offsets are untrusted; saturate instead of overflowing.
  auto Add = [](int64_t Base, int64_t Delta) {
    int64_t R;
    if (__builtin_add_overflow(Base, Delta, &R))
      R = Delta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return R;
  };
  int64_t NewPos = FCurPos;
  switch (Origin) {
  case soBeginning: NewPos = Add(FStartPos, Offset); break;
  case soCurrent: NewPos = Add(FCurPos, Offset); break;
  case soEnd: NewPos = Add(FEndPos, Offset); break;
  }
  NewPos = std::clamp(NewPos, FStartPos, FEndPos);
  if (NewPos != FCurPos) {
    FStream.Seek(NewPos, soBeginning);
    FCurPos = NewPos;
  }
  return FCurPos - FStartPos;
}

// ---- TAbUnzipOutputStream ----

TAbUnzipOutputStream::TAbUnzipOutputStream(TStream &aStream) : FStream(aStream) {}

int64_t TAbUnzipOutputStream::Read(void *, int64_t) {
  throw EAbException("TAbUnzipOutputStream.Read not supported");
}

int64_t TAbUnzipOutputStream::Write(const void *Buffer, int64_t Count) {
  const bool TooLong = FSizeLimit >= 0 && Count > FSizeLimit - FBytesWritten;
  if (TooLong) Count = std::max<int64_t>(FSizeLimit - FBytesWritten, 0);
  UpdateCrc32(FCRC32, Buffer, Count);
  const int64_t Result = FStream.Write(Buffer, Count);
  if (Result > 0) FBytesWritten += Result;
  if (FOnProgress) {
    const uint8_t Progress = static_cast<uint8_t>(PercentOf(FBytesWritten, FUncompressedSize));
    if (Progress != FCurrentProgress) {
      bool Abort = false;
      FOnProgress(Progress, Abort);
      FCurrentProgress = Progress;
      if (Abort) throw EAbUserAbort();
    }
  }
  if (TooLong) throw EAbZipItemTooLong();
  return Result;
}

int64_t TAbUnzipOutputStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  return FStream.Seek(Offset, Origin);
}

} // namespace ovk
