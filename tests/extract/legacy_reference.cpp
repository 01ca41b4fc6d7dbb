/*
 * Decodes ZIP methods 1 to 6 from a string in memory, appending the output byte by byte.
 * ReferenceLegacyDecode picks Unshrink, Expand or Explode, and all three take their bits through
 * ReadCodeBits, which gets its bytes from NextByte. They share the bit position, the output FOut
 * and the end flag FInEof, so one TReference serves one decode and its reads must run in stream
 * order. TMalformed ends a decode early, and the bytes written until then are still returned.
 */
#include "tests/extract/legacy_reference.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ovk::test {

namespace {

struct TMalformed {};

class TReference {
public:
  // The input is held by reference, so the caller's string must outlive the object.
  TReference(const std::string &aInput, int64_t aSize) : FInput(aInput), FSize(aSize) {}

  // ---- input, byte by byte, 1-based position in a 4 096-byte buffer ----
  void NextByte() {
    if (FInPos <= FInCnt) {
      FCurByte = FInBuf[FInPos - 1];
      ++FInPos;
    } else {
      const size_t Left = FInput.size() - FInputPos;
      const size_t Got = std::min<size_t>(Left, 4096);
      std::copy_n(FInput.data() + FInputPos, Got, FInBuf.data());
      FInputPos += Got;
      FInCnt = static_cast<int>(Got);
      // Set only by a refill that finds nothing, so taking the last real byte does not raise it.
      // From then on every call comes back here and delivers FInBuf[0]: the first byte of the last
      // non-empty load, or 0 for an empty input.
      FInEof = Got == 0;
      FCurByte = FInBuf[0];
      FInPos = 2;
    }
    FBitsLeft = 8;
  }
  uint32_t ReadCodeBits(int n) {
    if (FBitsLeft == 0) NextByte();
    if (n < FBitsLeft) {
      const uint32_t R = FCurByte & ((1u << n) - 1u);
      FCurByte = static_cast<uint8_t>(FCurByte >> n);
      FBitsLeft -= n;
      return R;
    }
    if (n == FBitsLeft) {
      const uint32_t R = FCurByte;
      FBitsLeft = 0;
      return R;
    }
    // Bits leave a byte lowest first. With 3 bits left and n = 13, those 3 become the low bits,
    // and the recursion takes 8 from the next byte and 2 from the one after. Low is saved first
    // because NextByte overwrites FCurByte.
    const int b = FBitsLeft;
    const uint32_t Low = FCurByte;
    FBitsLeft = 0;
    NextByte();
    return (ReadCodeBits(n - b) << b) | Low;
  }

  // ---- output ----
  int64_t OutPos() const { return static_cast<int64_t>(FOut.size()); }
  void Write(uint8_t b) { FOut.push_back(static_cast<char>(b)); }
  // Positions before the first output byte read as 0, so a match may reach back past the start. p
  // must stay below OutPos().
  uint8_t History(int64_t p) const { return p < 0 ? 0 : static_cast<uint8_t>(FOut[static_cast<size_t>(p)]); }

  void Unshrink();
  void Expand(int aFactor);
  void Explode(bool aDict8K, int aTreeCount);

  std::string FOut;
  bool FInEof = false;

private:
  struct TEntry {
    int Symbol, Length;
    uint16_t Code;
  };
  std::vector<TEntry> ReadTree(int aSymbols);
  int DecodeSymbol(const std::vector<TEntry> &aTree);

  const std::string &FInput;
  size_t FInputPos = 0;
  int64_t FSize;
  std::array<uint8_t, 4096> FInBuf{};
  int FInPos = 4097, FInCnt = 0, FBitsLeft = 0;
  uint8_t FCurByte = 0;
};

void TReference::Unshrink() {
  // -1 marks a free code. Single bytes get parent 0 instead, so they never look free.
  std::vector<int32_t> Parent(8193, -1);
  std::vector<uint8_t> Suffix(8193, 0);
  std::vector<uint8_t> Stack;
  for (int c = 0; c < 256; ++c) {
    Parent[c] = 0;
    Suffix[c] = static_cast<uint8_t>(c);
  }
  int NextFree = 257, CodeSize = 9;
  uint32_t Code = ReadCodeBits(CodeSize);
  if (FInEof) return;
  uint8_t FirstCh = static_cast<uint8_t>(Code & 0xFF);
  Write(FirstCh);
  uint32_t OldCode = Code;
  while (!FInEof) {
    Code = ReadCodeBits(CodeSize);
    while (Code == 256 && !FInEof) {
      const uint32_t Sub = ReadCodeBits(CodeSize);
      if (Sub == 1) {
        if (CodeSize == 13) {
          if (FInEof) return;
          throw TMalformed{};
        }
        ++CodeSize;
      } else if (Sub == 2) {
        // Every code below NextFree is marked with 0x8000, then each one's parent is unmarked;
        // what keeps the mark is freed. A free entry stays -1 through the OR, and its masked
        // parent 0x7FFF fails the p < 8192 test.
        for (int c = 257; c < NextFree; ++c) Parent[c] |= 0x8000;
        for (int c = 257; c < NextFree; ++c) {
          const int p = Parent[c] & 0x7FFF;
          if (p >= 257 && p < 8192 && Parent[p] != -1) Parent[p] &= 0x7FFF;
        }
        for (int c = 257; c < NextFree; ++c)
          if (Parent[c] & 0x8000) Parent[c] = -1;
        NextFree = 257;
        while (NextFree < 8192 && Parent[NextFree] != -1) ++NextFree;
      }
      Code = ReadCodeBits(CodeSize);
    }
    if (FInEof) break;
    const uint32_t InCode = Code;
    Stack.clear();
    auto Push = [&](uint8_t b) {
      // A partial clear can free OldCode, and the next entry can then take that number and become
      // its own parent. Without this limit the walk would never finish.
      if (Stack.size() == 8193) throw TMalformed{};
      Stack.push_back(b);
    };
    if (Parent[Code] == -1) {
      Push(FirstCh);
      Code = OldCode;
    }
    while (Code >= 257) {
      if (Parent[Code] == -1) {
        Push(FirstCh);
        Code = OldCode;
      } else {
        Push(Suffix[Code]);
        Code = static_cast<uint32_t>(Parent[Code]);
      }
    }
    FirstCh = Suffix[Code];
    Write(FirstCh);
    while (!Stack.empty()) {
      Write(Stack.back());
      Stack.pop_back();
    }
    if (NextFree < 8192) {
      Parent[NextFree] = static_cast<int32_t>(OldCode);
      Suffix[NextFree] = FirstCh;
      while (NextFree < 8192 && Parent[NextFree] != -1) ++NextFree;
    }
    OldCode = InCode;
  }
}

void TReference::Expand(int aFactor) {
  static const int Mask[5] = {0, 0x7F, 0x3F, 0x1F, 0x0F};
  static const int Shift[5] = {0, 7, 6, 5, 4};
  std::vector<std::vector<uint8_t>> Sets(256);
  for (int i = 255; i >= 0; --i) {
    uint32_t N = ReadCodeBits(6);
    // Once the input has ended the count consists of filler bits, so it is taken as 0 and not as
    // an error.
    if (N > 32) {
      if (!FInEof) throw TMalformed{};
      N = 0;
    }
    for (uint32_t j = 0; j < N; ++j) Sets[i].push_back(static_cast<uint8_t>(ReadCodeBits(8)));
  }
  uint8_t Last = 0;
  int State = 0, L = 0, C = 0;
  while (!FInEof && OutPos() < FSize) {
    const auto &Set = Sets[Last];
    uint8_t V;
    if (Set.empty()) {
      V = static_cast<uint8_t>(ReadCodeBits(8));
    } else if (ReadCodeBits(1) == 1) {
      V = static_cast<uint8_t>(ReadCodeBits(8));
    } else {
      // The smallest width that can number the set, but at least 1: a set of 1 takes one bit, a
      // set of 3 takes two.
      int B = 1;
      while ((1u << B) < Set.size()) ++B;
      const uint32_t Index = ReadCodeBits(B);
      if (Index >= Set.size()) {
        if (FInEof) break;
        throw TMalformed{};
      }
      V = Set[Index];
    }
    if (FInEof) break;
    Last = V;
    if (State == 0) {
      if (V == 144) State = 1;
      else Write(V);
    } else if (State == 1) {
      if (V == 0) {
        Write(144);
        State = 0;
      } else {
        L = V & Mask[aFactor];
        C = V;
        State = L == Mask[aFactor] ? 2 : 3;
      }
    } else if (State == 2) {
      L += V;
      State = 3;
    } else {
      // With aFactor 2, C = 0x85 and V = 10 the length part is 5 and the high part 2: the distance
      // is 2 * 256 + 10 + 1 = 523, and 8 bytes are copied.
      const int64_t Distance = int64_t{C >> Shift[aFactor]} * 256 + V + 1;
      const int64_t Src = OutPos() - Distance;
      for (int64_t i = 0; i < L + 3; ++i) Write(History(Src + i));
      State = 0;
    }
  }
}

std::vector<TReference::TEntry> TReference::ReadTree(int aSymbols) {
  std::vector<int> Lengths(aSymbols, 0);
  const int Count = static_cast<int>(ReadCodeBits(8)) + 1;
  int Sym = 0;
  for (int i = 0; i < Count; ++i) {
    const uint32_t b = ReadCodeBits(8);
    const int Repeat = static_cast<int>(b >> 4) + 1, Len = static_cast<int>(b & 15) + 1;
    if (Sym + Repeat > aSymbols) {
      if (FInEof) break;
      throw TMalformed{};
    }
    for (int r = 0; r < Repeat; ++r) Lengths[Sym++] = Len;
  }
  std::vector<TEntry> E;
  for (int s = 0; s < aSymbols; ++s) E.push_back({s, Lengths[s], 0});
  std::stable_sort(E.begin(), E.end(), [](const TEntry &a, const TEntry &b) { return a.Length < b.Length; });
  uint32_t Code = 0, Inc = 0;
  int LastLen = 0;
  // Codes are handed out from the longest length backwards. With two symbols of 2 bits, symbol 1
  // gets 0x0000 and symbol 0 gets 0x4000, stored reversed as 2 so that the first bit read is bit
  // 0. Length 0 adds 1 << 16, which the mask drops.
  for (int i = aSymbols - 1; i >= 0; --i) {
    Code = (Code + Inc) & 0xFFFF;
    uint16_t Rev = 0;
    for (int k = 0; k < 16; ++k)
      if (Code & (1u << k)) Rev = static_cast<uint16_t>(Rev | (1u << (15 - k)));
    E[i].Code = Rev;
    if (E[i].Length != LastLen) {
      LastLen = E[i].Length;
      Inc = 1u << (16 - LastLen);
    }
  }
  return E;
}

int TReference::DecodeSymbol(const std::vector<TEntry> &aTree) {
  uint32_t Acc = 0;
  size_t Pos = 0;
  for (int k = 1;; ++k) {
    Acc |= ReadCodeBits(1) << (k - 1);
    while (Pos < aTree.size() && aTree[Pos].Length < k) ++Pos;
    while (Pos < aTree.size() && aTree[Pos].Length == k) {
      if (aTree[Pos].Code == Acc) return aTree[Pos].Symbol;
      ++Pos;
    }
    if (Pos == aTree.size()) return 0;
  }
}

void TReference::Explode(bool aDict8K, int aTreeCount) {
  const bool Lit = aTreeCount == 3;
  const int MinLen = Lit ? 3 : 2, LowBits = aDict8K ? 7 : 6;
  std::vector<TEntry> LitTree;
  if (Lit) LitTree = ReadTree(256);
  const auto LenTree = ReadTree(64);
  const auto DistTree = ReadTree(64);
  // The end is checked only between items, so an item cut by the end of the input is still
  // completed from filler bits, unlike in Unshrink and Expand.
  while (!FInEof && OutPos() < FSize) {
    if (ReadCodeBits(1) == 1) {
      Write(static_cast<uint8_t>(Lit ? DecodeSymbol(LitTree) : static_cast<int>(ReadCodeBits(8))));
    } else {
      const uint32_t Low = ReadCodeBits(LowBits);
      const int High = DecodeSymbol(DistTree);
      const int64_t Distance = (int64_t{High} << LowBits) | Low;
      int Len = DecodeSymbol(LenTree);
      if (Len == 63) Len += static_cast<int>(ReadCodeBits(8));
      Len += MinLen;
      const int64_t Src = OutPos() - Distance - 1;
      for (int i = 0; i < Len; ++i) Write(History(Src + i));
    }
  }
}

} // namespace

TReferenceResult ReferenceLegacyDecode(int aMethod, bool aDict8K, int aTreeCount, int64_t aUncompressedSize,
                                       const std::string &aInput) {
  TReference R(aInput, aUncompressedSize);
  TReferenceResult Result;
  try {
    if (aMethod == 1) R.Unshrink();
    else if (aMethod >= 2 && aMethod <= 5) R.Expand(aMethod - 1);
    else R.Explode(aDict8K, aTreeCount);
  } catch (const TMalformed &) {
    Result.Malformed = true;
  }
  Result.Output = std::move(R.FOut);
  return Result;
}

} // namespace ovk::test
