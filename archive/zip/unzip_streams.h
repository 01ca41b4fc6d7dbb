// The two streams around a decoder while one ZIP item is extracted.
//
// TAbUnzipSubsetStream is the input side: a window onto the archive stream
// that holds exactly the item's stored bytes, so that a decoder can never read
// into the next record. TAbUnzipOutputStream is the output side: it runs the
// CRC-32 over everything written, counts the bytes, turns the count into a
// percentage of the expected size for the progress event and raises
// EAbUserAbort when the event asks to stop. With a size limit set it is also
// the one place that holds an item to its declared size, whatever the method:
// a write past the limit passes on the bytes up to it and raises
// EAbZipItemTooLong.
//
// TAbWriteBehindStream sits between that wrapper and the output file of a
// large item: a thread of its own writes the file while the decoder goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/byte_block.h"
#include "platform/streams.h"

namespace ovk {

// The archive's item-progress event: a percentage from 0 to 100 and a flag the
// handler sets to stop the extraction.
using TAbProgressEvent = std::function<void(uint8_t Progress, bool &Abort)>;

// Read-only window [start, start + size) of an inner stream, starting at the
// inner stream's position when the window is made. Positions reported by Seek
// are relative to the window's start. The inner stream is not owned.
class TAbUnzipSubsetStream : public TStream {
public:
  // aStreamSize comes from the archive's directory and is untrusted: a
  // negative size gives an empty window, and the end is clamped to the
  // largest position a stream can have.
  TAbUnzipSubsetStream(TStream &aStream, int64_t aStreamSize);

  // Reads at most the bytes left before the window's end, from wherever the
  // inner stream stands.
  int64_t Read(void *Buffer, int64_t Count) override;
  // Raises EAbException "TAbUnzipSubsetStream.Write not supported".
  int64_t Write(const void *Buffer, int64_t Count) override;
  // The target is clamped to the window; the inner stream is moved only when
  // the position changes. Returns the position relative to the window's start.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

private:
  TStream &FStream;
  int64_t FStartPos; // absolute positions in FStream
  int64_t FCurPos;
  int64_t FEndPos;
};

// Write-only wrapper of the destination of one item. The destination is not
// owned.
class TAbUnzipOutputStream : public TStream {
public:
  explicit TAbUnzipOutputStream(TStream &aStream);

  // Raises EAbException "TAbUnzipOutputStream.Read not supported".
  int64_t Read(void *Buffer, int64_t Count) override;
  // Runs the Count bytes through the CRC register, writes them to the
  // destination and counts what the destination took; then reports a changed
  // percentage to OnProgress. Returns the destination's count. When the
  // bytes would pass SizeLimit, only those up to it go through, and then
  // EAbZipItemTooLong is raised.
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Passed to the destination unchanged; CRC and counters stay as they are.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // The finished CRC-32 of every byte written so far.
  uint32_t CRC32() const { return ~FCRC32; }
  int64_t BytesWritten() const { return FBytesWritten; }
  TStream &Stream() const { return FStream; }
  int64_t UncompressedSize() const { return FUncompressedSize; }
  void SetUncompressedSize(int64_t Value) { FUncompressedSize = Value; }
  // The most bytes the destination may receive; negative (the default) for
  // no limit.
  int64_t SizeLimit() const { return FSizeLimit; }
  void SetSizeLimit(int64_t Value) { FSizeLimit = Value; }
  const TAbProgressEvent &OnProgress() const { return FOnProgress; }
  void SetOnProgress(TAbProgressEvent Value) { FOnProgress = std::move(Value); }

private:
  int64_t FBytesWritten = 0;
  uint32_t FCRC32 = 0xFFFFFFFFu; // running register; CRC32() complements it
  uint8_t FCurrentProgress = 0;  // last percentage reported
  TStream &FStream;
  int64_t FUncompressedSize = 0; // expected total, from the directory (untrusted)
  int64_t FSizeLimit = -1;
  TAbProgressEvent FOnProgress;
};

// Write-behind: what is written is gathered in one of a few fixed buffers;
// each full buffer goes to a thread of this stream's own, which writes it
// to the destination in order while the caller fills the next. The caller
// waits only when every buffer is taken, so memory stays constant and the
// destination's write time overlaps the caller's work; when every buffer is
// taken and the thread has not started on the oldest, the caller writes that
// one itself instead of waiting. A failure of the
// destination is kept and raised on the caller's thread: at the next
// buffer handed over, or by Finish. The thread lives from the constructor
// to Finish or Abandon (the destructor abandons) and never longer. The
// destination is not owned; nothing else may use it until then.
class TAbWriteBehindStream : public TStream {
public:
  // Four of 1 MiB: one block of memory that takes large pages where the
  // system has them (a page fault per 4 KiB page is a good part of the cost
  // of filling fresh memory).
  static constexpr int64_t DefaultBufferSize = int64_t{1} << 20;
  static constexpr int DefaultBufferCount = 4;

  // Starts the thread: std::system_error when it cannot be started, and
  // std::bad_alloc without memory for the buffers (aBufferCount of
  // aBufferSize bytes, two at least).
  explicit TAbWriteBehindStream(TStream &aStream, int64_t aBufferSize = DefaultBufferSize,
                                int aBufferCount = DefaultBufferCount);
  ~TAbWriteBehindStream() override;
  TAbWriteBehindStream(const TAbWriteBehindStream &) = delete;
  TAbWriteBehindStream &operator=(const TAbWriteBehindStream &) = delete;

  // Raises EAbException "TAbWriteBehindStream.Read not supported".
  int64_t Read(void *Buffer, int64_t Count) override;
  // Takes all Count bytes (or raises the destination's failure).
  int64_t Write(const void *Buffer, int64_t Count) override;
  // Asking the position costs nothing; any other seek first waits until
  // every byte given is written, then moves the destination.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Writes out every byte given, stops the thread and raises the
  // destination's failure, if any (again at every later call).
  void Finish();
  // After the caller's own failure aFailure: what was given before it is
  // written out as if there were no write-behind, and the first failure in
  // the order of the bytes is raised: the destination's when writing them
  // failed, else aFailure.
  [[noreturn]] void FinishAfter(std::exception_ptr aFailure);
  // Stops the thread at its next buffer; what is not written yet is dropped
  // and nothing is raised.
  void Abandon() noexcept;

  TStream &Stream() const { return FStream; }

private:
  struct TChunk {
    uint8_t *Data;
    int64_t Length;
  };
  void WriterLoop();
  // Writes the oldest queued buffer (aLock, on FMutex, is released
  // meanwhile) and gives it back free.
  void WriteOldest(std::unique_lock<std::mutex> &aLock);
  void TakeBuffer();   // a free buffer as FCurrent, waiting for one
  void HandOver();     // FCurrent (FFill bytes) queued for the thread
  void WaitWritten();  // until nothing is queued or being written
  void Stop(bool aDrop) noexcept;
  void RaiseFailure(); // under FMutex, held by the caller

  TStream &FStream;
  const int64_t FBufferSize;
  TByteBlock FBuffers; // the buffers, one after another
  // The caller's side.
  uint8_t *FCurrent = nullptr;
  int64_t FFill = 0;
  int64_t FPosition = 0;
  bool FStopped = false;
  // Shared with the thread, under FMutex.
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TChunk> FQueue;
  std::vector<uint8_t *> FFree;
  bool FWriting = false;
  bool FStopping = false;
  bool FDropping = false;
  std::exception_ptr FFailure;
  std::thread FThread;
};

} // namespace ovk
