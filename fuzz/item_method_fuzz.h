// The checks shared by the harnesses of item methods (Zstandard, XZ, LZMA,
// PPMd).
//
// Input: a 3-byte declared size (little-endian, so at most 16 MiB), one byte
// that sets how many bytes each read of the source returns (1 to 255; 0 for
// all), then the item's data. The item is decoded from a source that hands
// out everything at once and from one that trickles; both must give the
// same error (the class; for EAbZipItemTooLong the text too; data both too
// long and damaged may end in either) or none, and
// the same bytes up to an error.
// Only the method's own error and EAbZipItemTooLong may end a decode; no
// decode writes more than the declared size, a whole one writes exactly
// that (unless the method's data carry their own end, which may come
// sooner: aMayEndShort), and one that stops with EAbZipItemTooLong has
// written exactly that too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "archive/exceptions.h"
#include "platform/streams.h"

namespace ovk::fuzz {

// A memory source whose reads return at most Chunk bytes.
class TTrickleStream : public TReadOnlyMemoryStream {
public:
  TTrickleStream(const uint8_t *aData, int64_t aSize, int64_t aChunk)
      : TReadOnlyMemoryStream(aData, aSize), FChunk(aChunk) {}
  int64_t Read(void *Buffer, int64_t Count) override {
    return TReadOnlyMemoryStream::Read(Buffer, std::min(Count, FChunk));
  }

private:
  int64_t FChunk;
};

struct TOutcome {
  std::string Output;
  std::string Error; // class, and the text where it is ours
};

template <typename TMethodError, typename TDecode>
TOutcome DecodeOnce(TDecode aDecode, const uint8_t *aData, size_t aSize, int64_t aDeclared, int64_t aChunk,
                    bool aMayEndShort) {
  TTrickleStream In(aData, static_cast<int64_t>(aSize), aChunk);
  TMemoryStream Out;
  TOutcome R;
  bool TooLong = false;
  try {
    aDecode(In, Out, aDeclared);
  } catch (const TMethodError &E) {
    // The library's text for damaged data depends on how the data came in
    // (a frame at hand whole is decoded in one go): only the class counts.
    R.Error = typeid(E).name();
  } catch (const EAbZipItemTooLong &E) {
    R.Error = E.what();
    TooLong = true;
  }
  // Any other exception escapes: libFuzzer reports it as a crash.
  if (Out.Size() > aDeclared) std::abort();
  if ((TooLong || (R.Error.empty() && !aMayEndShort)) && Out.Size() != aDeclared) std::abort();
  R.Output.assign(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  return R;
}

template <typename TMethodError, typename TDecode>
int CheckItem(TDecode aDecode, const uint8_t *aData, size_t aSize, bool aMayEndShort = false) {
  if (aSize < 4) return 0;
  const int64_t Declared = aData[0] | aData[1] << 8 | aData[2] << 16;
  const int64_t Chunk = aData[3] == 0 ? int64_t{1} << 40 : aData[3];
  const TOutcome Whole = DecodeOnce<TMethodError>(aDecode, aData + 4, aSize - 4, Declared, int64_t{1} << 40,
                                                     aMayEndShort);
  const TOutcome Trickled = DecodeOnce<TMethodError>(aDecode, aData + 4, aSize - 4, Declared, Chunk, aMayEndShort);
  // Data that run past the declared size and are damaged further on fail
  // either way: which is seen first depends on how much of them a step had.
  const bool EitherFailure = !Whole.Error.empty() && !Trickled.Error.empty() &&
                             (Whole.Error == EAbZipItemTooLong().what() ||
                              Trickled.Error == EAbZipItemTooLong().what());
  if (Whole.Error != Trickled.Error && !EitherFailure) {
    std::fprintf(stderr, "whole: %s\ntrickled (%lld bytes a read): %s\n", Whole.Error.c_str(),
                 static_cast<long long>(Chunk), Trickled.Error.c_str());
    std::abort();
  }
  // Bytes decoded in the step that fails are not written, and a step covers
  // more of the data when more are at hand: after an error the shorter
  // output must be the start of the longer.
  const std::string &Shorter = Whole.Output.size() <= Trickled.Output.size() ? Whole.Output : Trickled.Output;
  const std::string &Longer = Whole.Output.size() <= Trickled.Output.size() ? Trickled.Output : Whole.Output;
  if (Longer.compare(0, Shorter.size(), Shorter) != 0) std::abort();
  return 0;
}

} // namespace ovk::fuzz
