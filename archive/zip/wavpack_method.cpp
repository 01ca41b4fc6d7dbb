/*
 * Turns a WavPack stream back into the original file's bytes by letting libwavpack pull its input
 * through C callbacks over a TStream. The callbacks share one state object, which holds the
 * stream, the base position, a pushed-back byte and the first error kept. DecodeWavPackItem opens
 * the context, writes the leading wrapper, unpacks and writes samples block by block, then writes
 * the trailing wrapper. After library calls that may read, it checks the kept error before using
 * their result.
 */
#include "archive/zip/wavpack_method.h"

#include <wavpack/wavpack.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace ovk {

namespace {

constexpr size_t WavPackErrorLen = 80; // the library's error text buffer
constexpr uint32_t WavPackBufferSamples = 64 * 1024;

// The reader table's state. The callbacks are called from C: they never
// throw; a stream error is kept, the callback reports failure, and the
// adapter rethrows the error once the library returns.
struct TWavPackInput {
  TStream *Stream = nullptr;
  int64_t Base = 0;  // the file's first byte in Stream
  // -1 when empty, else 0 to 255. While it is set, Stream stands one byte past the position the
  // library believes it is at.
  int PushedBack = -1;
  bool Seekable = false;
  std::exception_ptr Error;

  static TWavPackInput &Of(void *id) { return *static_cast<TWavPackInput *>(id); }

  static int32_t ReadBytes(void *id, void *data, int32_t bcount) {
    TWavPackInput &S = Of(id);
    auto *Out = static_cast<uint8_t *>(data);
    int32_t n = 0;
    if (bcount > 0 && S.PushedBack >= 0) {
      Out[n++] = static_cast<uint8_t>(S.PushedBack);
      S.PushedBack = -1;
    }
    // A kept error stops further stream reads, but a byte already taken from the push-back slot is
    // still delivered.
    if (S.Error) return n;
    try {
      while (n < bcount) {
        const int64_t Got = S.Stream->Read(Out + n, bcount - n);
        if (Got <= 0) break;
        n += static_cast<int32_t>(Got);
      }
    } catch (...) {
      S.Error = std::current_exception();
    }
    return n;
  }
  static int32_t WriteBytes(void *, void *, int32_t) { return 0; }
  static int64_t GetPos(void *id) {
    TWavPackInput &S = Of(id);
    if (S.Error) return -1;
    try {
      return S.Stream->Position() - S.Base - (S.PushedBack >= 0 ? 1 : 0);
    } catch (...) {
      S.Error = std::current_exception();
      return -1;
    }
  }
  static int SetPos(TWavPackInput &S, int64_t aTarget, TSeekOrigin aOrigin) {
    if (!S.Seekable || S.Error) return -1;
    try {
      // A relative move counts from the library's position, one less than the stream's. With 10
      // bytes read and one pushed back, +5 must reach 14, so the stream moves by 4.
      if (aOrigin == soCurrent && S.PushedBack >= 0) --aTarget;
      S.PushedBack = -1;
      // Only an absolute target needs Base; moves from the current position or the end are the
      // same in both countings.
      S.Stream->Seek(aOrigin == soBeginning ? S.Base + aTarget : aTarget, aOrigin);
      return 0;
    } catch (...) {
      S.Error = std::current_exception();
      return -1;
    }
  }
  static int SetPosAbs(void *id, int64_t pos) { return SetPos(Of(id), pos, soBeginning); }
  static int SetPosRel(void *id, int64_t delta, int mode) {
    switch (mode) {
    case SEEK_SET: return SetPos(Of(id), delta, soBeginning);
    case SEEK_CUR: return SetPos(Of(id), delta, soCurrent);
    case SEEK_END: return SetPos(Of(id), delta, soEnd);
    default: return -1;
    }
  }
  static int PushBackByte(void *id, int c) {
    // There is one slot, so a second push before a read replaces the first. The mask keeps the
    // value from being taken for the empty mark.
    Of(id).PushedBack = c & 0xFF;
    return c;
  }
  static int64_t GetLength(void *id) {
    TWavPackInput &S = Of(id);
    if (!S.Seekable || S.Error) return 0;
    try {
      return S.Stream->Size() - S.Base;
    } catch (...) {
      S.Error = std::current_exception();
      return 0;
    }
  }
  static int CanSeek(void *id) { return Of(id).Seekable ? 1 : 0; }
  static int TruncateHere(void *) { return -1; }
  static int Close(void *) { return 0; }
};

WavpackStreamReader64 WavPackReaderTable = {
    TWavPackInput::ReadBytes, TWavPackInput::WriteBytes, TWavPackInput::GetPos,
    TWavPackInput::SetPosAbs, TWavPackInput::SetPosRel,  TWavPackInput::PushBackByte,
    TWavPackInput::GetLength, TWavPackInput::CanSeek,    TWavPackInput::TruncateHere,
    TWavPackInput::Close};

struct TWavPackFile {
  WavpackContext *Context = nullptr;
  // Closes the context on exceptions too. DecodeWavPackItem declares it after the input state, so
  // that state still exists while the library closes.
  ~TWavPackFile() {
    if (Context) WavpackCloseFile(Context);
  }
};

// Writes the wrapper bytes the library holds; answers whether they begin a
// RIFF file.
bool WriteWrapper(WavpackContext *aContext, TStream &aOutput) {
  const uint32_t Bytes = WavpackGetWrapperBytes(aContext);
  const unsigned char *Data = WavpackGetWrapperData(aContext);
  const bool Riff = Bytes >= 4 && (std::memcmp(Data, "RIFF", 4) == 0 || std::memcmp(Data, "RF64", 4) == 0);
  if (Bytes > 0) aOutput.WriteBuffer(Data, Bytes);
  // Resets the library's wrapper count, so a later nonzero count means trailing bytes and the
  // header is not written twice.
  WavpackFreeWrapper(aContext);
  return Riff;
}

} // namespace

void DecodeWavPackItem(TStream &aInput, TStream &aOutput, bool aInputSeekable) {
  TWavPackInput In;
  In.Stream = &aInput;
  In.Seekable = aInputSeekable;
  In.Base = aInput.Position();
  char Error[WavPackErrorLen + 1] = {};
  TWavPackFile File;
  File.Context = WavpackOpenFileInputEx64(&WavPackReaderTable, &In, nullptr, Error, OPEN_WRAPPER, 0);
  // Comes before the context test, so a stream failure surfaces as itself and not as the library's
  // open error.
  if (In.Error) std::rethrow_exception(In.Error);
  if (!File.Context) throw Exception("WavPack decompression failed: " + std::string(Error).substr(0, WavPackErrorLen));
  WavpackContext *Wpc = File.Context;

  const int Channels = WavpackGetNumChannels(Wpc);
  const int BytesPerSample = WavpackGetBytesPerSample(Wpc);
  const int QMode = WavpackGetQualifyMode(Wpc);
  // The checks also keep the division by Channels and the shifts of a 32-bit value below valid.
  if (Channels <= 0 || BytesPerSample < 1 || BytesPerSample > 4)
    throw Exception("WavPack decompression failed: unsupported sample format");
  const bool BigEndian = (QMode & QMODE_BIG_ENDIAN) != 0;
  // WAV keeps 8-bit samples unsigned; DSD bytes and files that say so keep
  // them as they are.
  const bool Unsigned8 = BytesPerSample == 1 && !(QMode & (QMODE_SIGNED_BYTES | QMODE_DSD_AUDIO));
  const bool UnsignedWords = BytesPerSample > 1 && (QMode & QMODE_UNSIGNED_WORDS);

  const bool Riff = WriteWrapper(Wpc, aOutput);

  // Stereo gives 32768 frames, 65536 values in all. The minimum of 1 keeps the buffers from being
  // empty with very many channels.
  const uint32_t Frames = std::max<uint32_t>(1, WavPackBufferSamples / static_cast<uint32_t>(Channels));
  std::vector<int32_t> Samples(static_cast<size_t>(Frames) * static_cast<size_t>(Channels));
  std::vector<uint8_t> Bytes(Samples.size() * static_cast<size_t>(BytesPerSample));
  int64_t DataBytes = 0;
  for (;;) {
    const uint32_t Got = WavpackUnpackSamples(Wpc, Samples.data(), Frames);
    if (In.Error) std::rethrow_exception(In.Error);
    if (Got == 0) break;
    // The library counts frames, so each holds one value per channel.
    const size_t Count = static_cast<size_t>(Got) * static_cast<size_t>(Channels);
    uint8_t *p = Bytes.data();
    for (size_t i = 0; i < Count; ++i) {
      auto v = static_cast<uint32_t>(Samples[i]);
      // Maps -128 to 0, 0 to 128 and 127 to 255 in the low byte, the only one written.
      if (Unsigned8) v += 0x80u;
      // Flips the sign bit: at 16 bits, -32768 becomes 0 and 0 becomes 0x8000.
      if (UnsignedWords) v ^= 1u << (8 * BytesPerSample - 1);
      for (int b = 0; b < BytesPerSample; ++b) {
        // For 3 bytes the shifts run 0, 8, 16, or 16, 8, 0 when big-endian.
        const int Shift = 8 * (BigEndian ? BytesPerSample - 1 - b : b);
        *p++ = static_cast<uint8_t>(v >> Shift);
      }
    }
    aOutput.WriteBuffer(Bytes.data(), static_cast<int64_t>(Count) * BytesPerSample);
    // Summed over all blocks because the padding depends on the parity of the whole data.
    DataBytes += static_cast<int64_t>(Count) * BytesPerSample;
  }
  // RIFF chunks are word-aligned: an odd data chunk is followed by a zero
  // byte, which WavPack does not keep.
  if (Riff && DataBytes % 2 != 0) aOutput.WriteBuffer("", 1);

  // Unpacking to the end usually meets the block that holds the trailing
  // wrapper; only when it did not, look for it (which needs seeking).
  if (aInputSeekable && WavpackGetWrapperBytes(Wpc) == 0) WavpackSeekTrailingWrapper(Wpc);
  if (In.Error) std::rethrow_exception(In.Error);
  WriteWrapper(Wpc, aOutput);
}

} // namespace ovk
