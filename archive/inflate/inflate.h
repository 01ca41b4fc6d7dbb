// Inflate: decodes one deflate (RFC 1951) or deflate64 stream from a source
// stream into a destination stream.
//
// The source is read from its current position and left just after the last
// byte of the compressed data (so that what follows, such as a data
// descriptor or a second stream, can be read by the caller); the output goes
// to the destination at its current position. aHelper (may be null: all
// defaults) chooses deflate64 (AbDfOptionDeflate64), Adler-32
// (AbDfOptionAdler32), test mode (AbDfOptionTestOnly), a partial size, a
// progress callback and a log file; on return it holds CompressedSize and
// NormalSize.
//
// The result is the CRC-32 of the output (Adler-32 with AbDfOptionAdler32),
// or 0 when decoding stopped early because of the partial size or because the
// progress callback raised EAbAbortProgress. Corrupt data raises
// EAbInflateError ("Morvane inflate error, possibly a corrupted compressed
// stream. (Internal cause: <cause>)"), after the bytes decoded so far have
// been written. Errors of the streams themselves pass through unchanged.
#pragma once

#include <cstdint>

#include "archive/inflate/deflate_helper.h"
#include "platform/streams.h"

namespace ovk {

uint32_t Inflate(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper);

namespace inflate_detail {
// Which decode loop Inflate runs. dlFast (what Inflate uses) runs a loop
// without per-bit bounds checks while enough input and output room remain
// and the exact loop at the ends; dlExact decodes every symbol through the
// bit reader's peek and discard. Both give the same output, checksum, errors
// and source position; tests and the fuzzer hold them against each other.
enum class TAbDfDecodeLoop : uint8_t { dlFast, dlExact };
using enum TAbDfDecodeLoop;
uint32_t InflateUsing(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper, TAbDfDecodeLoop aLoop);
} // namespace inflate_detail

} // namespace ovk
