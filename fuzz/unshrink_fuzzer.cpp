// libFuzzer harness for the legacy unshrink decoder (method 1, shrunk); see
// legacy_fuzz.h for the input layout and what counts as a finding.
#include "fuzz/legacy_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ovk::fuzz::RunLegacyDecoder(1, Data, Size);
  return 0;
}
