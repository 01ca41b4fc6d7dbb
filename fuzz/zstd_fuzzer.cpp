// libFuzzer harness for Zstandard items (method 93); the checks and the
// input layout are those of item_method_fuzz.h (seeds: fuzz/corpus/zstd/).
#include "archive/zip/zstd_method.h"
#include "fuzz/item_method_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize) {
  return ovk::fuzz::CheckItem<ovk::EAbZstdError>(ovk::DecodeZstdItem, aData, aSize);
}
