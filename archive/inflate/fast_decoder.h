// The fast inflate loop. Symbols are looked up in small flat tables of the
// next few bits, the bits come from a 64-bit buffer refilled a word at a time
// straight from the bit reader's buffer, and output goes straight into the
// window's memory with word-at-a-time copies, without checks per bit or
// byte: the loop runs only while named worst-case margins of input and output
// hold, checked once per symbol, and hands the state back to the reader and
// the window exactly as their own operations would have left it. Inflate
// (inflate.cpp) runs it block by block and decodes with its exact loop
// wherever the margins run out; both give the same output, errors and
// positions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "archive/inflate/in_bit_stream.h"
#include "archive/inflate/output_window.h"

namespace ovk::inflate_detail {

// Bits looked up at once: literal/length and distance codes.
constexpr int32_t FastLitLenBits = 11;
constexpr int32_t FastDistBits = 8;

// A canonical Huffman code as counts per length and symbols in code order,
// decoded a bit at a time: the way to codes longer than a fast table, and
// the decoder's lookup at the ends of the fast loop, without a full table
// of 2^15 entries per block.
struct TCanonicalCode {
  std::array<uint16_t, 16> Count{};
  std::array<uint16_t, 288> Symbols{};
  int32_t MaxLength = 0;

  // From at most 288 code lengths (0 to 15).
  void Build(std::span<const int32_t> aLengths) {
    Count.fill(0);
    const size_t Size = std::min(aLengths.size(), Symbols.size());
    // The symbols that have a code, in order. Most lengths of a small
    // block are zeros in long runs, passed over two at a time.
    std::array<uint16_t, 288> Coded;
    size_t N = 0;
    auto Take = [&](size_t aSym) {
      if (const int32_t L = aLengths[aSym] & 15; L != 0) {
        Count[static_cast<size_t>(L)]++;
        Coded[N++] = static_cast<uint16_t>(aSym);
      }
    };
    size_t Sym = 0;
    for (; Sym + 2 <= Size; Sym += 2) {
      if ((aLengths[Sym] | aLengths[Sym + 1]) == 0) continue;
      Take(Sym);
      Take(Sym + 1);
    }
    if (Sym < Size) Take(Sym);
    std::array<uint16_t, 16> Offset;
    Offset[1] = 0;
    for (size_t L = 1; L < 15; ++L) Offset[L + 1] = static_cast<uint16_t>(Offset[L] + Count[L]);
    for (size_t k = 0; k < N; ++k) Symbols[Offset[static_cast<size_t>(aLengths[Coded[k]] & 15)]++] = Coded[k];
    MaxLength = 15;
    while (MaxLength > 0 && Count[static_cast<size_t>(MaxLength)] == 0) --MaxLength;
  }

  // True when the lengths hold more codes than fit: the Kraft sum exceeds
  // one. Such a code decodes only what its first codes of each length can.
  bool OverSubscribed() const {
    uint32_t Kraft = 0;
    for (size_t L = 1; L < 16; ++L) Kraft += uint32_t{Count[L]} << (15 - L);
    return Kraft > (uint32_t{1} << 15);
  }

  // The code at the low end of aBits (sent most significant bit first):
  // true with its symbol and length, false when no code matches (an
  // incomplete set).
  bool Decode(uint64_t aBits, uint32_t &aSym, uint32_t &aLength) const {
    int32_t Code = 0, First = 0, Index = 0;
    for (int32_t L = 1; L <= 15; ++L) {
      Code |= static_cast<int32_t>((aBits >> (L - 1)) & 1);
      const int32_t N = Count[static_cast<size_t>(L)];
      if (Code - N < First) {
        aSym = Symbols[static_cast<size_t>(Index + Code - First)];
        aLength = static_cast<uint32_t>(L);
        return true;
      }
      Index += N;
      First = (First + N) << 1;
      Code <<= 1;
    }
    return false;
  }
};

// Where the fast tables lie in TFastTables::Entries: the literal/length
// table of 2^FastLitLenBits entries, the distance table of 2^FastDistBits,
// then the subtables of codes longer than those bits. A subtable has 2^(M -
// bits) entries, M the longest code under its first bits; the complete
// codes of real streams need a few hundred entries at the most. A code
// whose subtable finds no room left (only an odd, mostly incomplete set
// comes to that) is decoded a bit at a time from the canonical code.
constexpr uint32_t FastDistStart = 1u << FastLitLenBits;
constexpr uint32_t FastSubtablesStart = FastDistStart + (1u << FastDistBits);
constexpr uint32_t FastSubtableRoom = 512;

// The fast tables of one literal/length and one distance code, in one array
// so that the loop addresses both from one base, with the codes themselves
// for what the tables do not hold.
struct TFastTables {
  std::array<uint32_t, FastSubtablesStart + FastSubtableRoom> Entries;
  TCanonicalCode LitCode;
  TCanonicalCode DistCode;

  // Built from the code lengths (0 to 15; the set already checked not to be
  // over-subscribed), numbering the codes canonically as the trees do. A
  // code of up to the table's bits fills every 2^L-th entry from its
  // reversed code on; the longer codes that share their first bits share a
  // subtable indexed by the bits after those, which the entry of those
  // first bits points to; entries no code reaches stay invalid (an
  // incomplete set).
  void Build(std::span<const int32_t> aLitLengths, std::span<const int32_t> aDistLengths, bool aDeflate64);
  // The second half of Build, once LitCode and DistCode are built (a caller
  // that checks them in between).
  void Fill(bool aDeflate64);
  // The table entry of a code longer than the table holds that found no
  // subtable (or of none), decoded from the canonical code.
  uint32_t LongLitLen(uint64_t aBits, bool aDeflate64) const;
  uint32_t LongDist(uint64_t aBits, bool aDeflate64) const;
};

// The fast tables of the fixed codes, built at start-up.
const TFastTables &FixedFastTables(bool aDeflate64);

// Decodes symbols of one Huffman block while the margins hold. True when the
// end-of-block symbol was consumed; false when a margin ran out (the exact
// loop takes over for at least one symbol). The reader and the window are
// left as their own operations would leave them, also when an error is
// raised.
using TFastRun = bool (*)(TAbDfInBitStream &, TAbDfOutputWindow &, const TFastTables &);
// The loop for this format and processor (a BMI2 build where it has BMI2).
TFastRun SelectFastRun(bool aDeflate64);

// One symbol of a Huffman block (and, for a length, its distance) through
// the reader's peek and discard and the window's own operations, looked up
// in the fast tables (the canonical code only for a long code without a
// subtable): the careful step where the fast loop's margins do not hold. It
// peeks as many bits as the exact loop on the trees and discards them in the
// same order, so that reads, output, errors and positions are the same. True
// when the end-of-block symbol was consumed.
bool DecodeOneCareful(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T, bool aDeflate64);

// Hands the bits back to the reader after a loop that read them from the
// reader's buffer into a 64-bit bit buffer of its own: the reader is left as
// if it had peeked and discarded the same bits word by word, taking words
// only when needed. aP0 and aB0 are the reader's buffer position and count
// of valid bits when the loop took over, aIn the first byte the loop had not
// yet taken, aBitsLeft's low byte the count of valid bits in aBitBuf.
void HandBackBits(TAbDfInBitStream &R, const uint8_t *aP0, uint32_t aB0, const uint8_t *aIn, uint32_t aBitsLeft,
                  uint64_t aBitBuf);

// Corrupt symbols, raised by both loops (inflate.cpp).
[[noreturn]] void RaiseInvalidLengthSymbol();
[[noreturn]] void RaiseInvalidDistanceSymbol();
[[noreturn]] void RaiseNoDistanceCode();

} // namespace ovk::inflate_detail
