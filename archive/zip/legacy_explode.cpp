// Exploding (method 6): a sliding dictionary with Shannon-Fano trees.
//
// Flag bit 1 of the item chooses the dictionary (8 KiB: distances have a
// 7-bit low part; 4 KiB: 6 bits), flag bit 2 the tree count (3: literals are
// coded with a literal tree and matches are at least 3 long; 2: literals are
// plain 8-bit values and matches at least 2 long).
//
// Trees come first: the literal tree (256 symbols, only with three trees),
// the length tree (64 symbols), the distance tree (64 symbols). Each is sent
// as a byte count minus 1 and that many bytes; in each byte the high nibble
// is a repeat count minus 1 and the low nibble a bit length minus 1, given to
// the next symbols in order from symbol 0.
//
// Codes are assigned from the entries sorted by (bit length, symbol): walking
// from the last entry to the first, a 16-bit register grows by an increment
// that becomes 1 << (16 - length) whenever the length changes; each code is
// then bit-reversed within 16 bits so that it can be matched bit by bit as
// read. Decoding reads bits one at a time; after k bits the first entry of
// length k whose code equals the bits read gives the symbol; when no entry
// matches at any length the symbol is 0 after as many bits as the longest
// code. The lookup tables built here give exactly that answer in one or two
// steps.
//
// Then, until the output has the expected size: a 1 bit and a literal, or a
// 0 bit, the distance's low bits, its high part from the distance tree, and
// the length from the length tree (symbol 63 adds another 8 bits), to which
// the minimum match length is added; the match copies from the output
// position minus the distance minus 1, positions before the start reading as
// zero bytes.
#include <algorithm>
#include <array>

#include "archive/exceptions.h"
#include "archive/zip/legacy_methods.h"

namespace ovk {

namespace {
constexpr uint32_t ImplodeLiteralSymbols = 256;
constexpr uint32_t ImplodeLengthSymbols = 64;
constexpr uint32_t ImplodeDistanceSymbols = 64;
constexpr uint32_t ImplodeMaxCodeLength = 16;
constexpr uint32_t ImplodeLongLength = 63; // length symbol followed by 8 more bits
// Bits of the first lookup level; longer codes go through a sub-table of at
// most 2^(16 - 9) entries.
constexpr uint32_t ImplodePrimaryBits = 9;

constexpr uint16_t Reverse16(uint16_t v) {
  v = static_cast<uint16_t>(((v >> 1) & 0x5555) | ((v & 0x5555) << 1));
  v = static_cast<uint16_t>(((v >> 2) & 0x3333) | ((v & 0x3333) << 2));
  v = static_cast<uint16_t>(((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4));
  return static_cast<uint16_t>((v >> 8) | (v << 8));
}
} // namespace

void TAbUnzipHelper::uzReadTree(uint32_t aSymbolCount, TSFTree &aTree) {
  std::array<uint8_t, ImplodeLiteralSymbols> Lengths{};
  const uint32_t ByteCount = ReadCodeBits(8) + 1;
  uint32_t Symbol = 0;
  for (uint32_t i = 0; i < ByteCount; ++i) {
    const uint32_t b = ReadCodeBits(8);
    const uint32_t Repeat = (b >> 4) + 1;
    const uint32_t BitLength = (b & 0x0F) + 1;
    if (Repeat > aSymbolCount - Symbol) {
      if (FInEof) break; // bits past the end: decoding stops anyway
      throw EAbException("Invalid imploded data: Shannon-Fano lengths for more symbols than the tree has");
    }
    for (uint32_t r = 0; r < Repeat; ++r) Lengths[Symbol++] = static_cast<uint8_t>(BitLength);
  }

  // Entries sorted by (length, symbol): a counting sort over the lengths.
  struct TEntry {
    uint8_t Symbol;
    uint8_t Length;
    uint16_t Code;
  };
  std::array<uint32_t, ImplodeMaxCodeLength + 2> Start{};
  for (uint32_t s = 0; s < aSymbolCount; ++s) ++Start[Lengths[s] + 1u];
  for (uint32_t Len = 1; Len <= ImplodeMaxCodeLength + 1; ++Len) Start[Len] += Start[Len - 1];
  std::array<TEntry, ImplodeLiteralSymbols> Entries;
  for (uint32_t s = 0; s < aSymbolCount; ++s)
    Entries[Start[Lengths[s]]++] = {static_cast<uint8_t>(s), Lengths[s], 0};

  // Codes from the last entry to the first.
  uint32_t Code = 0, Increment = 0, LastLength = 0;
  for (uint32_t i = aSymbolCount; i-- > 0;) {
    Code = (Code + Increment) & 0xFFFFu;
    Entries[i].Code = Reverse16(static_cast<uint16_t>(Code));
    if (Entries[i].Length != LastLength) {
      LastLength = Entries[i].Length;
      Increment = 1u << (16 - LastLength);
    }
  }

  // The lookup tables. Entries are taken in sorted order, so a slot keeps
  // the shortest matching code and, among codes of one length, the first
  // entry, as the bit-by-bit search would find them. If the lowest slot of a
  // code is taken, all of its slots are (a shorter or equal code took them),
  // so the entry is skipped and every slot is written at most once. A long
  // code whose primary slot holds a shorter code can never be reached.
  aTree.MaxLen = Entries[aSymbolCount - 1].Length; // the longest (0 only after the input ended)
  aTree.PrimaryBits = std::min(aTree.MaxLen, ImplodePrimaryBits);
  const uint32_t PrimarySize = 1u << aTree.PrimaryBits;
  const uint32_t SubBits = aTree.MaxLen - aTree.PrimaryBits;
  const uint32_t NoMatch = aTree.MaxLen << 8; // symbol 0 after the longest length
  std::vector<uint32_t> &T = aTree.Table;
  T.assign(PrimarySize, 0);
  for (uint32_t i = 0; i < aSymbolCount; ++i) {
    const TEntry &E = Entries[i];
    if (E.Length == 0 || E.Code >= (1u << E.Length)) continue;
    const uint32_t Value = uint32_t{E.Length} << 8 | E.Symbol;
    if (E.Length <= aTree.PrimaryBits) {
      if (T[E.Code] != 0) continue;
      for (uint32_t Slot = E.Code; Slot < PrimarySize; Slot += 1u << E.Length) T[Slot] = Value;
      continue;
    }
    const uint32_t PrimarySlot = E.Code & (PrimarySize - 1);
    if (T[PrimarySlot] != 0 && !(T[PrimarySlot] & SFLink)) continue;
    if (T[PrimarySlot] == 0) {
      // Offsets count from the end of the primary level: at most 511 sub-
      // tables of 128 entries before the last one, so they fit 16 bits.
      T[PrimarySlot] = SFLink | static_cast<uint32_t>(T.size() - PrimarySize) << 16;
      T.resize(T.size() + (size_t{1} << SubBits), 0);
    }
    uint32_t *Sub = T.data() + PrimarySize + (T[PrimarySlot] >> 16);
    const uint32_t SubCode = E.Code >> aTree.PrimaryBits, SubLength = E.Length - aTree.PrimaryBits;
    if (Sub[SubCode] != 0) continue;
    for (uint32_t Slot = SubCode; Slot < (1u << SubBits); Slot += 1u << SubLength) Sub[Slot] = Value;
  }
  for (uint32_t &Slot : T)
    if (Slot == 0) Slot = NoMatch;
}

void TAbUnzipHelper::uzExplode() {
  const bool HasLiteralTree = FShannonFanoTreeCount == 3;
  const uint32_t MinMatchLength = HasLiteralTree ? 3 : 2;
  const uint32_t LowDistanceBits = FDictionarySize == ds8K ? 7 : 6;

  TSFTree LiteralTree, LengthTree, DistanceTree;
  if (HasLiteralTree) uzReadTree(ImplodeLiteralSymbols, LiteralTree);
  uzReadTree(ImplodeLengthSymbols, LengthTree);
  uzReadTree(ImplodeDistanceSymbols, DistanceTree);

  while (!FInEof && OutPosition() < FUnCompressedSize) {
    if (ReadCodeBits(1) == 1) {
      const uint32_t Literal = HasLiteralTree ? uzDecodeSymbol(LiteralTree) : ReadCodeBits(8);
      WriteOutByte(static_cast<uint8_t>(Literal));
    } else {
      const uint32_t Low = ReadCodeBits(LowDistanceBits);
      const uint32_t High = uzDecodeSymbol(DistanceTree);
      const int64_t Distance = int64_t{High} << LowDistanceBits | Low;
      uint32_t Length = uzDecodeSymbol(LengthTree);
      if (Length == ImplodeLongLength) Length += ReadCodeBits(8);
      Length += MinMatchLength;
      CopyFromHistory(OutPosition() - Distance - 1, Length);
    }
  }
}

} // namespace ovk
