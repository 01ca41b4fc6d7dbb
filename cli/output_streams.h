// The streams ovk-unzip hands to the engine instead of a file.
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string_view>
#include <vector>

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

// The length of the longest start of aText that does not end inside a UTF-8
// sequence: a lead byte whose continuation bytes have not all come yet is
// left for later (bytes that are no UTF-8 at all are not held back).
size_t CompleteUtf8Prefix(std::string_view aText);

// Text for a descriptor, written through the platform console (WriteToFd):
// on a Windows console as UTF-16, like the prompts, so that listings and
// messages show every name whatever the console's code page; elsewhere the
// bytes as they are. Text is gathered and written out at each flush and
// when aBufferSize bytes are waiting, never cutting a UTF-8 sequence in two.
// Write errors are ignored, as the standard streams' are.
class TFdTextBuffer : public std::streambuf {
public:
  explicit TFdTextBuffer(int aFd, size_t aBufferSize = 16 * 1024);
  ~TFdTextBuffer() override; // writes out what is left

protected:
  int_type overflow(int_type aCh) override;
  int sync() override;

private:
  void WriteOut(bool aAll);
  int FFd;
  std::vector<char> FBuffer;
};

} // namespace ovk
