// libFuzzer harness for the legacy explode decoder (method 6, imploded); see
// legacy_fuzz.h for the input layout and what counts as a finding.
#include "fuzz/legacy_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ovk::fuzz::RunLegacyDecoder(6, Data, Size);
  return 0;
}
