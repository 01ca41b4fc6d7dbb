#include "archive/zip/zstd_method.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/exceptions.h"

namespace ovk {

namespace {

struct TZstdFree {
  void operator()(ZSTD_DStream *aStream) const { ZSTD_freeDStream(aStream); }
};

size_t CheckZstd(size_t aResult) {
  if (ZSTD_isError(aResult)) throw EAbZstdError(ZSTD_getErrorName(aResult));
  return aResult;
}

// Nothing moves: the library would not take the input at hand, or the data
// ended (inside a frame, or after whole frames that hold too little).
[[noreturn]] void ThrowStopped(const ZSTD_inBuffer &aInput, size_t aPending, bool aStarted) {
  if (aInput.pos < aInput.size) throw EAbZstdError("the decoder stopped");
  if (aPending != 0 && aStarted) throw EAbZstdError("the data end inside a frame");
  throw EAbZstdError("the frames hold less than the item's size");
}

} // namespace

EAbZstdError::EAbZstdError(const std::string &aReason) : Exception("Zstandard decompression failed: " + aReason) {}

void DecodeZstdItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize) {
  const std::unique_ptr<ZSTD_DStream, TZstdFree> Z(ZSTD_createDStream());
  if (!Z) throw EAbZstdError("out of memory");
  CheckZstd(ZSTD_DCtx_setParameter(Z.get(), ZSTD_d_windowLogMax, ZstdMaxWindowLog));

  std::vector<uint8_t> In(ZSTD_DStreamInSize());
  std::vector<uint8_t> Out(ZSTD_DStreamOutSize());
  ZSTD_inBuffer Input{In.data(), 0, 0};
  bool InputEnded = false;
  // 0 at the end of a frame, else the library's hint for more input: the
  // data may only end where a frame does.
  size_t Pending = 1;
  bool Started = false; // any byte of a frame seen

  // One step: refills the input when it is used up, then decodes into
  // Out[0, aRoom). Returns the bytes produced; false in aMoved when nothing
  // moved at all (the input ended, or the library would not go on).
  const auto Step = [&](size_t aRoom, bool &aMoved) -> size_t {
    if (Input.pos == Input.size && !InputEnded) {
      const int64_t Got = aInput.Read(In.data(), static_cast<int64_t>(In.size()));
      if (Got <= 0) InputEnded = true;
      Input.size = Got > 0 ? static_cast<size_t>(Got) : 0;
      Input.pos = 0;
    }
    if (Input.pos == Input.size && Pending == 0) {
      aMoved = false;
      return 0;
    }
    ZSTD_outBuffer Output{Out.data(), aRoom, 0};
    const size_t InBefore = Input.pos;
    Pending = CheckZstd(ZSTD_decompressStream(Z.get(), &Output, &Input));
    Started = Started || Input.pos > InBefore;
    aMoved = Input.pos > InBefore || Output.pos > 0;
    return Output.pos;
  };

  for (int64_t Left = aUncompressedSize; Left > 0;) {
    bool Moved = false;
    const size_t Got = Step(static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Out.size()))), Moved);
    if (!Moved) ThrowStopped(Input, Pending, Started);
    aOutput.WriteBuffer(Out.data(), static_cast<int64_t>(Got));
    Left -= static_cast<int64_t>(Got);
  }
  // The rest of the data must be the end of the last frame (its checksum)
  // or whole frames that hold nothing.
  for (;;) {
    bool Moved = false;
    if (Step(1, Moved) > 0) throw EAbZipItemTooLong();
    if (Moved) continue;
    if (Input.pos < Input.size || (Pending != 0 && Started)) ThrowStopped(Input, Pending, Started);
    return;
  }
}

} // namespace ovk
