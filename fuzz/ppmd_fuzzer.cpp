// libFuzzer harness for PPMd items (method 98); the checks and the input
// layout are those of item_method_fuzz.h (seeds: fuzz/corpus/ppmd/: a
// declared size, a read size, then the item's data, which begin with the
// parameter word). The decoder's output goes through the size limit that
// extraction puts on every item; PPMd data carry their own end, which may
// come before the declared size. The model's memory is held to 1-8 MiB
// (the parameter word's top three memory bits are cleared), so that an
// input costs little time to set up.
#include <vector>

#include "archive/zip/ppmd_method.h"
#include "archive/zip/unzip_streams.h"
#include "fuzz/item_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  // The parameter word must be there (a short read of it is the source's
  // error, not the decoder's).
  if (aSize < 6) return 0;
  std::vector<uint8_t> Input(aData, aData + aSize);
  Input[4] &= 0x7F; // the word's bit 7 (memory 9 MiB and up) cleared
  Input[5] &= 0xF0; // and its bits 8-11
  return ovk::fuzz::CheckItem<ovk::EAbPPMdException>(
      [](ovk::TStream &aIn, ovk::TStream &aOut, int64_t aDeclared) {
        ovk::TAbUnzipOutputStream Limited(aOut);
        Limited.SetSizeLimit(aDeclared);
        ovk::DecodePpmdItem(aIn, Limited);
      },
      Input.data(), Input.size(), /*aMayEndShort=*/true);
}
