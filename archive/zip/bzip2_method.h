// ZIP method 12: bzip2, through libbz2.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/streams.h"

namespace ovk {

// Read-only stream of the data decompressed from a bzip2 stream that starts
// at the source's position. A negative result of the library's decompression
// step raises EBZDecompressionError ("error %d"); the end of the bzip2 stream,
// or of the source before it, ends the data (Read returns what it has, then 0).
class TBZDecompressionStream : public TStream {
public:
  explicit TBZDecompressionStream(TStream &aSource);
  ~TBZDecompressionStream() override;
  TBZDecompressionStream(const TBZDecompressionStream &) = delete;
  TBZDecompressionStream &operator=(const TBZDecompressionStream &) = delete;

  int64_t Read(void *Buffer, int64_t Count) override;
  // Not supported: EStreamError.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Only the position can be asked (Seek(0, soCurrent)); EStreamError else.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
  struct TState;
  std::unique_ptr<TState> FState;
  TStream &FSource;
  int64_t FPosition = 0;
};

// Decompresses exactly aUncompressedSize bytes from aInput into aOutput; data
// that end early are the stream read error (EReadError), a bzip2 stream that
// goes on past them EAbZipItemTooLong. With aThreads > 1 the stream's blocks
// are decoded side by side (bzip2_blocks.h); aInput must then be able to go
// back to its position (Seek), and the result, errors and bytes written
// before them included, is the one-thread result.
void DecodeBzip2Item(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, int aThreads = 1);

} // namespace ovk
