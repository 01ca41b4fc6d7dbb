#include "archive/zip/xz_method.h"

#include <lzma.h>

#include <algorithm>
#include <vector>

#include "archive/exceptions.h"

namespace ovk {

namespace {

constexpr size_t XzInBufSize = 64 * 1024;
constexpr size_t XzOutBufSize = 128 * 1024;

std::string XzReason(lzma_ret aResult) {
  switch (aResult) {
  case LZMA_MEM_ERROR: return "out of memory";
  case LZMA_MEMLIMIT_ERROR:
    return "the stream needs more than " + std::to_string(XzMemoryLimit >> 20) + " MiB of memory";
  case LZMA_FORMAT_ERROR: return "not an .xz stream";
  case LZMA_OPTIONS_ERROR: return "unsupported options";
  case LZMA_DATA_ERROR: return "damaged data";
  case LZMA_BUF_ERROR: return "the data end inside the stream";
  default: return "error " + std::to_string(static_cast<int>(aResult));
  }
}

// Frees the decoder on every path.
struct TXzDecoder {
  lzma_stream S = LZMA_STREAM_INIT;
  ~TXzDecoder() { lzma_end(&S); }
};

} // namespace

EAbXzError::EAbXzError(const std::string &aReason) : Exception("XZ decompression failed: " + aReason) {}

void DecodeXzItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize) {
  TXzDecoder D;
  lzma_stream &S = D.S;
  const lzma_ret Init = lzma_stream_decoder(&S, XzMemoryLimit, LZMA_CONCATENATED);
  if (Init != LZMA_OK) throw EAbXzError(XzReason(Init));

  std::vector<uint8_t> In(XzInBufSize);
  std::vector<uint8_t> Out(XzOutBufSize);
  bool InputEnded = false;
  bool StreamEnded = false;

  // One step into Out[0, aRoom): refills the input when it is used up, and
  // tells the library when there is no more. Returns the bytes produced.
  const auto Step = [&](size_t aRoom) -> size_t {
    if (S.avail_in == 0 && !InputEnded) {
      const int64_t Got = aInput.Read(In.data(), static_cast<int64_t>(In.size()));
      if (Got <= 0) InputEnded = true;
      S.next_in = In.data();
      S.avail_in = Got > 0 ? static_cast<size_t>(Got) : 0;
    }
    S.next_out = Out.data();
    S.avail_out = aRoom;
    const lzma_ret Rc = lzma_code(&S, InputEnded ? LZMA_FINISH : LZMA_RUN);
    if (Rc == LZMA_STREAM_END) StreamEnded = true;
    else if (Rc != LZMA_OK) throw EAbXzError(XzReason(Rc));
    return aRoom - S.avail_out;
  };

  for (int64_t Left = aUncompressedSize; Left > 0;) {
    if (StreamEnded) throw EAbXzError("the stream holds less than the item's size");
    const size_t Got = Step(static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Out.size()))));
    aOutput.WriteBuffer(Out.data(), static_cast<int64_t>(Got));
    Left -= static_cast<int64_t>(Got);
  }
  // The rest must be the end of the stream: its index and footer, padding,
  // or further streams that hold nothing.
  while (!StreamEnded)
    if (Step(1) > 0) throw EAbZipItemTooLong();
}

} // namespace ovk
