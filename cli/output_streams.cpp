// The streams ovk-unzip hands to the engine instead of a file.
#include "cli/output_streams.h"

#include <cstring>
#include <string_view>

#include "archive/exceptions.h"
#include "platform/console.h"
#include "platform/exceptions.h"

namespace ovk {

TPipeOutputStream::TPipeOutputStream(int aFd) : FFd(aFd), FBuffer(new uint8_t[BufferSize]) {}

TPipeOutputStream::~TPipeOutputStream() {
  try {
    Flush();
  } catch (...) {
    // The caller flushes on the normal path and reports failures there.
  }
}

void TPipeOutputStream::WriteOut(const uint8_t *aData, size_t aCount) {
  if (const int E = WriteToFd(FFd, std::string_view(reinterpret_cast<const char *>(aData), aCount)))
    throw EWriteError("Stream write error: " + SysErrorMessage(E));
}

void TPipeOutputStream::Flush() {
  if (FUsed == 0) return;
  const size_t Count = FUsed;
  FUsed = 0;
  WriteOut(FBuffer.get(), Count);
}

int64_t TPipeOutputStream::Read(void *, int64_t) {
  throw EAbException("TPipeOutputStream.Read not supported");
}

int64_t TPipeOutputStream::Write(const void *Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto *P = static_cast<const uint8_t *>(Buffer);
  size_t Left = static_cast<size_t>(Count);
  if (Left >= BufferSize) {
    // Large writes bypass the buffer (after what it holds).
    Flush();
    WriteOut(P, Left);
  } else {
    if (FUsed + Left > BufferSize) Flush();
    std::memcpy(FBuffer.get() + FUsed, P, Left);
    FUsed += Left;
  }
  FPosition += Count;
  return Count;
}

int64_t TPipeOutputStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Target = Offset;
  if (Origin == soCurrent || Origin == soEnd) Target = FPosition + Offset; // the end is the current position
  if (Target != FPosition) throw EAbException("TPipeOutputStream.Seek unsupported");
  return FPosition;
}

} // namespace ovk
