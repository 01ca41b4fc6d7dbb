// ZIP method 98: PPMd variant I, revision 1, through the LZMA SDK's Ppmd8.
//
// The item's data begin with a 16-bit little-endian parameter word:
//   bits 0-3    model order - 1            (orders 2 to 16 are valid)
//   bits 4-11   memory size in MiB - 1     (1 to 256 MiB)
//   bits 12-15  restoration method         (0 restart, 1 cut off)
// then the range-coded symbols, up to the end marker.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

// A failure of the PPMd decoder: invalid parameters, memory, data that do
// not decode, or data that end before the end marker.
class EAbPPMdException : public Exception {
  using Exception::Exception;
};

// Decodes the item's data from aInput (parameter word first) into aOutput,
// until the end marker.
void DecodePpmdItem(TStream &aInput, TStream &aOutput);

} // namespace ovk
