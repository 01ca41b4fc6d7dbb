// The cabinet test: is the data at a stream's position a Microsoft cabinet?
//
// On Windows this is the system cabinet library's own test (loaded on first
// use). Elsewhere there is no such library, and the test checks the cabinet
// header (CFHEADER) instead; see cabinet_posix.cpp for the rules.
#pragma once

#include "platform/streams.h"

namespace ovk {

enum class TCabinetTestResult : uint8_t {
  ctrNotCabinet,       // the data is not a cabinet (or cannot be read)
  ctrCabinet,          // the data begins with a cabinet
  ctrNoCabinetLibrary  // the system's cabinet library could not be loaded
};
using enum TCabinetTestResult;

// Looks at aStream from its current position. The position afterwards is
// unspecified: the caller restores it. Short data answers ctrNotCabinet;
// other failures of the stream propagate.
TCabinetTestResult TestCabinet(TStream &aStream);

} // namespace ovk
