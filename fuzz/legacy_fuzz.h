// Shared body of the three legacy-decoder harnesses (unshrink, expand,
// explode).
//
// Input: three parameter bytes, then the compressed data.
//   byte 0      variant: expand's factor - 1 (bits 0-1); explode's 8 KiB
//               dictionary (bit 0) and three trees (bit 1)
//   bytes 1-2   expected size, little-endian (0 to 65 535 bytes)
// The data are decoded by TAbUnzipHelper into memory and, as a differential
// check, by the literal reference decoder of the tests; both must give the
// same bytes and agree on whether the data broke a table limit. The helper
// may raise only EAbException for such data; anything else (another
// exception, a mismatch, a sanitizer report) is a finding.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/exceptions.h"
#include "archive/zip/legacy_methods.h"
#include "platform/streams.h"
#include "tests/extract/legacy_reference.h"

namespace ovk::fuzz {

inline void RunLegacyDecoder(int aMethodBase, const uint8_t *aData, size_t aSize) {
  if (aSize < 3) return;
  const uint8_t Variant = aData[0];
  const int64_t Expected = int64_t{aData[1] | aData[2] << 8};
  const int Method = aMethodBase == 2 ? 2 + (Variant & 3) : aMethodBase;
  const bool Dict8K = Variant & 1;
  const int Trees = (Variant & 2) ? 3 : 2;
  const std::string Input(reinterpret_cast<const char *>(aData + 3), aSize - 3);

  TReadOnlyMemoryStream In(Input.data(), static_cast<int64_t>(Input.size()));
  TMemoryStream Out;
  TAbUnzipHelper Helper(In, Out);
  Helper.SetCompressionMethod(static_cast<uint16_t>(Method));
  Helper.SetUnCompressedSize(Expected);
  Helper.SetDictionarySize(Dict8K ? ds8K : ds4K);
  Helper.SetShannonFanoTreeCount(static_cast<uint8_t>(Trees));
  bool Malformed = false;
  try {
    Helper.Execute();
  } catch (const EAbException &) {
    Malformed = true;
  }
  const auto Ref = test::ReferenceLegacyDecode(Method, Dict8K, Trees, Expected, Input);
  const std::string Got(reinterpret_cast<const char *>(Out.Memory()), static_cast<size_t>(Out.Size()));
  if (Ref.Malformed != Malformed || Ref.Output != Got) std::abort();
}

} // namespace ovk::fuzz
