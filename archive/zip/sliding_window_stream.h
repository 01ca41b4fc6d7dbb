// TabSlidingWindowStream: the output of the legacy methods 2 to 6.
//
// The reduce and implode decoders copy from earlier output. This stream keeps
// the last 32 KiB written readable and sends the data on to the destination in
// 8 KiB chunks.
//
// Layout: five chunks of 8 192 bytes. Chunk 4 is always the one being filled;
// chunks 0-3 hold the 32 KiB before it. bsBufferStart is the absolute stream
// position of the first byte of chunk 0, so the window covers positions
// [bsBufferStart, bsSize) and the cursor position is bsBufferStart +
// bsPosInBuffer. bsBufferStart starts at -32 768: until 32 KiB are written the
// window reaches below position 0, and those positions read as zero bytes
// (the chunks are zero-filled when allocated).
//
// When chunk 4 becomes full the window shifts: chunk 0 goes to the destination
// at its absolute position (unless that is negative, i.e. before the data),
// the chunks rotate by reference and bsBufferStart grows by 8 192. Flush
// writes the chunks still held. Each chunk therefore reaches the destination
// once, in increasing position order, each write preceded by a seek to its
// absolute position; creating the stream sets the destination's position
// to 0, so the output always starts at the destination's beginning.
//
// Positions are 64-bit here (items larger than 2 GiB are legal ZIP items).
// Failures raise the plain ovk::Exception with the messages below.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/streams.h"

namespace ovk {

class TabSlidingWindowStream : public TStream {
public:
  static constexpr int32_t ChunkSize = 8192;
  static constexpr int32_t ChunkCount = 5;
  // History that stays readable behind the chunk being filled.
  static constexpr int32_t HistorySize = ChunkSize * (ChunkCount - 1);

  // Allocates the chunks and sets the destination's position to 0. The
  // destination is not owned.
  explicit TabSlidingWindowStream(TStream &aStream);
  // Writes what is still held (best effort: a failure here is swallowed, since
  // a destructor must not throw). Call Flush first to see failures.
  ~TabSlidingWindowStream() override;
  TabSlidingWindowStream(const TabSlidingWindowStream &) = delete;
  TabSlidingWindowStream &operator=(const TabSlidingWindowStream &) = delete;

  // At most HistorySize bytes from the position on, and not beyond the size.
  int64_t Read(void *Buffer, int64_t Count) override;
  // Only at the end of the stream ("TabSlidingWindowStream.Write: Not at end
  // of stream" otherwise); at most HistorySize bytes per call.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Targets from bsBufferStart to the size are valid ("TabSlidingWindowStream.
  // Seek: invalid new position" otherwise).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return bsSize; }

  // Writes every held chunk that lies at or after position 0 to the
  // destination, when anything is waiting.
  void Flush();

private:
  void bsWriteChunk(int32_t aIndex, int64_t aStart, int32_t aCount);
  void bsShiftWindow();

  std::array<std::unique_ptr<uint8_t[]>, ChunkCount> bsChunks;
  int64_t bsBufferStart = -HistorySize; // absolute position of chunk 0's first byte
  int32_t bsLastPos = 0;                // bytes used in chunk 4
  int32_t bsCurChunk = ChunkCount - 1;  // cursor: chunk index ...
  int32_t bsPosInChunk = 0;             // ... and offset in it
  int64_t bsPosInBuffer = HistorySize;  // cursor as an offset from bsBufferStart
  int64_t bsSize = 0;                   // bytes written in all
  bool bsDirty = false;                 // chunks hold data not yet written on
  TStream &bsStream;
};

} // namespace ovk
