// libFuzzer harness for bzip2 items decoded block by block on threads.
//
// Input: a 3-byte declared size (little-endian, so at most 16 MiB), then the
// stream. The item is decoded on one thread and on three, which must agree:
// the same error (class and text) or none, the same bytes when there is
// none, and otherwise output of which the shorter is the start of the longer
// (the block decoder may have written more sound blocks before it handed
// over). The block decoder alone must never write more than the declared
// size nor claim a whole item it did not write.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "archive/zip/bzip2_blocks.h"
#include "archive/zip/bzip2_method.h"
#include "platform/streams.h"

namespace {

struct TOutcome {
  std::string Output;
  std::string Error;
};

TOutcome Decode(const uint8_t *aData, size_t aSize, int64_t aDeclared, int aThreads) {
  ovk::TReadOnlyMemoryStream In(aData, static_cast<int64_t>(aSize));
  ovk::TMemoryStream Out;
  TOutcome R;
  try {
    ovk::DecodeBzip2Item(In, Out, aDeclared, aThreads);
  } catch (const std::exception &E) {
    R.Error = std::string(typeid(E).name()) + ": " + E.what();
  }
  R.Output.assign(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  return R;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  if (aSize < 3) return 0;
  const int64_t Declared = aData[0] | aData[1] << 8 | aData[2] << 16;
  const uint8_t *Stream = aData + 3;
  const size_t StreamSize = aSize - 3;

  {
    ovk::TReadOnlyMemoryStream In(Stream, static_cast<int64_t>(StreamSize));
    ovk::TMemoryStream Out;
    int64_t Written = -1;
    const bool Whole = ovk::DecodeBzip2Blocks(In, Out, Declared, 3, Written);
    if (Written != Out.Size() || Written > Declared || (Whole && Written != Declared)) std::abort();
  }
  const TOutcome One = Decode(Stream, StreamSize, Declared, 1);
  const TOutcome Three = Decode(Stream, StreamSize, Declared, 3);
  if (One.Error != Three.Error) std::abort();
  if (One.Error.empty() && One.Output != Three.Output) std::abort();
  const std::string &Shorter = One.Output.size() <= Three.Output.size() ? One.Output : Three.Output;
  const std::string &Longer = One.Output.size() <= Three.Output.size() ? Three.Output : One.Output;
  if (Longer.compare(0, Shorter.size(), Shorter) != 0) std::abort();
  return 0;
}
