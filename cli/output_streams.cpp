// The streams ovk-unzip hands to the engine instead of a file.
#include "cli/output_streams.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive/exceptions.h"
#include "platform/console.h"
#include "platform/exceptions.h"

namespace ovk {

size_t CompleteUtf8Prefix(std::string_view aText) {
  // Back over at most three continuation bytes to the lead byte they follow.
  size_t Lead = aText.size();
  for (int Back = 0; Back < 3 && Lead > 0 && (static_cast<unsigned char>(aText[Lead - 1]) & 0xC0) == 0x80; ++Back)
    --Lead;
  if (Lead == 0) return aText.size();
  const auto B = static_cast<unsigned char>(aText[Lead - 1]);
  const size_t Need = B >= 0xF0 && B <= 0xF4 ? 4 : B >= 0xE0 && B <= 0xEF ? 3 : B >= 0xC2 && B <= 0xDF ? 2 : 0;
  const size_t Have = aText.size() - (Lead - 1);
  return Need > Have ? Lead - 1 : aText.size();
}

TFdTextBuffer::TFdTextBuffer(int aFd, size_t aBufferSize) : FFd(aFd), FBuffer(std::max<size_t>(aBufferSize, 4)) {
  setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
}

TFdTextBuffer::~TFdTextBuffer() { WriteOut(true); }

void TFdTextBuffer::WriteOut(bool aAll) {
  const std::string_view Waiting(pbase(), static_cast<size_t>(pptr() - pbase()));
  const size_t Count = aAll ? Waiting.size() : CompleteUtf8Prefix(Waiting);
  if (Count > 0) WriteToFd(FFd, Waiting.substr(0, Count));
  // What is left (the start of a sequence) moves to the front.
  const size_t Left = Waiting.size() - Count;
  std::memmove(FBuffer.data(), Waiting.data() + Count, Left);
  setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
  pbump(static_cast<int>(Left));
}

TFdTextBuffer::int_type TFdTextBuffer::overflow(int_type aCh) {
  WriteOut(false);
  if (pptr() == epptr()) WriteOut(true); // a buffer of nothing but a cut sequence
  if (!traits_type::eq_int_type(aCh, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(aCh);
    pbump(1);
  }
  return traits_type::not_eof(aCh);
}

int TFdTextBuffer::sync() {
  WriteOut(true);
  return 0;
}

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
