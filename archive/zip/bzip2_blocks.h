// The blocks of a bzip2 stream decoded side by side.
//
// A bzip2 stream is a 4-byte header ("BZh" and the block size digit), then
// blocks, each starting with the 48-bit signature 0x314159265359 and its own
// CRC-32, then the 48-bit end signature 0x177245385090 and the CRC of the
// whole stream. Blocks are not byte-aligned but are independent: each one,
// cut out at its signatures and framed by a header and an end record of its
// own, is a stream the library decodes alone. Signatures are found by a
// search over the bits, so a signature-like pattern inside a block cuts it
// in two; the halves then fail to decode, and so does a damaged block.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace ovk {

// Decodes the bzip2 stream at aInput's position on aThreads threads and
// writes its data to aOutput in order, as long as everything adds up: every
// block decodes alone, the blocks' CRCs give the stream's, the stream ends
// with exactly aUncompressedSize bytes. True when the whole item was done.
// False when something did not add up (or no thread could start); aWritten
// then says how many bytes went to aOutput (possibly 0), and the caller
// decodes again from the start on one thread, skipping them, which gives the
// error, if any, that a one-thread run gives. aInput is read ahead by a few
// blocks. Exceptions of aOutput (a user abort, a full disk) pass through
// after the threads have stopped.
bool DecodeBzip2Blocks(TStream &aInput, TStream &aOutput, int64_t aUncompressedSize, int aThreads,
                       int64_t &aWritten);

} // namespace ovk
