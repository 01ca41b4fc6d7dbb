// TAbDfInBitStream: the bit reader of the inflate decoder.
//
// Format notes. Deflate (RFC 1951) packs its fields least significant bit
// first. The reader takes its source through a private 16 384-byte buffer and
// moves it into a 32-bit bit buffer one little-endian word at a time: the word
// of bytes b0 b1 b2 b3 is b0 + b1*2^8 + b2*2^16 + b3*2^24, and its bit 0 is the
// next bit of the stream. Bits leave from the low end of the bit buffer.
//
// Invariants:
//  - FBuffer <= FBufPos <= FBufEnd; [FBufPos, FBufEnd) are the unread bytes.
//  - FBitBuffer holds FBitsLeft (0 to 32) valid bits; the next bit is bit 0.
//  - A fill happens only when fewer than four bytes are unread; a fill that
//    succeeds leaves at least four. When the source has ended inside a word,
//    the fill appends zero bytes up to the word's end (counted in FFakeCount),
//    so that the stream is always handed out in whole words; those zeros can
//    be peeked and even consumed, but they are never counted when the source
//    is repositioned.
//  - Bits beyond the end of the data peek as zeros; consuming bits that no
//    word can supply raises EAbInternalInflateError "no more compressed data
//    in stream [TAbDfInBitStream.<operation>]".
//
// A source that keeps its bytes in memory (TStream::ReadRoom) is read in
// place instead of through the buffer whenever a whole fill and the tail
// after it are there; the reader never writes to its bytes.
//
// When the reader is finished (Finish, or the destructor as a fallback), the
// source is put back just after the last byte of which at least one bit was
// consumed, so that whatever follows the compressed data can be read by the
// caller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "archive/inflate/deflate_helper.h"
#include "platform/exceptions.h"
#include "platform/object.h"
#include "platform/streams.h"

namespace ovk {

namespace inflate_detail {
constexpr std::array<uint32_t, 33> MakeBitMasks() {
  std::array<uint32_t, 33> Masks{};
  for (int n = 1; n <= 32; ++n) Masks[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  return Masks;
}
} // namespace inflate_detail

// mask(n) = 2^n - 1. Entries 1 to 31 are the ones the format needs; entry 0
// (no bits) and 32 (all bits) complete the table so that any count from 0 to
// 32 can index it.
inline constexpr std::array<uint32_t, 33> AbDfBitMasks = inflate_detail::MakeBitMasks();

class TAbDfInBitStream : public TObject {
public:
  static constexpr int32_t BufferSize = 16384;

  // Keeps aOnProgress and aStreamSize only when the callback is assigned and
  // aStreamSize > 0. A missing stream is a programming error.
  TAbDfInBitStream(TStream *aStream, int64_t aStreamSize, TAbProgressStep aOnProgress);
  // Repositions the source if Finish has not done it (swallowing a failure).
  ~TAbDfInBitStream() override;
  TAbDfInBitStream(const TAbDfInBitStream &) = delete;
  TAbDfInBitStream &operator=(const TAbDfInBitStream &) = delete;

  // The next aCount (0 to 32) bits, nothing consumed; remembers the count.
  uint32_t PeekBits(int32_t aCount);
  // Consumes aCount (1 to 32) bits, at most as many as the last peek covered.
  void DiscardBits(int32_t aCount);
  // Consumes and returns one bit.
  bool ReadBit();
  // Consumes and returns aCount (1 to 16) bits.
  uint32_t ReadBits(int32_t aCount);
  // Drops the bits up to the next byte boundary.
  void AlignToByte();
  // Copies aCount whole bytes; the stream must be byte-aligned.
  void ReadBuffer(void *aBuffer, int32_t aCount);
  // The same, counting in aCopied the bytes delivered so far, also when the
  // data ends before aCount. A fill that would be copied out whole (the
  // buffer is empty and at least a buffer's worth is wanted) reads straight
  // into aBuffer: the source sees the same reads and the progress the same
  // counts as through the buffer.
  void ReadBuffer(void *aBuffer, int32_t aCount, int32_t &aCopied);
  // For a caller that knows that the bit buffer alone is too short: the
  // second case of PeekBits (no range check, no peek count) and the second
  // case of DiscardBits.
  uint32_t PeekMoreBits(int32_t aCount);
  void DiscardMoreBits(int32_t aCount);

  // Puts the source back after the last byte consumed. Runs once; the
  // reader is not used afterwards.
  void Finish();

  uint32_t BitBuffer() const { return FBitBuffer; }
  void SetBitBuffer(uint32_t aValue) { FBitBuffer = aValue; }
  int32_t BitsLeft() const { return FBitsLeft; }
  void SetBitsLeft(int32_t aValue) { FBitsLeft = aValue; }
  // Zero bytes appended after the source's last byte (0 to 3).
  int32_t FakeCount() const { return FFakeCount; }

  // For a decode loop that reads the buffer itself (the fast inflate loop):
  // the unread bytes [BufPos, BufEnd) (and 24 readable bytes after BufEnd:
  // zeros, or the source's next bytes when it is read in place), with
  // BitsLeft bits of BitBuffer in front of them.
  struct TDirectState {
    const uint8_t *BufPos;
    const uint8_t *BufEnd;
    uint32_t BitBuffer;
    int32_t BitsLeft;
  };
  TDirectState DirectState() const { return {FBufPos, FBufEnd, FBitBuffer, FBitsLeft}; }
  // Takes the state back after such a loop, as this reader's own operations
  // would have left it: aBufPos a whole number of words past the BufPos
  // handed out (at most BufEnd), aBitsLeft (0 to 32) bits of aBitBuffer in
  // front of it. Forgets the last peek.
  void SetDirectState(const uint8_t *aBufPos, uint32_t aBitBuffer, int32_t aBitsLeft) {
    FBufPos = const_cast<uint8_t *>(aBufPos);
    FBitBuffer = aBitBuffer;
    FBitsLeft = aBitsLeft;
    FPeekCount = 0;
  }

private:
  // Refills the buffer; false when the source has nothing more and no byte
  // is left.
  bool ibsFillBuffer();
  // The rest of a fill once its first read is done: aTotal bytes (aKept of
  // them kept from before, aFakeKept of those appended zeros) are at the
  // start of the buffer and the last read delivered aLastRead.
  bool ibsCompleteFill(int64_t aKept, int32_t aFakeKept, int64_t aTotal, int64_t aLastRead);
  void ibsReportProgress(int64_t aBytesRead);
  // The 32-bit little-endian word at FBufPos; advances FBufPos by four.
  uint32_t ibsTakeWord();
  // DiscardBits and DiscardMoreBits past the common case (aCount below
  // FBitsLeft), named aOperation in their errors.
  void ibsDiscard(int32_t aCount, const char *aOperation);
  int64_t Unread() const { return FBufEnd - FBufPos; }

  uint32_t FBitBuffer = 0;
  int32_t FBitsLeft = 0;
  uint8_t *FBufEnd = nullptr;
  // 16 384 bytes plus a zeroed tail, so that a word read near the end never
  // leaves the allocation.
  std::unique_ptr<uint8_t[]> FBuffer;
  uint8_t *FBufPos = nullptr;
  int64_t FByteCount = 0;
  int32_t FFakeCount = 0;
  TAbProgressStep FOnProgress;
  int32_t FPeekCount = 0;
  TStream *FStream;
  int64_t FStreamSize = 0;
  bool FFinished = false;
};

// The common cases inline: the decode loops peek and discard for every
// symbol they take outside the fast loop.
inline uint32_t TAbDfInBitStream::PeekBits(int32_t aCount) {
  OVK_ASSERT(aCount >= 0 && aCount <= 32,
             "TAbDfInBitStream.PeekBits: count of bits must be between 1 and 32 inclusive");
  const uint32_t Result = aCount <= FBitsLeft ? FBitBuffer & AbDfBitMasks[aCount] : PeekMoreBits(aCount);
  FPeekCount = aCount;
  return Result;
}

inline void TAbDfInBitStream::DiscardBits(int32_t aCount) {
  if (aCount >= 1 && aCount < FBitsLeft && aCount <= FPeekCount) {
    FPeekCount = 0;
    FBitBuffer >>= aCount;
    FBitsLeft -= aCount;
    return;
  }
  OVK_ASSERT(aCount < 1 || aCount > 32 || aCount <= FPeekCount,
             "TAbDfInBitStream.DiscardBits: discarding more bits than peeked");
  ibsDiscard(aCount, "DiscardBits");
}

} // namespace ovk
