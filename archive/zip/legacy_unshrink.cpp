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

// The code table of one item, and the stack on which a code's string is
// spelled out from its last byte to its first.
class TShrinkTable {
public:
  TShrinkTable() : FParent(ShrinkTableSize, ShrinkFree), FSuffix(ShrinkTableSize, 0), FStack(ShrinkTableSize) {
    for (uint32_t c = 0; c < 256; ++c) {
      FParent[c] = 0;
      FSuffix[c] = static_cast<uint8_t>(c);
    }
  }

  // The partial clear: marks every entry in use, unmarks those that are a
  // parent, frees the rest.
  void PartialClear() {
    for (uint32_t c = ShrinkFirstFreeCode; c < FNextFree; ++c) FParent[c] |= ShrinkMark;
    for (uint32_t c = ShrinkFirstFreeCode; c < FNextFree; ++c) {
      const uint32_t p = FParent[c] & ~ShrinkMark & 0xFFFFu;
      // A parent that is itself free (an old code cleared before) has no
      // entry to keep.
      if (p >= ShrinkFirstFreeCode && p < ShrinkCodeLimit && FParent[p] != ShrinkFree)
        FParent[p] &= static_cast<uint16_t>(~ShrinkMark);
    }
    for (uint32_t c = ShrinkFirstFreeCode; c < FNextFree; ++c)
      if (FParent[c] & ShrinkMark) FParent[c] = ShrinkFree;
    FNextFree = LowestFreeFrom(ShrinkFirstFreeCode);
  }

  // Spells aCode's string out on the stack, all but its first byte, which it
  // returns; aStackSize tells how many bytes are on the stack. A code not
  // defined yet (KwKwK) is the previous string aOldCode followed by its own
  // first byte aFirstCh.
  uint8_t Spell(uint32_t aCode, uint32_t aOldCode, uint8_t aFirstCh, uint32_t &aStackSize) {
    uint32_t Sp = 0;
    auto Push = [&](uint8_t b) {
      if (Sp == ShrinkTableSize) throw EAbException("Invalid shrunk data: string longer than the code table");
      FStack[Sp++] = b;
    };
    if (FParent[aCode] == ShrinkFree) {
      Push(aFirstCh);
      aCode = aOldCode;
    }
    while (aCode >= ShrinkFirstFreeCode) {
      if (FParent[aCode] == ShrinkFree) {
        Push(aFirstCh);
        aCode = aOldCode;
      } else {
        Push(FSuffix[aCode]);
        aCode = FParent[aCode];
      }
    }
    aStackSize = Sp;
    return FSuffix[aCode];
  }
  const uint8_t *Stack() const { return FStack.data(); }

  // Defines the lowest free entry, while one is left, as the string of
  // aOldCode followed by aFirstCh.
  void Add(uint32_t aOldCode, uint8_t aFirstCh) {
    if (FNextFree >= ShrinkCodeLimit) return;
    FParent[FNextFree] = static_cast<uint16_t>(aOldCode);
    FSuffix[FNextFree] = aFirstCh;
    FNextFree = LowestFreeFrom(FNextFree + 1);
  }

private:
  uint32_t LowestFreeFrom(uint32_t aFrom) const {
    while (aFrom < ShrinkCodeLimit && FParent[aFrom] != ShrinkFree) ++aFrom;
    return aFrom;
  }

  std::vector<uint16_t> FParent;
  std::vector<uint8_t> FSuffix;
  std::vector<uint8_t> FStack;
  uint32_t FNextFree = ShrinkFirstFreeCode;
};

} // namespace

void TAbUnzipHelper::uzUnshrink() {
  TShrinkTable Table;
  uint32_t CodeSize = ShrinkMinCodeSize;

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
        Table.PartialClear();
      }
      Code = ReadCodeBits(CodeSize);
    }
    if (FInEof) break;

    uint32_t StackSize = 0;
    FirstCh = Table.Spell(Code, OldCode, FirstCh, StackSize);
    WriteOutByte(FirstCh);
    WriteOutReversed(Table.Stack(), StackSize);
    Table.Add(OldCode, FirstCh);
    OldCode = Code;
  }
}

void TAbUnzipHelper::WriteOutReversed(const uint8_t *aBytes, uint32_t aCount) {
  if (FOutPos + static_cast<int32_t>(aCount) < FOutFlushAt) {
    // No flush on the way: the bytes go straight into the buffer.
    uint8_t *Out = FOutBuf.get() + FOutPos;
    for (uint32_t i = 0; i < aCount; ++i) Out[i] = aBytes[aCount - 1 - i];
    FOutPos += static_cast<int32_t>(aCount);
  } else {
    while (aCount > 0) WriteOutByte(aBytes[--aCount]);
  }
}

} // namespace ovk
