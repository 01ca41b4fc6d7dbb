/*
 * Builds deflate bit streams for tests, appending to a byte vector while logging each field. Bits,
 * Code and AlignToByte all go through PutBit; Raw appends whole bytes and advances the bit counter
 * itself, so the vector and the counter have to stay in step. The block and fixed-code helpers are
 * composed from these calls, and each returns the writer so that calls chain. The order of calls
 * is not checked against the format, so the caller decides whether the result is a valid stream.
 */
#include "tests/support/bit_writer.h"

#include <stdexcept>

namespace ovk::test {

namespace {

// Bases and extra-bit counts of the length symbols 257-284 (RFC 1951, 3.2.5);
// 258 is symbol 285 without extra bits.
constexpr uint32_t LengthBases[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                      27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
// Index s belongs to symbol 257 + s in both length tables: index 8 is symbol 265, whose base 11
// and one extra bit cover lengths 11 and 12.
constexpr uint32_t LengthExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Here the index is the distance symbol itself. The last one reaches 49153 + 16383 = 65536 with
// its 14 extra bits.
constexpr uint32_t DistBases[32] = {1,    2,    3,    4,     5,     7,     9,     13,    17,  25,   33,
                                    49,   65,   97,   129,   193,   257,   385,   513,   769, 1025, 1537,
                                    2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr uint32_t DistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

} // namespace

void TBitWriter::PutBit(uint32_t aBit) {
  // A fresh zero byte is started at each byte boundary, so only one bits need setting afterwards.
  // Bit 10, for example, lands in bit 2 of the second byte.
  if (FBitCount % 8 == 0) FBytes.push_back(0);
  if (aBit) FBytes.back() = static_cast<uint8_t>(FBytes.back() | (1u << (FBitCount % 8)));
  ++FBitCount;
}

void TBitWriter::Note(const std::string &aWhat, uint64_t aStartBit, uint32_t aCount) {
  FLog += "bit " + std::to_string(aStartBit) + " (+" + std::to_string(aCount) + "): " + aWhat + "\n";
}

TBitWriter &TBitWriter::Bits(uint32_t aValue, uint32_t aCount, const std::string &aNote) {
  const uint64_t Start = FBitCount;
  for (uint32_t i = 0; i < aCount; ++i) PutBit((aValue >> i) & 1u);
  Note(aNote + " = " + std::to_string(aValue), Start, aCount);
  return *this;
}

TBitWriter &TBitWriter::Code(uint32_t aCode, uint32_t aLength, const std::string &aNote) {
  const uint64_t Start = FBitCount;
  // Testing before the decrement lets the unsigned index run from aLength - 1 down to 0 without
  // wrapping. Code 6 of length 3 goes out as 1, 1, 0.
  for (uint32_t i = aLength; i-- > 0;) PutBit((aCode >> i) & 1u);
  Note(aNote + " (code " + std::to_string(aCode) + "/" + std::to_string(aLength) + ")", Start, aLength);
  return *this;
}

TBitWriter &TBitWriter::AlignToByte(const std::string &aNote) {
  const uint64_t Start = FBitCount;
  while (FBitCount % 8 != 0) PutBit(0);
  // An already aligned writer adds no bits but still logs a line with a count of 0.
  Note(aNote, Start, static_cast<uint32_t>(FBitCount - Start));
  return *this;
}

TBitWriter &TBitWriter::Raw(const std::string &aBytes, const std::string &aNote) {
  // The insertion below starts at a new byte; after a partly filled one, the bit counter would no
  // longer match the vector.
  if (FBitCount % 8 != 0) throw std::logic_error("TBitWriter::Raw: not byte-aligned");
  const uint64_t Start = FBitCount;
  FBytes.insert(FBytes.end(), aBytes.begin(), aBytes.end());
  FBitCount += 8 * aBytes.size();
  Note(aNote + " (" + std::to_string(aBytes.size()) + " bytes)", Start, static_cast<uint32_t>(8 * aBytes.size()));
  return *this;
}

TBitWriter &TBitWriter::BlockHeader(bool aLast, uint32_t aType, const std::string &aNote) {
  Bits(aLast ? 1 : 0, 1, "BFINAL" + (aNote.empty() ? std::string() : " (" + aNote + ")"));
  return Bits(aType, 2, "BTYPE");
}

TBitWriter &TBitWriter::StoredBlock(bool aLast, const std::string &aData, const std::string &aNote) {
  BlockHeader(aLast, 0, aNote.empty() ? "stored" : aNote);
  AlignToByte();
  const uint32_t Len = static_cast<uint32_t>(aData.size());
  // LEN has 16 bits, so the data may be at most 65535 bytes long.
  Bits(Len, 16, "LEN");
  Bits(~Len & 0xFFFF, 16, "NLEN");
  return Raw(aData, "stored data");
}

TBitWriter &TBitWriter::FixedSymbol(uint32_t aSymbol, const std::string &aNote) {
  const std::string What = aNote.empty() ? "symbol " + std::to_string(aSymbol) : aNote;
  // The four ranges follow the fixed code table: byte 97 gets 0x91 in 8 bits, and symbol 256 gets
  // seven zero bits.
  if (aSymbol <= 143) return Code(0x30 + aSymbol, 8, What);
  if (aSymbol <= 255) return Code(0x190 + aSymbol - 144, 9, What);
  if (aSymbol <= 279) return Code(aSymbol - 256, 7, What);
  if (aSymbol <= 287) return Code(0xC0 + aSymbol - 280, 8, What);
  throw std::logic_error("TBitWriter::FixedSymbol: no such symbol");
}

TBitWriter &TBitWriter::FixedLiteral(uint8_t aByte) {
  return FixedSymbol(aByte, "literal " + std::to_string(aByte));
}

TBitWriter &TBitWriter::FixedLength(uint32_t aLength) {
  if (aLength < 3 || aLength > 258) throw std::logic_error("TBitWriter::FixedLength: out of range");
  // Without this case the search would settle on base 227 with extra value 31, which is symbol 284
  // instead of 285.
  if (aLength == 258) return FixedSymbol(285, "length 258");
  // Finds the largest base not above the length. Length 20 stops at base 19, index 12, giving
  // symbol 269 and extra value 1 in 2 bits.
  int s = 27;
  while (LengthBases[s] > aLength) --s;
  FixedSymbol(257 + static_cast<uint32_t>(s), "length " + std::to_string(aLength));
  return Bits(aLength - LengthBases[s], LengthExtra[s], "length extra");
}

TBitWriter &TBitWriter::FixedDistance(uint32_t aDistance) {
  if (aDistance < 1 || aDistance > 65536) throw std::logic_error("TBitWriter::FixedDistance: out of range");
  // Distance 100 stops at base 97, symbol 13, and leaves 3 for the 5 extra bits.
  int s = 31;
  while (DistBases[s] > aDistance) --s;
  Code(static_cast<uint32_t>(s), 5, "distance " + std::to_string(aDistance));
  return Bits(aDistance - DistBases[s], DistExtra[s], "distance extra");
}

std::vector<uint32_t> TBitWriter::CanonicalCodes(const std::vector<int> &aLengths) {
  int Count[16] = {};
  for (int L : aLengths) {
    if (L < 0 || L > 15) throw std::logic_error("TBitWriter::CanonicalCodes: length out of range");
    ++Count[L];
  }
  // Symbols without a code must not count, or they would shift the first code of every length.
  Count[0] = 0;
  uint32_t Next[16] = {};
  uint32_t Code = 0;
  for (int b = 1; b <= 15; ++b) {
    // The first code of a length follows the last one of the length before, with a bit appended.
    // Lengths {2, 1, 3, 3} start at 0, 2 and 6 for lengths 1, 2 and 3, giving the codes 2, 0, 6,
    // 7.
    Code = (Code + static_cast<uint32_t>(Count[b - 1])) << 1;
    Next[b] = Code;
  }
  std::vector<uint32_t> Codes(aLengths.size(), 0);
  for (size_t i = 0; i < aLengths.size(); ++i)
    if (aLengths[i] != 0) Codes[i] = Next[aLengths[i]]++;
  return Codes;
}

} // namespace ovk::test
