/*
 * Holds a decoder's recent output for reading back while older bytes go on to the destination.
 * Write appends to the last chunk and shifts the window whenever that chunk fills; Seek and Read
 * move a single cursor over what is held. The cursor is kept both as an offset in the window and
 * as a chunk with an offset in it, and the two must change together. Reading moves it too, so a
 * caller that has read history seeks back to the end before it writes again.
 */
#include "archive/zip/sliding_window_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace ovk {

TabSlidingWindowStream::TabSlidingWindowStream(TStream &aStream) : bsStream(aStream) {
  for (auto &Chunk : bsChunks) Chunk = std::make_unique<uint8_t[]>(ChunkSize); // zero-filled
  bsStream.SetPosition(0);
}

TabSlidingWindowStream::~TabSlidingWindowStream() {
  try {
    Flush();
  } catch (...) {
    // The owner's finish step has already reported any failure or is
    // unwinding another one.
  }
}

int64_t TabSlidingWindowStream::Read(void *Buffer, int64_t Count) {
  const int64_t Position = bsBufferStart + bsPosInBuffer;
  Count = std::min<int64_t>({Count, HistorySize, bsSize - Position});
  if (Count <= 0) return 0;
  auto *Out = static_cast<uint8_t *>(Buffer);
  int64_t Left = Count;
  while (Left > 0) {
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Left, ChunkSize - bsPosInChunk));
    std::memcpy(Out, bsChunks[bsCurChunk].get() + bsPosInChunk, Part);
    Out += Part;
    Left -= Part;
    bsPosInChunk += Part;
    if (bsPosInChunk == ChunkSize) {
      // Only reached before the end of the data, so chunk 4 is never passed.
      ++bsCurChunk;
      bsPosInChunk = 0;
    }
  }
  bsPosInBuffer += Count;
  return Count;
}

int64_t TabSlidingWindowStream::Write(const void *Buffer, int64_t Count) {
  if (bsBufferStart + bsPosInBuffer != bsSize)
    throw Exception("TabSlidingWindowStream.Write: Not at end of stream");
  Count = std::min<int64_t>(Count, HistorySize);
  if (Count <= 0) return 0;
  // At the end the cursor stands in chunk 4 at bsLastPos.
  const auto *In = static_cast<const uint8_t *>(Buffer);
  int64_t Left = Count;
  while (Left > 0) {
    // With bsLastPos at 8000, a write of 500 bytes puts 192 here, shifts, and puts 308 at the
    // start of the new chunk 4.
    const int32_t Part = static_cast<int32_t>(std::min<int64_t>(Left, ChunkSize - bsLastPos));
    std::memcpy(bsChunks[ChunkCount - 1].get() + bsLastPos, In, Part);
    In += Part;
    Left -= Part;
    bsLastPos += Part;
    bsDirty = true;
    if (bsLastPos == ChunkSize) bsShiftWindow();
  }
  bsSize += Count;
  bsCurChunk = ChunkCount - 1;
  bsPosInChunk = bsLastPos;
  bsPosInBuffer = bsSize - bsBufferStart;
  return Count;
}

int64_t TabSlidingWindowStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t NewPos;
  switch (Origin) {
  case soBeginning: NewPos = Offset; break;
  case soCurrent: NewPos = bsBufferStart + bsPosInBuffer + Offset; break;
  case soEnd: NewPos = bsSize + Offset; break;
  default: throw Exception("TabSlidingWindowStream.Seek: invalid origin");
  }
  if (NewPos < bsBufferStart || NewPos > bsSize)
    throw Exception("TabSlidingWindowStream.Seek: invalid new position");
  bsPosInBuffer = NewPos - bsBufferStart;
  // With 8500 bytes written bsBufferStart is -24576, so position 8000 has window offset 32576:
  // chunk 3, offset 8000.
  bsCurChunk = static_cast<int32_t>(bsPosInBuffer / ChunkSize);
  bsPosInChunk = static_cast<int32_t>(bsPosInBuffer % ChunkSize);
  return NewPos;
}

void TabSlidingWindowStream::Flush() {
  if (!bsDirty) return;
  for (int32_t i = 0; i < ChunkCount; ++i) {
    const int64_t Start = bsBufferStart + int64_t{i} * ChunkSize;
    // bsBufferStart moves in whole chunks, so a chunk lies entirely before position 0 or entirely
    // after it.
    if (Start < 0) continue;
    bsWriteChunk(i, Start, i == ChunkCount - 1 ? bsLastPos : ChunkSize);
  }
  // Cleared only once every chunk is written, so the destructor tries again after a failed Flush.
  bsDirty = false;
}

void TabSlidingWindowStream::bsWriteChunk(int32_t aIndex, int64_t aStart, int32_t aCount) {
  if (bsStream.Seek(aStart, soBeginning) == -1)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: seek failed");
  if (aCount > 0 && bsStream.Write(bsChunks[aIndex].get(), aCount) != aCount)
    throw Exception("TabSlidingWindowStream.bsWriteChunk: write failed");
}

void TabSlidingWindowStream::bsShiftWindow() {
  // This must come before the rotation, which makes chunk 0's memory the new chunk 4, to be
  // overwritten. The first four shifts write nothing; the fifth, at 40960 bytes, writes positions
  // 0 to 8191.
  if (bsBufferStart >= 0) bsWriteChunk(0, bsBufferStart, ChunkSize);
  std::rotate(bsChunks.begin(), bsChunks.begin() + 1, bsChunks.end());
  bsBufferStart += ChunkSize;
  bsLastPos = 0;
  bsCurChunk = ChunkCount - 1;
  bsPosInChunk = 0;
}

} // namespace ovk
