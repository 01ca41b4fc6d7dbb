// Unshrinking (method 1): LZW with codes of 9 to 13 bits.
//
// Code table: entries 0-255 are the single bytes (parent 0, suffix the byte),
// 256 is the control code, 257-8191 are strings defined as they come: each
// new entry is the previous string (its parent, the old code) followed by the
// first byte of the current one. The code 256 is followed by a sub-code:
// 1 makes codes one bit longer, 2 is a partial clear, which frees every entry
// that is no other entry's parent. Freed entries are reused lowest first, so
// a string can refer to an entry not yet defined (the "KwKwK" case: the old
// string followed by its own first byte).
#include "archive/zip/legacy_methods.h"

#include <vector>

#include "archive/exceptions.h"

namespace ovk {

namespace {
constexpr uint32_t ShrinkMinCodeSize = 9;
constexpr uint32_t ShrinkMaxCodeSize = 13;
constexpr uint32_t ShrinkControlCode = 256;
constexpr uint32_t ShrinkFirstFreeCode = 257;
constexpr uint32_t ShrinkCodeLimit = 1u << ShrinkMaxCodeSize; // 8 192: no code reaches it
constexpr uint32_t ShrinkTableSize = ShrinkCodeLimit + 1;
constexpr uint32_t ShrinkSubCodeGrow = 1;
constexpr uint32_t ShrinkSubCodeClear = 2;
// Parent entries: a code below 8 192, or Free; bit 15 is the mark of the
// partial clear.
constexpr uint16_t ShrinkFree = 0xFFFF;
constexpr uint16_t ShrinkMark = 0x8000;
} // namespace

void TAbUnzipHelper::uzUnshrink() {
  std::vector<uint16_t> Parent(ShrinkTableSize, ShrinkFree);
  std::vector<uint8_t> Suffix(ShrinkTableSize, 0);
  std::vector<uint8_t> Stack(ShrinkTableSize);
  for (uint32_t c = 0; c < 256; ++c) {
    Parent[c] = 0;
    Suffix[c] = static_cast<uint8_t>(c);
  }
  uint32_t NextFree = ShrinkFirstFreeCode;
  uint32_t CodeSize = ShrinkMinCodeSize;

  auto LowestFreeFrom = [&](uint32_t aFrom) {
    while (aFrom < ShrinkCodeLimit && Parent[aFrom] != ShrinkFree) ++aFrom;
    return aFrom;
  };
  auto PartialClear = [&] {
    // Mark every entry in use, unmark those that are a parent, free the rest.
    for (uint32_t c = ShrinkFirstFreeCode; c < NextFree; ++c) Parent[c] |= ShrinkMark;
    for (uint32_t c = ShrinkFirstFreeCode; c < NextFree; ++c) {
      const uint32_t p = Parent[c] & ~ShrinkMark & 0xFFFFu;
      // A parent that is itself free (an old code cleared before) has no
      // entry to keep.
      if (p >= ShrinkFirstFreeCode && p < ShrinkCodeLimit && Parent[p] != ShrinkFree)
        Parent[p] &= static_cast<uint16_t>(~ShrinkMark);
    }
    for (uint32_t c = ShrinkFirstFreeCode; c < NextFree; ++c)
      if (Parent[c] & ShrinkMark) Parent[c] = ShrinkFree;
    NextFree = LowestFreeFrom(ShrinkFirstFreeCode);
  };

  uint32_t Code = ReadCodeBits(CodeSize);
  if (FInEof) return;
  uint8_t FirstCh = static_cast<uint8_t>(Code);
  WriteOutByte(FirstCh);
  uint32_t OldCode = Code;

  while (!FInEof) {
    Code = ReadCodeBits(CodeSize);
    while (Code == ShrinkControlCode && !FInEof) {
      const uint32_t SubCode = ReadCodeBits(CodeSize);
      if (SubCode == ShrinkSubCodeGrow) {
        if (CodeSize == ShrinkMaxCodeSize) {
          if (FInEof) return;
          throw EAbException("Invalid shrunk data: code size above 13 bits");
        }
        ++CodeSize;
      } else if (SubCode == ShrinkSubCodeClear) {
        PartialClear();
      }
      Code = ReadCodeBits(CodeSize);
    }
    if (FInEof) break;

    // Walk the string from its last byte to its first, pushing bytes.
    const uint32_t InCode = Code;
    uint32_t Sp = 0;
    auto Push = [&](uint8_t b) {
      if (Sp == ShrinkTableSize) throw EAbException("Invalid shrunk data: string longer than the code table");
      Stack[Sp++] = b;
    };
    if (Parent[Code] == ShrinkFree) {
      Push(FirstCh);
      Code = OldCode;
    }
    while (Code >= ShrinkFirstFreeCode) {
      if (Parent[Code] == ShrinkFree) {
        Push(FirstCh);
        Code = OldCode;
      } else {
        Push(Suffix[Code]);
        Code = Parent[Code];
      }
    }
    FirstCh = Suffix[Code];
    WriteOutByte(FirstCh);
    if (FOutPos + static_cast<int32_t>(Sp) < FOutFlushAt) {
      // No flush on the way: the string goes straight into the buffer.
      uint8_t *Out = FOutBuf.get() + FOutPos;
      for (uint32_t i = 0; i < Sp; ++i) Out[i] = Stack[Sp - 1 - i];
      FOutPos += static_cast<int32_t>(Sp);
    } else {
      while (Sp > 0) WriteOutByte(Stack[--Sp]);
    }

    if (NextFree < ShrinkCodeLimit) {
      Parent[NextFree] = static_cast<uint16_t>(OldCode);
      Suffix[NextFree] = FirstCh;
      NextFree = LowestFreeFrom(NextFree + 1);
    }
    OldCode = InCode;
  }
}

} // namespace ovk
