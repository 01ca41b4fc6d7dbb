// A slow, literal decoder of the legacy ZIP methods, kept as the reference
// for TAbUnzipHelper: bits are taken one byte at a time exactly as the format
// description reads them (including what a read past the end delivers),
// Shannon-Fano symbols are found by walking the sorted code list bit by bit,
// and copies read the whole output produced so far. The fast decoder must give
// the same bytes on every input.
#pragma once

#include <cstdint>
#include <string>

namespace ovk::test {

struct TReferenceResult {
  std::string Output;
  bool Malformed = false; // the input broke a table limit
};

// Method 1-6; for method 6 aDict8K and aTreeCount (2 or 3).
TReferenceResult ReferenceLegacyDecode(int aMethod, bool aDict8K, int aTreeCount, int64_t aUncompressedSize,
                                       const std::string &aInput);

} // namespace ovk::test
