// ZIP method 97: WavPack, through libwavpack.
//
// The item's data are a whole WavPack file (.wv). WavPack keeps the header and
// trailer of the original audio file (the RIFF wrapper of a WAV) inside its
// blocks, so the item's content is rebuilt as: the wrapper's header bytes,
// the samples as PCM bytes in the wrapper's format (little-endian, 8-bit
// unsigned, as WAV stores them, unless the file says otherwise), the zero
// byte that pads an odd data chunk of a RIFF file, and the wrapper's trailing
// bytes, if any.
#pragma once

#include "platform/streams.h"

namespace ovk {

// Decodes the WavPack file that starts at aInput's position into aOutput. A
// file the library cannot open raises ovk::Exception "WavPack decompression
// failed: " and the library's error text. Errors of the input stream pass
// through unchanged. aInputSeekable: whether the library may move aInput
// (then aInput's positions from the current one on are the file's).
void DecodeWavPackItem(TStream &aInput, TStream &aOutput, bool aInputSeekable);

} // namespace ovk
