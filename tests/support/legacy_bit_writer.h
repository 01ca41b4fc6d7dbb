// An annotated bit writer for crafting streams of the legacy ZIP methods.
//
// Shrink, reduce and implode all pack bits least significant bit first: the
// first bit of the stream is bit 0 of byte 0. Bits() appends a value of n bits
// in that order (a shrink code, a reduce byte, an implode literal). The
// Shannon-Fano codes of implode are matched bit by bit in the order in which
// their most significant bit comes first, so Code() appends a code value MSB
// first. Each call takes a note, so a failing test can print what it sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovk::test {

class TLegacyBitWriter {
public:
  // n from 0 to 32, least significant bit first.
  TLegacyBitWriter &Bits(uint32_t aValue, uint32_t n, const char *aNote = "") {
    for (uint32_t i = 0; i < n; ++i) PutBit((aValue >> i) & 1u);
    Note(aNote, aValue, n);
    return *this;
  }
  // A code of n bits, most significant bit first.
  TLegacyBitWriter &Code(uint32_t aValue, uint32_t n, const char *aNote = "") {
    for (uint32_t i = n; i-- > 0;) PutBit((aValue >> i) & 1u);
    Note(aNote, aValue, n);
    return *this;
  }
  // Pads the last byte with zero bits.
  std::string Bytes() const { return std::string(FBytes.begin(), FBytes.end()); }
  uint64_t BitCount() const { return FBitCount; }
  // What was written, one line per call.
  const std::string &Log() const { return FLog; }

private:
  void PutBit(uint32_t b) {
    if (FBitCount % 8 == 0) FBytes.push_back(0);
    if (b) FBytes.back() = static_cast<uint8_t>(FBytes.back() | (1u << (FBitCount % 8)));
    ++FBitCount;
  }
  void Note(const char *aNote, uint32_t aValue, uint32_t n) {
    if (!*aNote) return;
    FLog += std::string(aNote) + " = " + std::to_string(aValue) + " (" + std::to_string(n) + " bits)\n";
  }
  std::vector<uint8_t> FBytes;
  uint64_t FBitCount = 0;
  std::string FLog;
};

} // namespace ovk::test
