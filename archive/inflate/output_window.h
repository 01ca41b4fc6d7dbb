// TAbDfOutputWindow: where the inflate decoder puts what it produces.
//
// The window keeps the recent output as the history that back-references
// copy from (32 KiB for deflate, 64 KiB for deflate64), writes the output to
// the destination in slices of exactly 32 768 bytes, and keeps a running
// checksum (CRC-32 or Adler-32) of the bytes as they are written out. In test
// mode nothing is written: the bytes are only counted and checksummed.
//
// Write-out rule. "Held" bytes are those produced and not yet written out.
// After every literal and every copy, first the part-size check runs (held >=
// part size raises EAbPartSizedInflate), then, while held >= the write point
// (65 536 for deflate, 98 304 for deflate64), one slice of 32 768 bytes leaves.
// Stored data is added in chunks without a part-size check; after each chunk
// slices leave while held > the write point. So the destination sees writes
// of 32 768 bytes and, when decoding ends, one write of the rest; after any
// slice at least 32 768 (deflate) or 65 536 (deflate64) bytes stay held, the
// largest distance of each format.
//
// Buffer layout. One linear buffer [FBuffer, FBufferEnd) plus a tail of slack
// for word-at-a-time copies. [FStart, FCurrent) are the held bytes; the bytes
// in front of FStart back to FBuffer are output already written, still good
// as history. When an operation would not fit before FBufferEnd, the held
// bytes move to the front (they always cover the full history), so memory is
// constant whatever the output's size, and the destination still sees the
// 32 KiB slices at the moments the rule above gives.
//
// Checksum. The checksum covers the bytes from the first one produced up to
// FSummed, which never falls behind the bytes written out: a slice leaving
// adds what it holds beyond FSummed. Stored data is summed as it comes in,
// chunk by chunk while each chunk is still in the processor's nearest
// cache, instead of once more when its slice leaves.
//
// In place. When the destination offers room at its position (a memory
// stream being appended to, see TStream::WriteRoom), the buffer is that
// room: bytes are produced where they end up, a slice is handed over with
// CommitWrite without a copy, and running out of room asks the destination
// for more instead of moving the held bytes. The history in front of FStart
// is then the destination's own output. Slices, checksums and positions are
// the same as through the private buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/inflate/deflate_helper.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

class TAbDfInBitStream;

class TAbDfOutputWindow : public TObject {
public:
  static constexpr int32_t SlideCount = 32768;
  static constexpr int32_t DeflateWritePoint = 65536;
  static constexpr int32_t Deflate64WritePoint = 98304;
  // Longest copy of each format.
  static constexpr int32_t DeflateMaxMatch = 258;
  static constexpr int32_t Deflate64MaxMatch = 65538;
  // Bytes beyond the buffer that a word-at-a-time copy may touch.
  static constexpr int32_t CopySlack = 64;

  // aPartSize > 0: stop once that many leading bytes exist (lowered to the
  // write point); else no limit. A missing destination is a programming error.
  // The window writes nothing to aLog (Inflate logs its own start and errors).
  TAbDfOutputWindow(TStream *aStream, bool aUseDeflate64, bool aUseCRC32, int64_t aPartSize, bool aTestOnly,
                    TAbLogger *aLog);
  // Writes out what is held unless Finish has, swallowing a failure.
  ~TAbDfOutputWindow() override;
  TAbDfOutputWindow(const TAbDfOutputWindow &) = delete;
  TAbDfOutputWindow &operator=(const TAbDfOutputWindow &) = delete;

  void AddLiteral(uint8_t aCh) {
    if (FBufferEnd - FCurrent < 1) owEnsureRoom(1);
    *FCurrent++ = aCh;
    if (Held() >= FDueAt) owAfterOp();
  }
  // aLen (1 to the format's longest) bytes copied from aDist bytes back; a
  // copy longer than its distance repeats the last aDist bytes. A distance
  // reaching before the first byte produced raises EAbInternalInflateError.
  void AddLenDist(int32_t aLen, int32_t aDist);
  // Raw bytes (stored blocks); no part-size check.
  void AddBuffer(const void *aBuffer, int32_t aCount);
  // Reads the aCount (0 to 65 535) bytes of a stored block from aReader
  // straight into the window and adds them as AddBuffer would, chunk by
  // chunk of StoredChunk bytes (the transfer unit of stored data). When the
  // data ends early, the complete chunks before the failing one are added
  // and the reader's error passes on.
  static constexpr int32_t StoredChunk = 16384;
  void AddStoredBlock(TAbDfInBitStream &aReader, int32_t aCount);

  // Bytes produced so far as a destination position: the destination's
  // position (or, in test mode, the bytes counted) plus the bytes held.
  int64_t Position();
  // Writes out what is held, then the checksum: CRC-32 (complemented
  // register) or Adler-32. Reading it ends decoding.
  uint32_t Checksum();
  // Writes out what is held (the finish step of the window's life).
  void Finish();

  // Bytes produced so far, all of them (written out and held).
  int64_t TotalOut() const { return FWrittenBefore + (FCurrent - FBufferBase()); }

  // For a decode loop that writes the buffer itself (the fast inflate loop).
  // DirectRoom makes room for one more longest copy and gives the first byte
  // produced (the lowest a distance may reach back to), the write position,
  // and the highest position from which one more symbol, the longest copy
  // included, may be written without a check: below the buffer's end by the
  // longest copy, below the write point and below the part size. A copy may
  // touch CopySlack bytes past what it produces.
  struct TDirectRoom {
    const uint8_t *Base;
    uint8_t *Current;
    uint8_t *Limit;
  };
  TDirectRoom DirectRoom() {
    owEnsureRoom(static_cast<int64_t>(FMaxMatch) + 1);
    uint8_t *Limit = FBufferEnd - FMaxMatch;
    uint8_t *const WriteLimit = FStart + FWritePoint;
    if (WriteLimit < Limit) Limit = WriteLimit;
    if (FPartSize > 0 && FStart + FPartSize < Limit) Limit = FStart + FPartSize;
    return {FBase, FCurrent, Limit};
  }
  // The write position after such a loop.
  void SetDirectCurrent(uint8_t *aCurrent) { FCurrent = aCurrent; }
  // What follows each of the window's own operations: the part-size check,
  // then the slices that are due.
  void AfterDirectWrites() {
    if (Held() >= FDueAt) owAfterOp();
  }
  // A distance reaching before the first byte produced.
  [[noreturn]] static void RaiseBadDistance();

  [[gnu::always_inline]] static inline void CopyWord(uint8_t *aDst, const uint8_t *aSrc) {
    uint64_t v;
    std::memcpy(&v, aSrc, 8);
    std::memcpy(aDst, &v, 8);
  }

  // Copies aLen bytes from aDist back. May write up to 39 bytes past the end
  // (inside CopySlack, never read as output). Every load reads
  // bytes that are either final output or were just stored by this copy.
  [[gnu::always_inline]] static inline void CopyMatch(uint8_t *aOut, uint32_t aDist, uint32_t aLen) {
    uint8_t *Dst = aOut;
    const uint8_t *Src = aOut - aDist;
    uint8_t *const End = aOut + aLen;
    if (aDist >= 8) [[likely]] {
      // Every 8-byte chunk reads bytes at least 8 behind the one it writes,
      // all of them final. Most matches are short: five words first.
      CopyWord(Dst, Src);
      CopyWord(Dst + 8, Src + 8);
      CopyWord(Dst + 16, Src + 16);
      CopyWord(Dst + 24, Src + 24);
      CopyWord(Dst + 32, Src + 32);
      Dst += 40;
      Src += 40;
      while (Dst < End) {
        CopyWord(Dst, Src);
        Dst += 8;
        Src += 8;
      }
    } else if (aDist == 1) {
      const uint64_t v = 0x0101010101010101ull * Src[0];
      do {
        std::memcpy(Dst, &v, 8);
        Dst += 8;
      } while (Dst < End);
    } else {
      // 2 <= aDist < 8: each word copied from aDist back is right in its
      // first aDist bytes (the rest is overwritten by the next step), so
      // steps of aDist bytes build the repeating pattern.
      do {
        CopyWord(Dst, Src);
        Dst += aDist;
        Src += aDist;
      } while (Dst < End);
    }
  }

private:
  uint8_t *FBufferBase() const { return FBase; }
  int64_t Held() const { return FCurrent - FStart; }
  // Part-size check, then slices while held >= the write point.
  void owAfterOp();
  // Moves the held bytes to the front (in place: asks the destination for
  // more room) when aCount more would not fit.
  void owEnsureRoom(int64_t aCount);
  void owGrowInPlace(int64_t aCount);
  // One slice (false) or everything held (true).
  void WriteOut(bool aFlushAll);
  void owEmit(const uint8_t *aData, int64_t aCount);
  // Adds the bytes from FSummed up to aEnd to the checksum.
  void owSumUpTo(const uint8_t *aEnd);

  // The private buffer (not used in place) and the first byte produced.
  std::unique_ptr<uint8_t[]> FBuffer;
  uint8_t *FBase;
  uint8_t *FBufferEnd;
  bool FInPlace = false;
  uint32_t FChecksum;
  uint8_t *FCurrent;
  int32_t FPartSize;
  uint8_t *FStart;
  // The checksum covers the bytes before this one (from FStart to FCurrent).
  uint8_t *FSummed;
  TStream *FStream;
  int64_t FStreamPos = 0;
  bool FTestOnly;
  bool FUseCRC32;
  int32_t FWritePoint;
  // The least of the part size and the write point: held bytes from which
  // an operation is followed by the part-size check or a slice.
  int64_t FDueAt;
  int32_t FMaxMatch;
  // Bytes that were in front of FBuffer before the held bytes last moved.
  int64_t FWrittenBefore = 0;
};

} // namespace ovk
