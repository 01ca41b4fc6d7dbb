// The streams ovk-unzip hands to the engine instead of a file.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/streams.h"

namespace ovk {

// Standard output (or any file descriptor) as the destination of one item
// after another, for -p. A pipe cannot seek, but the engine's decoders may
// set their destination's position: the legacy methods' window stream seeks
// to position 0 when it starts and to each chunk's position before writing
// it, always the current end. So the position starts at 0 for every item
// (StartItem) and only a seek to the current end is accepted; any other seek
// and every read raise EAbException. Writes are gathered in a buffer of
// BufferSize bytes and written out when it fills and at Flush.
class TPipeOutputStream : public TStream {
public:
  static constexpr size_t BufferSize = 64 * 1024;

  explicit TPipeOutputStream(int aFd);
  ~TPipeOutputStream() override; // writes out what is left, errors ignored

  // Starts a new item: the position is 0 again.
  void StartItem() { FPosition = 0; }
  // Writes out the buffer; EWriteError when the descriptor refuses (a
  // closed pipe, a full disk).
  void Flush();

  int64_t Read(void *Buffer, int64_t Count) override;
  int64_t Write(const void *Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FPosition; }

private:
  void WriteOut(const uint8_t *aData, size_t aCount);
  int FFd;
  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FUsed = 0;
  int64_t FPosition = 0; // bytes of the current item so far
};

} // namespace ovk
