// ZIP method 95: XZ, through liblzma.
//
// The item's data are an .xz stream (or several, with stream padding
// between them, as xz -d takes them). The decoder may use at most
// XzMemoryLimit bytes; a stream whose filters need more is refused before
// that memory is taken.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

// Memory the decoder may use: a 128 MiB dictionary and its tables (xz -9
// uses a 64 MiB dictionary).
constexpr uint64_t XzMemoryLimit = (uint64_t{128} << 20) + (uint64_t{1} << 20);

// A failure of the XZ decoder: "XZ decompression failed: " and what the
// library found (damaged data, a format or option it does not know, the
// memory limit), or that the data end inside the stream.
class EAbXzError : public Exception {
public:
  explicit EAbXzError(const std::string &aReason);
};

// Decodes exactly aUncompressedSize bytes from aInput into aOutput, in
// steps of constant size. Streams that end before that size, data that end
// inside a stream and anything after the last stream but stream padding or
// more streams are EAbXzError; streams that hold more than that size are
// EAbZipItemTooLong (after exactly aUncompressedSize bytes were written).
void DecodeXzItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize);

} // namespace ovk
