// ZIP method 14: LZMA, through the LZMA SDK's decoder.
//
// The item's data begin with a 4-byte header: the LZMA SDK's major and minor
// version, then the length of the LZMA properties as a 16-bit little-endian
// value (5 in practice); the properties follow (lc/lp/pb byte and the 32-bit
// dictionary size), then the compressed stream. Flag bit 1 of the item says
// whether the stream ends with an end marker; decoding stops after the item's
// uncompressed size either way, so the bit is not consulted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace ovk {

// A non-zero result of the LZMA decoder, with the message of its code.
class EAbLZMAException : public Exception {
public:
  explicit EAbLZMAException(int aCode);
  int Code;
};
// "LZMA Data Error." and the others; "Unknown LZMA error (%d)" for a code
// without a text.
std::string LzmaErrorMessage(int aCode);

// Decodes exactly aOutSize bytes from aInStream into aOutStream with the
// given properties. A step that consumes nothing and produces nothing is a
// data error (code 1); an output chunk that aOutStream does not take whole is
// a write error (code 9). With aEndMarker the data must go on with the end
// marker and nothing else: a stream that would produce more raises
// EAbZipItemTooLong (data that stop before any marker are accepted).
void LzmaDecodeStream(const uint8_t *aProperties, unsigned aPropSize, TStream &aInStream, int64_t aOutSize,
                      TStream &aOutStream, bool aEndMarker = false);

// The whole method: reads the 4-byte header and the properties from aInput
// (a short read is the stream's read error), then LzmaDecodeStream;
// aEndMarker is the item's flag bit 1.
void DecodeLzmaItem(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, bool aEndMarker = false);

} // namespace ovk
