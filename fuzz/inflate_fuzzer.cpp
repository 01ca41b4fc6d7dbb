// libFuzzer harness for Inflate.
//
// Input: one mode byte, then the compressed stream.
//   bit 0      deflate64
//   bits 1-2   source reads of: everything, 1, 7 or 4 093 bytes at a time
//   bit 3      test mode (nothing written)
//   bit 4      partial size of 1 + the next byte * 256 (that byte is skipped)
// Every input runs through the fast and the exact decode loop, which must
// agree on the output, the checksum, the error and the source position
// afterwards; with whole reads also in place (plain memory streams on both
// sides), which must agree with them too. For plain deflate without partial size, whenever zlib decodes
// the stream completely, Inflate must succeed with the same output. Output
// is capped (deflate64 expands a few bits into 65 538 bytes); reaching the
// cap is a stream error, identical in both loops. The cap, 1 MiB, is sixteen
// deflate64 windows: large enough for every window path, small enough that
// an input copying the window over and over costs milliseconds, not the
// tenth of a second that kept a 45 s run to a few hundred inputs.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "archive/exceptions.h"
#include "archive/inflate/inflate.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

namespace {

constexpr int64_t OutputCap = int64_t{1} << 20;

class TSource : public ovk::TReadOnlyMemoryStream {
public:
  TSource(const uint8_t *aData, size_t aSize, int64_t aMaxRead)
      : TReadOnlyMemoryStream(aData, static_cast<int64_t>(aSize)), FMaxRead(aMaxRead) {}
  int64_t Read(void *Buffer, int64_t Count) override {
    return TReadOnlyMemoryStream::Read(Buffer, std::min(Count, FMaxRead));
  }

private:
  int64_t FMaxRead;
};

class TCappedSink : public ovk::TMemoryStream {
public:
  int64_t Write(const void *Buffer, int64_t Count) override {
    if (Size() + Count > OutputCap) {
      CapReached = true;
      throw ovk::EWriteError("output cap reached");
    }
    return TMemoryStream::Write(Buffer, Count);
  }
  // Also when the error reported is an earlier one (the last write of what
  // the window holds comes after a decoding error).
  bool CapReached = false;
};

struct TOutcome {
  uint32_t Result = 0;
  std::string Output;
  std::string Error;
  bool InflateError = false;
  int64_t SourcePosition = 0;
  int64_t CompressedSize = -1;
  int64_t NormalSize = -1;
  bool CapReached = false;
  bool operator==(const TOutcome &) const = default;
};

// aPlain: from a plain memory source into a plain memory stream, which the
// decoder reads and writes in place (no cap: run only on an input whose
// output is known to stay below it).
TOutcome Run(const uint8_t *aData, size_t aSize, uint32_t aOptions, int64_t aPartSize, int64_t aMaxRead,
             ovk::inflate_detail::TAbDfDecodeLoop aLoop, bool aPlain = false) {
  TSource Capped(aData, aSize, aMaxRead);
  ovk::TReadOnlyMemoryStream Whole(aData, static_cast<int64_t>(aSize));
  ovk::TStream &Src = aPlain ? static_cast<ovk::TStream &>(Whole) : Capped;
  TCappedSink CappedDest;
  ovk::TMemoryStream PlainDest;
  ovk::TMemoryStream &Dest = aPlain ? PlainDest : CappedDest;
  ovk::TAbDeflateHelper Helper;
  Helper.SetOptions(aOptions);
  Helper.SetPartialSize(aPartSize);
  TOutcome R;
  try {
    R.Result = ovk::inflate_detail::InflateUsing(&Src, &Dest, &Helper, aLoop);
    R.CompressedSize = Helper.CompressedSize();
    R.NormalSize = Helper.NormalSize();
  } catch (const ovk::EAbInflateError &E) {
    R.Error = E.what();
    R.InflateError = true;
  } catch (const ovk::EWriteError &E) {
    R.Error = E.what();
  }
  // Anything else (an assertion, another exception) escapes: a finding.
  R.Output.assign(reinterpret_cast<const char *>(Dest.Memory()), static_cast<size_t>(Dest.Size()));
  R.SourcePosition = Src.Position();
  R.CapReached = CappedDest.CapReached;
  return R;
}

// zlib's raw inflate of the whole stream; true when it reaches the end.
bool ZlibInflate(const uint8_t *aData, size_t aSize, std::string &aOut) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef *>(aData);
  z.avail_in = static_cast<uInt>(aSize);
  static char Chunk[65536];
  int Rc = Z_OK;
  while (Rc == Z_OK && static_cast<int64_t>(aOut.size()) <= OutputCap) {
    z.next_out = reinterpret_cast<Bytef *>(Chunk);
    z.avail_out = sizeof Chunk;
    Rc = inflate(&z, Z_NO_FLUSH);
    aOut.append(Chunk, sizeof Chunk - z.avail_out);
    if (Rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  return Rc == Z_STREAM_END && static_cast<int64_t>(aOut.size()) <= OutputCap;
}

[[noreturn]] void Finding(const char *aWhat, const TOutcome &A, const TOutcome &B) {
  std::fprintf(stderr, "%s\n  fast:  error '%s', %zu bytes out, result %08x, source at %lld\n"
                       "  other: error '%s', %zu bytes out, result %08x, source at %lld\n",
               aWhat, A.Error.c_str(), A.Output.size(), A.Result, static_cast<long long>(A.SourcePosition),
               B.Error.c_str(), B.Output.size(), B.Result, static_cast<long long>(B.SourcePosition));
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  if (aSize == 0) return 0;
  const uint8_t Mode = aData[0];
  const uint8_t *Stream = aData + 1;
  size_t StreamSize = aSize - 1;
  uint32_t Options = ovk::AbDfDefaultOptions;
  if (Mode & 1) Options |= ovk::AbDfOptionDeflate64;
  if (Mode & 8) Options |= ovk::AbDfOptionTestOnly;
  static constexpr int64_t ReadSizes[4] = {INT64_MAX, 1, 7, 4093};
  const int64_t MaxRead = ReadSizes[(Mode >> 1) & 3];
  int64_t PartSize = 0;
  if ((Mode & 16) && StreamSize > 0) {
    PartSize = 1 + int64_t{Stream[0]} * 256;
    ++Stream;
    --StreamSize;
  }

  const TOutcome Fast = Run(Stream, StreamSize, Options, PartSize, MaxRead, ovk::inflate_detail::dlFast);
  const TOutcome Exact = Run(Stream, StreamSize, Options, PartSize, MaxRead, ovk::inflate_detail::dlExact);
  if (!(Fast == Exact)) Finding("the fast and the exact loop disagree", Fast, Exact);
  if (MaxRead == INT64_MAX && !Fast.CapReached) {
    const TOutcome InPlace = Run(Stream, StreamSize, Options, PartSize, MaxRead, ovk::inflate_detail::dlFast, true);
    if (!(InPlace == Fast)) Finding("decoding in place differs", Fast, InPlace);
  }

  if (!(Options & ovk::AbDfOptionDeflate64) && PartSize == 0 && !(Options & ovk::AbDfOptionTestOnly)) {
    TOutcome Zlib;
    if (ZlibInflate(Stream, StreamSize, Zlib.Output)) {
      if (!Fast.Error.empty() || Fast.Output != Zlib.Output) Finding("zlib decodes the stream differently", Fast, Zlib);
    }
  }
  return 0;
}
