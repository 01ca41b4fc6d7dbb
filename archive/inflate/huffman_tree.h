// TAbDfDecodeHuffmanTree: canonical Huffman codes (RFC 1951, 3.2.2) as one
// flat lookup table, the extra-bit tables of deflate and deflate64, and the
// two fixed trees.
//
// Decode table. Indexed by the next LookupBitLength() input bits (the
// longest code length present), taken least significant bit first as the bit
// reader delivers them. Every index whose low L bits are the bit-reversed code
// of a symbol of length L holds that symbol's entry:
//   bits  0-15  symbol, counted from the first length handed to Build
//   bits 16-23  length of the symbol's code (1 to 15)
//   bits 24-31  number of extra bits that follow the code
// An index that no code reaches (an incomplete set of lengths) holds
// AbDfEmptyEntry: symbol 0xFFFF with code length 255, which the decoder
// rejects. One lookup gives symbol, code length and extra-bit count.
//
// Encode table (the compressor's half, built only when asked for): per symbol
// the code bit-reversed (so that it can be written least significant bit
// first) in bits 0-15, its length in 16-23, the extra-bit count in 24-31;
// AbDfEmptyEntry for a symbol of length 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/object.h"

namespace ovk {

enum class TAbDfHuffmanUsage : uint8_t { huEncoding, huDecoding, huBoth };
using enum TAbDfHuffmanUsage;

// "No code starts with these bits" in a decode table; "unused symbol" in an
// encode table.
constexpr uint32_t AbDfEmptyEntry = 0xFFFFFFFFu;

// Lengths of the literal/length symbols 257 to 285 before their extra bits;
// symbol 285 has its deflate64 base (plain deflate gives it length 258).
inline constexpr std::array<uint16_t, 29> LengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Distances of the distance symbols 0 to 31 before their extra bits.
inline constexpr std::array<uint32_t, 32> DistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// Extra bits of the literal/length symbols 257 to 287. Symbol 285 carries its
// deflate64 meaning (16 extra bits; plain deflate ignores them); 99 marks the
// two symbols that never occur in valid data.
inline constexpr std::array<uint8_t, 31> LengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
// Extra bits of the distance symbols 0 to 31 (30 and 31 are deflate64's).
inline constexpr std::array<uint8_t, 32> DistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

namespace inflate_detail {
constexpr std::array<uint8_t, 256> MakeByteReversal() {
  std::array<uint8_t, 256> Table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 1 << (7 - b);
    Table[i] = static_cast<uint8_t>(r);
  }
  return Table;
}
inline constexpr std::array<uint8_t, 256> ByteReversal = MakeByteReversal();
} // namespace inflate_detail

// The aLength-bit (1 to 16) reversal of aCode: bit j becomes bit
// aLength - 1 - j. Deflate sends Huffman codes most significant bit first
// into a stream read from bit 0 up, so table indexes are reversed codes.
// Inline: the table builders reverse one code per symbol of every block.
// The 16-bit value is reversed byte by byte with the halves swapped, then
// shifted down to aLength bits.
inline uint32_t ReverseCode(uint32_t aCode, int32_t aLength) {
  const uint32_t Reversed16 = static_cast<uint32_t>(inflate_detail::ByteReversal[aCode & 0xFF]) << 8 |
                              inflate_detail::ByteReversal[(aCode >> 8) & 0xFF];
  return Reversed16 >> (16 - aLength);
}

class TAbDfDecodeHuffmanTree : public TObject {
public:
  // aAlphabetSize >= 2 symbols; aDefMaxCodeLen is the longest length allowed
  // (15 for literal/length and distance alphabets, 7 for the code-length one).
  TAbDfDecodeHuffmanTree(int32_t aAlphabetSize, int32_t aDefMaxCodeLen, TAbDfHuffmanUsage aUsage);
  // The decode table may lie inside the object.
  TAbDfDecodeHuffmanTree(const TAbDfDecodeHuffmanTree &) = delete;
  TAbDfDecodeHuffmanTree &operator=(const TAbDfDecodeHuffmanTree &) = delete;

  // Builds from the aCount lengths of aCodeLengths that start at aStartInx.
  // Symbol i of that slice takes aExtraBits[i - aExtraOffset] extra bits when
  // i >= aExtraOffset (and the index is inside aExtraBits), else none.
  // Called once per tree. Reports no error for an incomplete or
  // over-subscribed set (see OverSubscribed); never writes outside a table.
  void Build(std::span<const int32_t> aCodeLengths, int32_t aStartInx, int32_t aCount,
             std::span<const uint8_t> aExtraBits, int32_t aExtraOffset);

  // The decode entry for aLookupBits, which must fit LookupBitLength() bits.
  uint32_t Decode(uint32_t aLookupBits) const;
  // The encode entry of aSymbol (compressor only).
  uint32_t Encode(int32_t aSymbol) const;

  // Number of bits a lookup takes: the longest code length present.
  int32_t LookupBitLength() const { return FMaxCodeLen; }
  // 2^LookupBitLength() decode entries (null for huEncoding).
  const uint32_t *Decodes() const { return FDecodes; }
  // One encode entry per symbol (null for huDecoding).
  const uint32_t *Encodes() const { return FEncodes.get(); }
  int32_t AlphabetSize() const { return FAlphaSize; }
  // True when the lengths hold more codes than the canonical numbering can
  // place (the Kraft sum exceeds one): only corrupt input does that. Such a
  // table keeps the first codes of each length that fit and must not be used
  // for decoding.
  bool OverSubscribed() const { return FOverSubscribed; }
  // True when every index of the decode table holds a code.
  bool Complete() const { return FComplete; }

private:
  // Decode tables of up to 2^7 entries (the code-length code's, one per
  // dynamic block) lie in FSmallDecodes, larger ones in FLargeDecodes;
  // FDecodes is the one in use.
  static constexpr int32_t SmallDecodesBits = 7;
  int32_t FAlphaSize;
  uint32_t *FDecodes = nullptr;
  std::unique_ptr<uint32_t[]> FLargeDecodes;
  std::array<uint32_t, size_t{1} << SmallDecodesBits> FSmallDecodes;
  int32_t FDefMaxCodeLen;
  std::unique_ptr<uint32_t[]> FEncodes;
  uint32_t FMask = 0;
  int32_t FMaxCodeLen = 0;
  TAbDfHuffmanUsage FUsage;
  bool FOverSubscribed = false;
  bool FComplete = false;
};

// The fixed trees of RFC 1951 (literal/length: 288 symbols, lengths 8, 9, 7,
// 8 for 0-143, 144-255, 256-279, 280-287; distance: 32 symbols of length 5),
// usage huBoth, built once when the program starts and freed at exit; shared
// read-only by every inflate run. Their lookup lengths are 9 and 5.
const TAbDfDecodeHuffmanTree &FixedLitLenTree();
const TAbDfDecodeHuffmanTree &FixedDistTree();

} // namespace ovk
