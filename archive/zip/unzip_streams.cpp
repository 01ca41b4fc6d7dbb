/*
 * Carries one item's bytes from the archive through a decoder to its destination. The subset
 * stream bounds the input, the output stream checksums, counts and limits what is written, and the
 * write-behind stream moves the destination's writes to a second thread. There the caller fills a
 * buffer and queues it, and the oldest queued buffer is written and returned to the free list;
 * queue, free list and flags are shared under FMutex. Finish must be called before destruction,
 * since the destructor drops whatever is still unwritten.
 */
#include "archive/zip/unzip_streams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "archive/crc32.h"
#include "archive/exceptions.h"
#include "archive/utilities.h"
#include "platform/exceptions.h"

namespace ovk {

// ---- TAbUnzipSubsetStream ----

TAbUnzipSubsetStream::TAbUnzipSubsetStream(TStream &aStream, int64_t aStreamSize)
    : FStream(aStream) {
  FStartPos = FStream.Position();
  FCurPos = FStartPos;
  // The size is clamped to the room left before it is added, so the sum cannot overflow.
  const int64_t Room = std::numeric_limits<int64_t>::max() - FStartPos;
  FEndPos = FStartPos + std::clamp<int64_t>(aStreamSize, 0, Room);
}

int64_t TAbUnzipSubsetStream::Read(void *Buffer, int64_t Count) {
  const int64_t Left = FEndPos - FCurPos;
  if (Count > Left) Count = Left;
  if (Count <= 0) return 0;
  const int64_t Got = FStream.Read(Buffer, Count);
  // A short read advances only by what arrived, which keeps FCurPos in step with the inner stream.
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
    // A sum overflows only when both terms have the same sign, so the sign of Delta tells which
    // end to saturate to.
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
  // With a limit of 100 and 90 bytes written, a write of 25 is cut to 10; the exception follows
  // only after those 10 have gone through.
  if (TooLong) Count = std::max<int64_t>(FSizeLimit - FBytesWritten, 0);
  UpdateCrc32(FCRC32, Buffer, Count);
  const int64_t Result = FStream.Write(Buffer, Count);
  if (Result > 0) FBytesWritten += Result;
  if (FOnProgress) {
    const uint8_t Progress = static_cast<uint8_t>(PercentOf(FBytesWritten, FUncompressedSize));
    // Many small writes fall within one percent, so the handler runs only when the number changes.
    // It starts at 0, so an initial 0 is not reported.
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

// ---- TAbWriteBehindStream ----

TAbWriteBehindStream::TAbWriteBehindStream(TStream &aStream, int64_t aBufferSize, int aBufferCount)
    : FStream(aStream), FBufferSize(std::max<int64_t>(aBufferSize, 1)) {
  // Two at least: one filled while the other is written.
  const int Count = std::max(aBufferCount, 2);
  const size_t Size = static_cast<size_t>(FBufferSize);
  FBuffers.resize(Size * static_cast<size_t>(Count)); // not touched until written
  // Pushed in reverse because TakeBuffer pops from the back: the first buffer is used first.
  for (int i = Count - 1; i >= 0; --i) FFree.push_back(FBuffers.data() + Size * static_cast<size_t>(i));
  FPosition = FStream.Position();
  // Started last, when the buffers and the free list it works with are ready.
  FThread = std::thread([this] { WriterLoop(); });
}

TAbWriteBehindStream::~TAbWriteBehindStream() { Stop(true); }

int64_t TAbWriteBehindStream::Read(void *, int64_t) {
  throw EAbException("TAbWriteBehindStream.Read not supported");
}

int64_t TAbWriteBehindStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Once stopped there is no thread left to write, so the bytes go straight to the destination.
  if (FStopped) {
    const int64_t Result = FStream.Write(Buffer, Count);
    if (Result > 0) FPosition += Result;
    return Result;
  }
  const auto *P = static_cast<const uint8_t *>(Buffer);
  // With 1 MiB buffers and none begun, a write of 2.5 MiB queues two and leaves half a MiB in
  // FCurrent until a later write, seek or Finish.
  for (int64_t Left = Count; Left > 0;) {
    if (!FCurrent) TakeBuffer();
    const int64_t N = std::min(Left, FBufferSize - FFill);
    std::memcpy(FCurrent + FFill, P, static_cast<size_t>(N));
    FFill += N;
    P += N;
    Left -= N;
    if (FFill == FBufferSize) HandOver();
  }
  FPosition += Count;
  return Count;
}

int64_t TAbWriteBehindStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin == soCurrent) return FPosition;
  // The destination may be in use by the thread, so it is moved only after the queue has drained.
  if (!FStopped) WaitWritten();
  FPosition = FStream.Seek(Offset, Origin);
  return FPosition;
}

void TAbWriteBehindStream::Finish() {
  if (!FStopped) {
    // A partly filled buffer is known only to the caller's side; unless it is queued before Stop,
    // its bytes would be lost.
    if (FCurrent && FFill > 0) HandOver();
    Stop(false);
  }
  std::lock_guard Lock(FMutex);
  RaiseFailure();
}

void TAbWriteBehindStream::FinishAfter(std::exception_ptr aFailure) {
  Finish();
  std::rethrow_exception(aFailure);
}

void TAbWriteBehindStream::Abandon() noexcept { Stop(true); }

void TAbWriteBehindStream::WriterLoop() {
  std::unique_lock Lock(FMutex);
  for (;;) {
    // The caller may be writing a buffer itself in TakeBuffer; waiting for FWriting to clear keeps
    // two threads from using the destination at once. Stopping ends the loop only when the queue
    // is empty.
    FChanged.wait(Lock, [this] { return (!FQueue.empty() && !FWriting) || (FStopping && FQueue.empty()); });
    if (FQueue.empty()) return;
    WriteOldest(Lock);
  }
}

void TAbWriteBehindStream::WriteOldest(std::unique_lock<std::mutex> &aLock) {
  const TChunk Chunk = FQueue.front();
  FQueue.pop_front();
  // After a failure (or when told to drop) the rest only goes back free,
  // so that the caller never waits for a buffer in vain.
  if (!FFailure && !FDropping) {
    // FWriting guards the destination while the mutex is released, so the other side can queue
    // buffers during a slow write.
    FWriting = true;
    aLock.unlock();
    std::exception_ptr Failure;
    try {
      FStream.WriteBuffer(Chunk.Data, Chunk.Length);
    } catch (...) {
      // Kept rather than let out, because an exception leaving the thread's function would end the
      // program.
      Failure = std::current_exception();
    }
    aLock.lock();
    FWriting = false;
    if (Failure) FFailure = Failure;
  }
  FFree.push_back(Chunk.Data);
  FChanged.notify_all();
}

void TAbWriteBehindStream::TakeBuffer() {
  std::unique_lock Lock(FMutex);
  for (;;) {
    RaiseFailure();
    if (!FFree.empty()) break;
    // Every buffer is taken and the thread has not come to the oldest (on a
    // busy machine it may wait for a processor): the caller writes it
    // itself rather than wait. One writes at a time, always the oldest, so
    // the order stays.
    if (!FWriting && !FQueue.empty()) {
      WriteOldest(Lock);
      continue;
    }
    // With no buffer free and none in FCurrent, reaching this wait means one is being written, and
    // the notification after that write ends it. The loop then checks everything again.
    FChanged.wait(Lock);
  }
  FCurrent = FFree.back();
  FFree.pop_back();
  FFill = 0;
}

void TAbWriteBehindStream::HandOver() {
  {
    std::lock_guard Lock(FMutex);
    FQueue.push_back({FCurrent, FFill});
  }
  FCurrent = nullptr;
  FFill = 0;
  FChanged.notify_all();
}

void TAbWriteBehindStream::WaitWritten() {
  if (FCurrent && FFill > 0) HandOver();
  std::unique_lock Lock(FMutex);
  // An empty queue is not enough: WriteOldest removes a buffer before writing it.
  FChanged.wait(Lock, [this] { return FQueue.empty() && !FWriting; });
  RaiseFailure();
}

void TAbWriteBehindStream::Stop(bool aDrop) noexcept {
  if (FStopped) return;
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
    // When dropping, a write already under way still completes, but the buffers queued behind it
    // go back free unwritten.
    FDropping = FDropping || aDrop;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
  // Set after the join, when the caller can use the destination directly.
  FStopped = true;
}

void TAbWriteBehindStream::RaiseFailure() {
  if (FFailure) std::rethrow_exception(FFailure);
}

} // namespace ovk
