/*
 * Swallows output and keeps only its tail in a circular buffer that a decoder can read back. Write
 * appends at FTail wherever the read cursor stood and puts the cursor at the new end, so looking
 * back takes a Seek and then a Read. FPosn and FBufPosn denote the same byte, as stream offset and
 * as ring index, and must move together.
 */
#include "archive/zip/bit_bucket_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/exceptions.h"

namespace ovk {

TAbBitBucketStream::TAbBitBucketStream(int32_t aBufSize) {
  const int32_t Kept =
      (aBufSize == 4096 || aBufSize == 8192 || aBufSize == 32768) ? aBufSize : DefaultKeptSize;
  FBufSize = Kept + RingSlack;
  // Not cleared: only bytes written are ever read back (one sink is made
  // per tested item).
  FBuffer = std::make_unique_for_overwrite<uint8_t[]>(FBufSize);
}

int64_t TAbBitBucketStream::Read(void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Checked before anything is copied, so a refused read leaves the cursor where it was.
  if (Count > FBufSize || Count > FSize - FPosn)
    throw EAbBBSReadTooManyBytes(static_cast<int32_t>(std::min<int64_t>(Count, INT32_MAX)));
  auto *Out = static_cast<uint8_t *>(Buffer);
  int64_t Left = Count;
  while (Left > 0) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Left, FBufSize - FBufPosn));
    std::memcpy(Out, FBuffer.get() + FBufPosn, Part);
    Out += Part;
    Left -= Part;
    FBufPosn = (FBufPosn + Part) % FBufSize;
  }
  FPosn += Count;
  return Count;
}

int64_t TAbBitBucketStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto *In = static_cast<const uint8_t *>(Buffer);
  // Only the last FBufSize bytes can stay in the ring.
  int64_t Skip = Count > FBufSize ? Count - FBufSize : 0;
  // The tail advances over skipped bytes as if they were stored: 6,000 bytes into an empty
  // 5,120-byte ring skip 880, and FTail ends at 880, which is 6,000 modulo 5,120.
  FTail = static_cast<int32_t>((FTail + Skip) % FBufSize);
  In += Skip;
  int64_t Left = Count - Skip;
  while (Left > 0) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Left, FBufSize - FTail));
    std::memcpy(FBuffer.get() + FTail, In, Part);
    In += Part;
    Left -= Part;
    FTail = (FTail + Part) % FBufSize;
  }
  FSize += Count;
  FPosn = FSize;
  FBufPosn = FTail;
  return Count;
}

void TAbBitBucketStream::ForceSize(int64_t aSize) {
  if (aSize > FSize) std::memset(FBuffer.get(), 0, static_cast<size_t>(FBufSize));
  FSize = aSize;
}

int64_t TAbBitBucketStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Target;
  switch (Origin) {
  case soBeginning: Target = Offset; break;
  case soCurrent: Target = FPosn + Offset; break;
  case soEnd: Target = FSize + Offset; break;
  default: throw EAbBBSInvalidOrigin();
  }
  // A position below 0 is no position of any stream; the ring is only
  // zero-filled there.
  if (Target <= FSize - FBufSize || Target > FSize || Target < 0) throw EAbBBSSeekOutsideBuffer();
  const int32_t Back = static_cast<int32_t>(FSize - Target);
  // Back is below FBufSize after the check above, so adding FBufSize keeps the sum from going
  // negative: FTail 100 and Back 300 give 4,920 in a 5,120-byte ring.
  FBufPosn = (FTail - Back + FBufSize) % FBufSize;
  FPosn = Target;
  return FPosn;
}

} // namespace ovk
