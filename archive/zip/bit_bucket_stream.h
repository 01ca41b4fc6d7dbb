// TAbBitBucketStream: the destination of an item that is only tested.
//
// It discards what is written but keeps the most recent bytes in a ring, so
// that a decoder may still seek a little way back and read its own output.
// The ring holds the kept size (4 096, 8 192 or 32 768 bytes) plus 1 024.
//
// Ring layout: FTail is where the next byte written goes; the FBufSize bytes
// before it (wrapping) are the last ones written, the newest just before
// FTail. The read cursor FBufPosn stands (FSize - FPosn) bytes behind FTail.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/streams.h"

namespace ovk {

class TAbBitBucketStream : public TStream {
public:
  static constexpr int32_t DefaultKeptSize = 32768;
  static constexpr int32_t RingSlack = 1024;

  // aBufSize other than 4 096, 8 192 or 32 768 means 32 768.
  explicit TAbBitBucketStream(int32_t aBufSize = DefaultKeptSize);

  // Reads only bytes still in the ring between the read cursor and the end;
  // anything else raises EAbBBSReadTooManyBytes.
  int64_t Read(void *Buffer, int64_t Count) override;
  // Keeps the last bytes in the ring; size and position become the new end.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Targets above (size - ring size), from 0 up to the size, are valid
  // (EAbBBSSeekOutsideBuffer otherwise).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }

  // Sets the size directly (used by other archive kinds).
  // The ring is cleared when the size grows: bytes never written read as 0.
  void ForceSize(int64_t aSize);
  int32_t BufSize() const { return FBufSize; }
  // Empty again (size and position 0), the ring kept for the next use.
  void Reset() { FBufPosn = 0, FPosn = 0, FSize = 0, FTail = 0; }

private:
  std::unique_ptr<uint8_t[]> FBuffer; // the ring
  int32_t FBufSize;
  int32_t FBufPosn = 0; // read cursor in the ring
  int64_t FPosn = 0;    // stream position
  int64_t FSize = 0;    // bytes written
  int32_t FTail = 0;    // write cursor in the ring
};

} // namespace ovk
