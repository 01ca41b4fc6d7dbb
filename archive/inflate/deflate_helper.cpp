/*
 * Holds the tuning values of the deflate engine and a write-only log stream that buffers its
 * output. The helper's numeric setters force a value into range instead of refusing it. The logger
 * collects bytes in a fixed buffer, passes them to its stream when more arrive than fit, and sends
 * the rest on Close, which the destructor calls as well.
 */
#include "archive/inflate/deflate_helper.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/exceptions.h"

namespace ovk {

// ---- TAbDeflateHelper ----

void TAbDeflateHelper::Assign(const TAbDeflateHelper &aHelper) {
  // The fields are copied directly, not through the setters, so the window size does not depend on
  // FOptions having been copied first.
  FAmpleLength = aHelper.FAmpleLength;
  FChainLength = aHelper.FChainLength;
  FLogFile = aHelper.FLogFile;
  FMaxLazy = aHelper.FMaxLazy;
  FOnProgressStep = aHelper.FOnProgressStep;
  FOptions = aHelper.FOptions;
  FPartSize = aHelper.FPartSize;
  FStreamSize = aHelper.FStreamSize;
  FWindowSize = aHelper.FWindowSize;
  FZipOption = aHelper.FZipOption;
}

void TAbDeflateHelper::SetAmpleLength(int32_t aValue) { FAmpleLength = std::max(aValue, 1); }

void TAbDeflateHelper::SetChainLength(int32_t aValue) { FChainLength = std::max(aValue, 1); }

void TAbDeflateHelper::SetMaxLazyLength(int32_t aValue) { FMaxLazy = std::max(aValue, 0); }

// The upper limit follows FOptions at the time of the call, so the Deflate64 option must be set
// before the window size. 5000 becomes 5120, and 0 becomes 1024; 40000 rounds to 40960, which is
// kept with Deflate64 and cut to 32768 without. The 64-bit sum keeps a value near the int32_t
// maximum from overflowing.
void TAbDeflateHelper::SetWindowSize(int32_t aValue) {
  const int32_t Largest = (FOptions & AbDfOptionDeflate64) ? 65536 : 32768;
  const int64_t Rounded = (static_cast<int64_t>(std::max(aValue, 1)) + 1023) / 1024 * 1024;
  FWindowSize = static_cast<int32_t>(std::min<int64_t>(Rounded, Largest));
}

// Overwrites ample, chain and lazy lengths set earlier, so individual tuning has to come after it.
// Either letter case works, and an unknown letter changes nothing.
void TAbDeflateHelper::SetPKZipOption(char aValue) {
  // Level letters and the tuning each stands for: (ample, chain, lazy).
  switch (std::tolower(static_cast<unsigned char>(aValue))) {
  case 'n':
    FZipOption = 'n';
    FAmpleLength = 8;
    FChainLength = 32;
    FMaxLazy = 16;
    break;
  case 'x':
    FZipOption = 'x';
    FAmpleLength = 258;
    FChainLength = 4096;
    FMaxLazy = 258;
    break;
  case 'f':
    FZipOption = 'f';
    FAmpleLength = 4;
    FChainLength = 8;
    FMaxLazy = 4;
    break;
  case 's':
    FZipOption = 's';
    FAmpleLength = 3;
    FChainLength = 4;
    FMaxLazy = 0;
    break;
  default:
    break;
  }
}

// ---- TAbLogger ----

TAbLogger::TAbLogger(const std::string &aLogName) {
  OVK_ASSERT(!aLogName.empty(), "TAbLogger.Create: a filename must be provided for the logger");
  FStream = std::make_unique<TFileStream>(aLogName, fmCreate);
  FBuffer = std::make_unique<uint8_t[]>(BufferSize);
  FCurPos = FBuffer.get();
}

TAbLogger::TAbLogger(std::unique_ptr<TStream> aStream) : FStream(std::move(aStream)) {
  OVK_ASSERT(FStream != nullptr, "TAbLogger.Create: a stream must be provided for the logger");
  FBuffer = std::make_unique<uint8_t[]>(BufferSize);
  FCurPos = FBuffer.get();
}

TAbLogger::~TAbLogger() {
  try {
    Close();
  } catch (...) {
    // A log that cannot be written at the end is lost; Close reports it to
    // callers that ask.
  }
}

// A second call does nothing. If the flush fails, the stream and the unwritten bytes are kept, so
// Close can be tried again.
void TAbLogger::Close() {
  if (!FStream) return;
  if (!logWriteBuffer()) throw EWriteError();
  FStream.reset();
}

// If 100 bytes are held and the stream takes 60, the other 40 move to the front, FCurPos stands
// after them and the answer is false. The clamp keeps an error result below 0 from moving FCurPos
// out of place.
bool TAbLogger::logWriteBuffer() {
  const int64_t Held = FCurPos - FBuffer.get();
  if (Held == 0) return true;
  const int64_t Taken = std::clamp<int64_t>(FStream->Write(FBuffer.get(), Held), 0, Held);
  if (Taken == Held) {
    FCurPos = FBuffer.get();
    return true;
  }
  std::memmove(FBuffer.get(), FBuffer.get() + Taken, static_cast<size_t>(Held - Taken));
  FCurPos = FBuffer.get() + (Held - Taken);
  return false;
}

int64_t TAbLogger::Read(void *, int64_t) {
  OVK_ASSERT(false, "TAbLogger.Read: loggers are write-only, no reading allowed");
  return 0;
}

// Returns how many bytes were accepted into the buffer, which is less than Count when a flush
// fails. A buffer filled exactly to its end is not flushed until the next write or Close.
int64_t TAbLogger::Write(const void *Buffer, int64_t Count) {
  OVK_ASSERT(FStream != nullptr, "TAbLogger.Write: the log is closed");
  if (Count <= 0) return 0;
  const uint8_t *Src = static_cast<const uint8_t *>(Buffer);
  uint8_t *const BufEnd = FBuffer.get() + BufferSize;
  if (FCurPos == BufEnd && !logWriteBuffer()) return 0;
  int64_t Chunk = std::min<int64_t>(Count, BufEnd - FCurPos);
  std::memcpy(FCurPos, Src, static_cast<size_t>(Chunk));
  FCurPos += Chunk;
  int64_t Taken = Chunk;
  // Bytes left over mean the last chunk filled the buffer, so it must be flushed before each
  // further copy.
  while (Taken < Count) {
    if (!logWriteBuffer()) return Taken;
    Chunk = std::min<int64_t>(Count - Taken, BufEnd - FCurPos);
    std::memcpy(FCurPos, Src + Taken, static_cast<size_t>(Chunk));
    FCurPos += Chunk;
    Taken += Chunk;
  }
  return Taken;
}

// Serves only to ask for the position, and counts the bytes still held: a stream at 4096 with 10
// in the buffer gives 4106. A closed log gives 0.
int64_t TAbLogger::Seek(int64_t Offset, TSeekOrigin Origin) {
  const bool Allowed = Offset == 0 && (Origin == soCurrent || Origin == soEnd);
  OVK_ASSERT(Allowed, "TAbLogger.Seek: loggers are write-only, no seeking allowed");
  if (!FStream) return 0;
  return FStream->Seek(0, soCurrent) + (FCurPos - FBuffer.get());
}

void TAbLogger::WriteStr(const std::string &aText) {
  if (aText.empty()) return;
  WriteBuffer(aText.data(), static_cast<int64_t>(aText.size()));
}

// Bytes 13 and 10 are CR and LF; without ldCRLF the write starts at the second byte and sends LF
// alone. Empty text still ends a line.
void TAbLogger::WriteLine(const std::string &aText) {
  WriteStr(aText);
  static constexpr uint8_t CRLF[2] = {13, 10};
  if (FLineDelim == ldCRLF)
    WriteBuffer(CRLF, 2);
  else
    WriteBuffer(CRLF + 1, 1);
}

} // namespace ovk
