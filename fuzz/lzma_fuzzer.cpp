// libFuzzer harness for LZMA items (method 14), with and without the end
// marker flag; the checks and the input layout are those of
// item_method_fuzz.h (seeds: fuzz/corpus/lzma/: a declared size, a read
// size, then the item's data, which begin with the 4-byte LZMA header and
// the properties).
#include "archive/zip/lzma_method.h"
#include "fuzz/item_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  // The header and the properties must be there (a short read of them is
  // the source's error, not the decoder's).
  if (aSize < 8 || aSize - 8 < static_cast<size_t>(aData[6] | aData[7] << 8)) return 0;
  for (const bool EndMarker : {false, true})
    ovk::fuzz::CheckItem<ovk::EAbLZMAException>(
        [EndMarker](ovk::TStream &aIn, ovk::TStream &aOut, int64_t aDeclared) {
          ovk::DecodeLzmaItem(aIn, aOut, aDeclared, EndMarker);
        },
        aData, aSize);
  return 0;
}
