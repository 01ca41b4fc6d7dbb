// libFuzzer harness for XZ items (method 95); the checks and the input
// layout are those of item_method_fuzz.h (seeds: fuzz/corpus/xz/).
#include "archive/zip/xz_method.h"
#include "fuzz/item_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  return ovk::fuzz::CheckItem<ovk::EAbXzError>(ovk::DecodeXzItem, aData, aSize);
}
