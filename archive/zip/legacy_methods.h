// TAbUnzipHelper: the three oldest ZIP methods.
//
//   method 1      shrunk: dynamic LZW, 9 to 13-bit codes, with partial clears
//   methods 2-5   reduced with compression factor 1-4: a byte-level Markov
//                 model (follower sets) followed by a run/distance scheme
//                 with the escape byte 144
//   method 6      imploded: 4 KiB or 8 KiB sliding dictionary with two or
//                 three Shannon-Fano trees
//
// The decoders read the input least significant bit first through a 4 KiB
// buffer and write the output byte by byte through a 32 KiB buffer, which is
// flushed when full or when the expected size is reached. Methods 2 to 6 copy
// from earlier output, so their buffer is flushed into a TabSlidingWindowStream
// over the destination (which keeps the last 32 KiB readable and always writes
// from the destination's position 0); method 1 writes to the destination
// directly.
//
// End of input. A refill that delivers nothing marks the input as ended; the
// bits after the end are the first byte of the last input block, repeated
// (zero when nothing was ever read), and the decoders test the end mark where
// the format's loops do. Data that end early therefore stop decoding without
// an error here; the item's CRC-32 check reports them.
//
// Malformed input the tables cannot hold raises EAbException with a message
// naming the method and the fault (see the .cpp): a shrink code size above 13
// bits, a shrink string longer than the 8 193-byte stack, a follower set of
// more than 32 bytes or a set index at or beyond the set's count, and
// Shannon-Fano length bytes that assign more symbols than the tree has. Such
// faults met after the input ended only end decoding, like any other bits
// read past the end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/zip/zip_item.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

class TabSlidingWindowStream;

class TAbUnzipHelper : public TObject {
public:
  static constexpr int32_t OutBufSize = 32768;
  static constexpr int32_t InBufSize = 4096;

  // Neither stream is owned.
  TAbUnzipHelper(TStream &InputStream, TStream &OutputStream);
  ~TAbUnzipHelper() override;
  TAbUnzipHelper(const TAbUnzipHelper &) = delete;
  TAbUnzipHelper &operator=(const TAbUnzipHelper &) = delete;

  // Decodes the whole item by method (EAbZipInvalidMethod for a method other
  // than 1 to 6). In every case, also on an exception, what the output buffer
  // and the sliding window hold is written on before Execute returns.
  void Execute();

  uint16_t CompressionMethod() const { return FCompressionMethod; }
  void SetCompressionMethod(uint16_t Value) { FCompressionMethod = Value; }
  TAbZipDictionarySize DictionarySize() const { return FDictionarySize; }
  void SetDictionarySize(TAbZipDictionarySize Value) { FDictionarySize = Value; }
  uint8_t ShannonFanoTreeCount() const { return FShannonFanoTreeCount; }
  void SetShannonFanoTreeCount(uint8_t Value) { FShannonFanoTreeCount = Value; }
  // Expected output size, from the directory (untrusted): reduce and implode
  // stop there; shrink stops only at the end of the input.
  int64_t UnCompressedSize() const { return FUnCompressedSize; }
  void SetUnCompressedSize(int64_t Value) { FUnCompressedSize = Value; }

private:
  // One Shannon-Fano tree of the implode method as a two-level lookup
  // table. The next MaxLen input bits b (first bit read in bit 0) decide the
  // symbol: Table[b & (2^PrimaryBits - 1)] holds the symbol in bits 0-7 and
  // the code length in bits 8-12, or, for codes longer than PrimaryBits, a
  // link (bit 15) with the offset of a sub-table in bits 16-31, counted from
  // the end of the primary level; the sub-table is indexed by the bits from
  // PrimaryBits to MaxLen.
  struct TSFTree {
    std::vector<uint32_t> Table;
    uint32_t PrimaryBits = 0;
    uint32_t MaxLen = 0;
  };
  static constexpr uint32_t SFLink = 0x8000;

  // ---- bit input ----
  void uzFillBits();
  uint32_t PeekCodeBits(uint32_t n) {
    if (FBitCount < n) uzFillBits();
    return static_cast<uint32_t>(FBitBuf) & ((1u << n) - 1u);
  }
  void DropCodeBits(uint32_t n) {
    FBitBuf >>= n;
    FBitCount -= n;
    if (n > FRealBits) {
      FInEof = true;
      FRealBits = 0;
    } else {
      FRealBits -= n;
    }
  }
  // n from 1 to 16.
  uint32_t ReadCodeBits(uint32_t n) {
    const uint32_t V = PeekCodeBits(n);
    DropCodeBits(n);
    return V;
  }

  // ---- output ----
  int64_t OutPosition() const { return FOutSent + FOutPos; }
  // Flushes when the buffer is full or the output reaches the expected size
  // (FOutFlushAt is the nearer of the two, as a buffer position).
  void WriteOutByte(uint8_t b) {
    FOutBuf[FOutPos++] = b;
    if (FOutPos == FOutFlushAt) FlushOutBuf();
  }
  void FlushOutBuf();
  // Writes aCount bytes from the last to the first (a string spelled out
  // backwards).
  void WriteOutReversed(const uint8_t *aBytes, uint32_t aCount);
  void uzSetFlushPoint();
  // The byte at output position aPos (below the current position); positions
  // below 0 read as zero.
  uint8_t HistoryByte(int64_t aPos);
  // Copies aLength bytes, one at a time, from aSource onwards to the output
  // (the source may overlap what is being written).
  void CopyFromHistory(int64_t aSource, uint32_t aLength);

  // ---- methods ----
  void uzUnshrink();
  void uzExpand();
  void uzExplode();
  void uzReadTree(uint32_t aSymbolCount, TSFTree &aTree);
  uint32_t uzDecodeSymbol(const TSFTree &aTree) {
    const uint32_t Bits = PeekCodeBits(aTree.MaxLen);
    uint32_t E = aTree.Table[Bits & ((1u << aTree.PrimaryBits) - 1u)];
    if (E & SFLink) E = aTree.Table[(1u << aTree.PrimaryBits) + (E >> 16) + (Bits >> aTree.PrimaryBits)];
    DropCodeBits((E >> 8) & 0x1Fu);
    return E & 0xFFu;
  }

  TStream *FOutWriter = nullptr; // FOutStream or the sliding window over it
  TStream &FOutStream;
  int64_t FUnCompressedSize = 0;
  uint16_t FCompressionMethod = 8;
  TAbZipDictionarySize FDictionarySize = dsInvalid;
  uint8_t FShannonFanoTreeCount = 0;
  std::unique_ptr<uint8_t[]> FOutBuf; // OutBufSize bytes; only bytes written are read
  int64_t FOutSent = 0;               // bytes already flushed to FOutWriter
  int32_t FOutPos = 0;                // bytes waiting in FOutBuf
  int32_t FOutFlushAt = OutBufSize;   // FOutPos at which WriteOutByte flushes
  // The last flush emptied a full buffer: FOutBuf[FOutPos..] still holds the
  // OutBufSize - FOutPos bytes just before FOutSent.
  bool FOutBufWasFull = false;
  TabSlidingWindowStream *FWindow = nullptr; // during methods 2-6

  // Input: FInBuf[FInPos..FInCnt) not yet moved into the bit buffer.
  std::array<uint8_t, InBufSize> FInBuf{};
  int32_t FInPos = 0;
  int32_t FInCnt = 0;
  bool FInputEnded = false; // a refill delivered nothing
  bool FInEof = false;      // a bit past the end of the input was consumed
  // Bit buffer, next bit in bit 0. The low FRealBits bits came from the
  // input; any above them are the padding that follows its end.
  uint64_t FBitBuf = 0;
  uint32_t FBitCount = 0;
  uint32_t FRealBits = 0;
  TStream &FZStream;
};

} // namespace ovk
