// An annotated bit writer for crafting deflate and deflate64 streams.
//
// Deflate packs fields least significant bit first (the first bit of the
// stream is bit 0 of byte 0); Huffman codes are the exception and go most
// significant bit first. Every call takes a note, and Log() lists what was
// written, one line per field with its bit position, so a failing test can
// show the stream it built. The fixed-code helpers encode symbols with the
// fixed codes of RFC 1951 (3.2.6); Dynamic codes are written with Code() and
// the codes that CanonicalCodes() assigns to a set of lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovk::test {

class TBitWriter {
public:
  // aCount (0 to 32) bits of aValue, least significant bit first.
  TBitWriter &Bits(uint32_t aValue, uint32_t aCount, const std::string &aNote = "");
  // A Huffman code of aLength bits, most significant bit first.
  TBitWriter &Code(uint32_t aCode, uint32_t aLength, const std::string &aNote = "");
  // Zero bits up to the next byte boundary.
  TBitWriter &AlignToByte(const std::string &aNote = "align");
  // Whole bytes (the writer must be byte-aligned).
  TBitWriter &Raw(const std::string &aBytes, const std::string &aNote = "");

  // BFINAL and BTYPE of a block header.
  TBitWriter &BlockHeader(bool aLast, uint32_t aType, const std::string &aNote = "");
  // A complete stored block: header, alignment, LEN, NLEN, data.
  TBitWriter &StoredBlock(bool aLast, const std::string &aData, const std::string &aNote = "");

  // Fixed-code symbols. FixedSymbol writes any literal/length symbol 0-287;
  // FixedLength writes the symbol and extra bits of a deflate length 3-258
  // (258 as symbol 285); FixedDistance the 5-bit code and extra bits of a
  // distance 1-32768 (deflate) or 1-65536 (deflate64, symbols 30 and 31).
  TBitWriter &FixedSymbol(uint32_t aSymbol, const std::string &aNote = "");
  TBitWriter &FixedLiteral(uint8_t aByte);
  TBitWriter &FixedLength(uint32_t aLength);
  TBitWriter &FixedDistance(uint32_t aDistance);
  TBitWriter &FixedEndOfBlock() { return FixedSymbol(256, "end of block"); }

  // The canonical codes (RFC 1951, 3.2.2) of a set of lengths; 0 for symbols
  // of length 0.
  static std::vector<uint32_t> CanonicalCodes(const std::vector<int> &aLengths);

  std::string Bytes() const { return std::string(FBytes.begin(), FBytes.end()); }
  uint64_t BitCount() const { return FBitCount; }
  const std::string &Log() const { return FLog; }

private:
  void PutBit(uint32_t aBit);
  void Note(const std::string &aWhat, uint64_t aStartBit, uint32_t aCount);

  std::vector<uint8_t> FBytes;
  uint64_t FBitCount = 0;
  std::string FLog;
};

} // namespace ovk::test
