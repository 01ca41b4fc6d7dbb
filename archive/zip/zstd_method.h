// ZIP method 93: Zstandard, through libzstd.
//
// The item's data are one or more Zstandard frames (skippable frames
// included), as the zstd tool writes them. The decoder keeps a window of at
// most ZstdMaxWindowLog bits; a frame that asks for more is refused before
// anything is allocated for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

// Largest window a frame may ask for: 128 MiB, the zstd tool's own default
// limit (frames made with --long=28 or more need its --memory option too).
constexpr int ZstdMaxWindowLog = 27;

// A failure of the Zstandard decoder: "Zstandard decompression failed: "
// and the library's text (damaged data, a window above the limit, data after
// the last frame that are no frame), or ours for data that end inside a
// frame.
class EAbZstdError : public Exception {
public:
  explicit EAbZstdError(const std::string &aReason);
};

// Decodes exactly aUncompressedSize bytes from aInput into aOutput, in
// steps of constant size. Frames that end before that size, data that end
// inside a frame, and anything after the last frame but more frames are
// EAbZstdError; frames that hold more than that size are EAbZipItemTooLong
// (after exactly aUncompressedSize bytes were written).
void DecodeZstdItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize);

} // namespace ovk
