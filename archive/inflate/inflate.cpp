// Deflate and deflate64 decoding.
//
// Format notes (RFC 1951). A stream is a series of blocks, each starting with
// a last-block bit and a two-bit type: 0 stored (byte-aligned LEN, NLEN =
// ~LEN, then LEN raw bytes), 1 fixed Huffman codes, 2 dynamic Huffman codes
// (HLIT, HDIST, HCLEN, the code-length code, then the literal/length and
// distance code lengths run-length coded with symbols 16, 17, 18), 3 invalid.
// Huffman blocks are a series of literal (0-255), end-of-block (256) and
// length (257-285) symbols; each length is followed by a distance symbol.
// Deflate64 differs in three places: 64 KiB of history, distance symbols 30
// and 31 (32 769 and 49 153 plus 14 extra bits), and length symbol 285 that
// carries 16 extra bits on a base of 3 (lengths up to 65 538).
//
// Two decode loops give the same results. The exact loop peeks, looks up and
// discards through TAbDfInBitStream and adds through TAbDfOutputWindow, one
// symbol at a time. The fast loop (TAbDfFastDecoder) works on the same
// reader's buffer and the same window's memory with a 64-bit bit buffer,
// refilled a byte-granular word at a time, and without bounds checks per
// bit or byte: it runs only while the named worst-case margins of input and
// output hold, checked once per symbol, and hands the state back to the
// reader and window exactly as their own operations would have left it.
// Distances are checked against the output produced in both loops.

#include "archive/inflate/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "archive/exceptions.h"
#include "archive/inflate/huffman_tree.h"
#include "archive/inflate/in_bit_stream.h"
#include "archive/inflate/output_window.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"

namespace ovk {

namespace {

// Lengths of the literal/length symbols 257 to 285 before their extra bits;
// symbol 285 has its deflate64 base (plain deflate gives it length 258).
constexpr std::array<uint16_t, 29> LengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Distances of the distance symbols 0 to 31 before their extra bits.
constexpr std::array<uint32_t, 32> DistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
// The order in which the code-length code lengths are stored.
constexpr std::array<uint8_t, 19> CodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Room for the largest HLIT (286) plus the largest HDIST (32).
constexpr int32_t MaxCodeLengths = 286 + 32;

constexpr uint32_t EntrySymbol(uint32_t aEntry) { return aEntry & 0xFFFF; }
constexpr uint32_t EntryCodeLength(uint32_t aEntry) { return (aEntry >> 16) & 0xFF; }
constexpr uint32_t EntryExtraBits(uint32_t aEntry) { return aEntry >> 24; }

[[noreturn]] void RaiseInternal(const char *aMessage) { throw EAbInternalInflateError(aMessage); }

[[noreturn]] void RaiseInvalidLengthSymbol() {
  RaiseInternal("decoded an invalid length symbol: greater than 285 [DecodeData]");
}
[[noreturn]] void RaiseInvalidDistanceSymbol() {
  RaiseInternal("decoded an invalid distance symbol: greater than 29 [DecodeData]");
}
// Deflate64 accepts every distance symbol; only a bit pattern that no code of
// the distance tree matches is corrupt.
[[noreturn]] void RaiseNoDistanceCode() {
  RaiseInternal("decoded an invalid distance symbol: no distance code matches [DecodeData]");
}

} // namespace

// ---- the fast loop ----

namespace {

// Fast-loop tables. The fast loop looks symbols up in small flat tables of
// the next P bits (P = 11 for literal/length codes, 8 for distance codes;
// a shorter tree's codes repeat to fill them) whose entries say directly what to do, so
// that the hot symbols stay in the first-level cache. A code longer than P
// bits is marked as such and decoded with one lookup in the tree's own full
// table. Entry layout:
//   bits  0-7   bits to consume: code length plus extra bits
//   bits  8-11  code length (where the extra bits start)
//   bit  12     end of block          } with bit 14
//   bit  13     longer than P bits    }
//   bit  14     exceptional: end of block, long code, or no valid symbol
//   bit  15     literal
//   bits 16-31  literal byte, length base or distance base
constexpr uint32_t FastEndOfBlock = 0x1000;
constexpr uint32_t FastLong = 0x2000;
constexpr uint32_t FastExceptional = 0x4000;
constexpr uint32_t FastLiteral = 0x8000;
constexpr int32_t FastLitLenBits = 11;
constexpr int32_t FastDistBits = 8;

constexpr uint32_t FastEntry(uint32_t aValue, uint32_t aCodeLength, uint32_t aExtra) {
  return aValue << 16 | aCodeLength << 8 | (aCodeLength + aExtra);
}

// The fast entry of literal/length symbol aSym whose code is aCodeLength
// bits long.
uint32_t FastLitLenEntry(uint32_t aSym, uint32_t aCodeLength, bool aDeflate64) {
  if (aSym < 256) return FastEntry(aSym, aCodeLength, 0) | FastLiteral;
  if (aSym == 256) return FastEntry(0, aCodeLength, 0) | FastExceptional | FastEndOfBlock;
  if (aSym > 285) return FastExceptional;
  if (!aDeflate64 && aSym == 285) return FastEntry(258, aCodeLength, 0);
  return FastEntry(LengthBase[aSym - 257], aCodeLength, LengthExtraBits[aSym - 257]);
}

uint32_t FastDistEntry(uint32_t aSym, uint32_t aCodeLength, bool aDeflate64) {
  if (aSym > 31 || (!aDeflate64 && aSym > 29)) return FastExceptional;
  return FastEntry(DistanceBase[aSym], aCodeLength, DistanceExtraBits[aSym]);
}

// True when code lengths (0 to 15) hold more codes than fit: the Kraft sum
// exceeds one.
bool OverSubscribed(std::span<const int32_t> aLengths) {
  int64_t Kraft = 0;
  for (const int32_t L : aLengths)
    if (L > 0) Kraft += int64_t{1} << (15 - (L & 15));
  return Kraft > (int64_t{1} << 15);
}

// A canonical Huffman code as counts per length and symbols in code order,
// decoded a bit at a time: the way to codes longer than a fast table, and
// the decoder's lookup at the ends of the fast loop, without a full table
// of 2^15 entries per block.
struct TCanonicalCode {
  std::array<uint16_t, 16> Count{};
  std::array<uint16_t, 288> Symbols{};
  int32_t MaxLength = 0;

  // aLengths must not be over-subscribed (checked before).
  void Build(std::span<const int32_t> aLengths) {
    Count.fill(0);
    MaxLength = 0;
    for (const int32_t L : aLengths) {
      Count[static_cast<size_t>(L) & 15]++;
      MaxLength = std::max(MaxLength, L & 15);
    }
    Count[0] = 0;
    std::array<uint16_t, 17> Offset{};
    for (size_t L = 1; L < 16; ++L) Offset[L + 1] = static_cast<uint16_t>(Offset[L] + Count[L]);
    for (size_t Sym = 0; Sym < aLengths.size() && Sym < Symbols.size(); ++Sym)
      if (const int32_t L = aLengths[Sym] & 15; L != 0) Symbols[Offset[static_cast<size_t>(L)]++] = static_cast<uint16_t>(Sym);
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

// The fast tables of one literal/length and one distance code, with the
// codes themselves for what the tables do not hold.
struct TFastTables {
  std::array<uint32_t, 1u << FastLitLenBits> Lit;
  std::array<uint32_t, 1u << FastDistBits> Dist;
  TCanonicalCode LitCode;
  TCanonicalCode DistCode;

  uint32_t LongLitLen(uint64_t aBits, bool aDeflate64) const {
    uint32_t Sym, L;
    return LitCode.Decode(aBits, Sym, L) ? FastLitLenEntry(Sym, L, aDeflate64) : FastExceptional;
  }
  uint32_t LongDist(uint64_t aBits, bool aDeflate64) const {
    uint32_t Sym, L;
    return DistCode.Decode(aBits, Sym, L) ? FastDistEntry(Sym, L, aDeflate64) : FastExceptional;
  }

  // Built from the code lengths (0 to 15; the set already checked not to be
  // over-subscribed), numbering the codes canonically as the trees do. A
  // code of L <= P bits fills every 2^L-th entry from its reversed code on;
  // a longer code marks the entry of its first P bits as long; entries no
  // code reaches stay invalid (an incomplete set).
  void Build(std::span<const int32_t> aLitLengths, std::span<const int32_t> aDistLengths, bool aDeflate64) {
    LitCode.Build(aLitLengths);
    DistCode.Build(aDistLengths);
    Fill<FastLitLenBits>(LitCode, Lit.data(),
                         [&](uint32_t aSym, uint32_t aLen) { return FastLitLenEntry(aSym, aLen, aDeflate64); });
    Fill<FastDistBits>(DistCode, Dist.data(),
                       [&](uint32_t aSym, uint32_t aLen) { return FastDistEntry(aSym, aLen, aDeflate64); });
  }

  // Codes in canonical order (by length, then symbol) take consecutive
  // values from the first code of their length. The table grows by
  // doubling: once its first 2^(L-1) entries are right for every code of up
  // to L-1 bits, a copy of them makes the first 2^L right too, and the codes
  // of L bits go in at their reversed values. Entries no code reaches keep
  // the invalid entry they start from.
  template <int32_t Bits, typename TMake>
  static void Fill(const TCanonicalCode &aCode, uint32_t *aTable, TMake &&aMake) {
    constexpr uint32_t Size = 1u << Bits;
    aTable[0] = FastExceptional;
    uint32_t Filled = 1;
    uint32_t First = 0;
    size_t Index = 0;
    for (uint32_t L = 1; L < 16; ++L) {
      First = (First + (L > 1 ? aCode.Count[L - 1] : 0u)) << 1;
      if (L <= static_cast<uint32_t>(Bits)) {
        std::memcpy(aTable + Filled, aTable, Filled * sizeof(uint32_t));
        Filled *= 2;
      }
      for (uint32_t k = 0; k < aCode.Count[L]; ++k) {
        const uint32_t Sym = aCode.Symbols[Index++];
        const uint32_t C = First + k;
        if (C >= (1u << L)) continue; // no room left in an over-subscribed set
        const uint32_t Rev = ReverseCode(C, static_cast<int32_t>(L));
        if (L <= static_cast<uint32_t>(Bits))
          aTable[Rev] = aMake(Sym, L);
        else
          aTable[Rev & (Size - 1)] = FastExceptional | FastLong;
      }
    }
  }
};

// The fast tables of the fixed trees, built with them at start-up.
struct TFixedFastTables {
  TFastTables Deflate;
  TFastTables Deflate64;
  TFixedFastTables() {
    // The fixed code: literal/length symbols 0-143 take 8 bits, 144-255 9,
    // 256-279 7, 280-287 8; the 32 distance symbols 5 bits each.
    std::array<int32_t, 288> LitLengths{};
    for (size_t i = 0; i < LitLengths.size(); ++i) LitLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::array<int32_t, 32> DistLengths{};
    DistLengths.fill(5);
    Deflate.Build(LitLengths, DistLengths, false);
    Deflate64.Build(LitLengths, DistLengths, true);
  }
};

const TFixedFastTables &FixedFastTables() {
  static const TFixedFastTables Tables;
  return Tables;
}
[[maybe_unused]] const TFixedFastTables &FixedFastTablesAtStartUp = FixedFastTables();

} // namespace

struct TAbDfFastDecoder {
  // Input margin. A pass of the loop starts with In <= FBufEnd - 8 and at
  // least 56 valid bits, so the bits it may consume begin before
  // In - 7 bytes. It consumes at most 82 bits (the longest pass is 71: in
  // deflate64 a literal, a long length code of 31 bits with its extra bits
  // and a distance of 29; in deflate two literals, a long length code of 20
  // and a distance of 28), all from bytes before In + 4, which are inside the
  // last whole word before FBufEnd (the reader hands words out from FBufPos,
  // and FBufEnd - FBufPos may be any count after a stored block): no bit the
  // reader could not have taken is ever consumed. Its refills (at most
  // three) each read 8 bytes and move In on by at most 7, so they read below
  // In + 22 <= FBufEnd + 14, inside the 24 bytes past FBufEnd that the
  // reader keeps readable (zeros, or the source's next bytes when it reads
  // in place).
  static constexpr int64_t InputMargin = 8;


  // The highest output position from which one more symbol (the longest
  // copy included) may be decoded without a check: below the buffer's end by
  // the longest copy, below the write point and below the part size. Makes
  // room in the window first when it is short of it.
  static uint8_t *OutputLimit(TAbDfOutputWindow &W) {
    W.owEnsureRoom(static_cast<int64_t>(W.FMaxMatch) + 1);
    uint8_t *Limit = W.FBufferEnd - W.FMaxMatch;
    uint8_t *WriteLimit = W.FStart + W.FWritePoint;
    if (WriteLimit < Limit) Limit = WriteLimit;
    if (W.FPartSize > 0 && W.FStart + W.FPartSize < Limit) Limit = W.FStart + W.FPartSize;
    return Limit;
  }

  [[gnu::always_inline]] static inline void CopyWord(uint8_t *aDst, const uint8_t *aSrc) {
    uint64_t v;
    std::memcpy(&v, aSrc, 8);
    std::memcpy(aDst, &v, 8);
  }

  // Copies aLen bytes from aDist back. May write up to 39 bytes past the end
  // (inside the window's slack, never read as output). Every load reads
  // bytes that are either final output or were just stored by this copy.
  [[gnu::always_inline]] static inline void CopyMatch(uint8_t *aOut, uint32_t aDist, uint32_t aLen) {
    uint8_t *Dst = aOut;
    const uint8_t *Src = aOut - aDist;
    uint8_t *const End = aOut + aLen;
    if (aDist >= 8) [[likely]] {
      // Every 8-byte chunk reads bytes at least 8 behind the one it writes,
      // all of them final. Most matches are short: five words first.
      CopyWord(Dst, Src);
      CopyWord(Dst + 8, Src + 8);
      CopyWord(Dst + 16, Src + 16);
      CopyWord(Dst + 24, Src + 24);
      CopyWord(Dst + 32, Src + 32);
      Dst += 40;
      Src += 40;
      while (Dst < End) {
        CopyWord(Dst, Src);
        Dst += 8;
        Src += 8;
      }
    } else if (aDist == 1) {
      const uint64_t v = 0x0101010101010101ull * Src[0];
      do {
        std::memcpy(Dst, &v, 8);
        Dst += 8;
      } while (Dst < End);
    } else {
      // 2 <= aDist < 8: each word copied from aDist back is right in its
      // first aDist bytes (the rest is overwritten by the next step), so
      // steps of aDist bytes build the repeating pattern.
      do {
        CopyWord(Dst, Src);
        Dst += aDist;
        Src += aDist;
      } while (Dst < End);
    }
  }

  // Where the fast loop took over the reader's state.
  struct TEntryState {
    const uint8_t *P0; // the reader's FBufPos
    uint32_t B0;       // the reader's FBitsLeft
  };

  // Hands the state back: the reader as if it had peeked and discarded the
  // same bits word by word, taking words only when needed; the window with
  // the bytes produced. aBitsLeft's low byte is the count of valid bits.
  [[gnu::cold]] [[gnu::noinline]] static void Commit(TAbDfInBitStream &R, TAbDfOutputWindow &W, TEntryState S,
                                                     const uint8_t *In, uint32_t aBitsLeft, uint64_t BitBuf,
                                                     uint8_t *Out) {
    const uint32_t BitsLeft = aBitsLeft & 0xFF;
    W.FCurrent = Out;
    const uint64_t Consumed = S.B0 + 8 * static_cast<uint64_t>(In - S.P0) - BitsLeft;
    R.FPeekCount = 0;
    if (Consumed <= S.B0) {
      R.FBitsLeft = static_cast<int32_t>(S.B0 - Consumed);
      R.FBitBuffer = static_cast<uint32_t>(BitBuf) & AbDfBitMasks[R.FBitsLeft];
      R.FBufPos = const_cast<uint8_t *>(S.P0);
    } else {
      const uint64_t Words = (Consumed - S.B0 + 31) / 32;
      R.FBufPos = const_cast<uint8_t *>(S.P0) + 4 * Words;
      R.FBitsLeft = static_cast<int32_t>(S.B0 + 32 * Words - Consumed);
      R.FBitBuffer = R.FBitsLeft == 0 ? 0 : LoadLE32(R.FBufPos - 4) >> (32 - R.FBitsLeft);
    }
  }

  [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void RaiseAt(TAbDfInBitStream &R, TAbDfOutputWindow &W, TEntryState S,
                                                      const uint8_t *In, uint32_t BitsLeft, uint64_t BitBuf,
                                                      uint8_t *Out, void (*aRaise)()) {
    Commit(R, W, S, In, BitsLeft, BitBuf, Out);
    aRaise();
    __builtin_unreachable(); // every aRaise throws
  }

  // Decodes symbols of one Huffman block while the margins hold. True when
  // the end-of-block symbol was consumed; false when a margin ran out (the
  // exact loop takes over for at least one symbol). The reader and the window
  // are left as their own operations would leave them, also when an error
  // is raised.
  //
  // Bit buffer: BitBuf holds the valid bits, the next one at bit 0; bits
  // above them are zero or the true bits that follow. The low byte of
  // BitsLeft counts the valid bits (0 to 63); its higher bits may hold
  // garbage from subtracting whole table entries (whose low byte is the
  // count to consume), which saves a mask per symbol. In is the first byte
  // not yet in BitBuf. After a refill at least 56 bits are valid.
  template <bool Deflate64, bool Bmi2>
  [[gnu::always_inline]] static inline bool RunBody(TAbDfInBitStream &R, TAbDfOutputWindow &W,
                                                    const TFastTables &T) {
    const uint8_t *const P0 = R.FBufPos;
    if (R.FBufEnd - P0 < InputMargin) return false;
    uint8_t *const OutLimit = OutputLimit(W);
    uint8_t *Out = W.FCurrent;
    if (OutLimit - Out <= 3) return false;
    const uint8_t *const OutBase = W.FBase;
    const uint8_t *const InLimit = R.FBufEnd - InputMargin;

    const uint32_t *const LitTable = T.Lit.data();
    constexpr uint64_t LitMask = (uint64_t{1} << FastLitLenBits) - 1;
    const uint32_t *const DistTable = T.Dist.data();
    constexpr uint64_t DistMask = (uint64_t{1} << FastDistBits) - 1;

    const TEntryState Start{P0, static_cast<uint32_t>(R.FBitsLeft)};
    uint64_t BitBuf = R.FBitBuffer;
    uint32_t BitsLeft = Start.B0;
    const uint8_t *In = P0;

    auto Refill = [&]() __attribute__((always_inline)) {
      BitBuf |= LoadLE64(In) << (BitsLeft & 63);
      In += 7 - ((BitsLeft >> 3) & 7);
      BitsLeft |= 56;
    };
    auto Consume = [&](uint32_t aEntry) __attribute__((always_inline)) {
      BitBuf >>= aEntry & 63;
      BitsLeft -= aEntry;
    };
    // The extra-bit value of a length or distance entry: the bits from the
    // code length up to the count to consume.
    auto Extra = [](uint64_t aSaved, uint32_t aEntry) __attribute__((always_inline)) {
      uint64_t Low;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
      // GCC does not turn the mask below into BZHI by itself; clang does,
      // and refuses the builtin outside a function that targets BMI2.
      if constexpr (Bmi2)
        Low = __builtin_ia32_bzhi_di(aSaved, aEntry & 0xFF);
      else
#endif
        Low = aSaved & ((uint64_t{1} << (aEntry & 63)) - 1);
      return static_cast<uint32_t>(Low >> static_cast<uint8_t>(aEntry >> 8));
    };

    // The literal/length entry of the next symbol is looked up before the
    // refill that precedes its use (and while a match is being copied), so
    // that the table's latency overlaps other work. Each lookup point has at
    // least 11 valid bits, the longest code of the fast table.
    //
    // Output: a pass starts below OutLimit - 3, so its literals (at most
    // three) stay below OutLimit and only its match can reach it; the loop
    // then ends right after that match, where the window's checks run.
    uint8_t *const PassLimit = OutLimit - 3;
    Refill();
    uint32_t Entry = LitTable[BitBuf & LitMask];
    while (In <= InLimit && Out < PassLimit) {
      // Each pass starts with at least 56 valid bits and the entry of the
      // next symbol looked up; its bits are consumed at once (a long-code or
      // invalid entry consumes none), the bits before the shift kept in Saved
      // for the extra bits.
      uint64_t Saved = BitBuf;
      Consume(Entry);
      if (Entry & FastLiteral) {
        // Two literals per refill (three in deflate): each code of the fast
        // table is at most 11 bits, and 56 valid bits cover them plus the
        // lookup after them.
        uint32_t Lit = Entry >> 16;
        Entry = LitTable[BitBuf & LitMask];
        Saved = BitBuf;
        Consume(Entry);
        *Out++ = static_cast<uint8_t>(Lit);
        if (Entry & FastLiteral) {
          Lit = Entry >> 16;
          Entry = LitTable[BitBuf & LitMask];
          if constexpr (!Deflate64) {
            // In deflate a third: 34 valid bits remain, enough for its code
            // and, when it is a length, for the length's extra bits and the
            // distance lookup.
            Saved = BitBuf;
            Consume(Entry);
            *Out++ = static_cast<uint8_t>(Lit);
            if (Entry & FastLiteral) {
              Lit = Entry >> 16;
              Entry = LitTable[BitBuf & LitMask];
              Refill();
              *Out++ = static_cast<uint8_t>(Lit);
              continue;
            }
          } else {
            Refill();
            *Out++ = static_cast<uint8_t>(Lit);
            continue;
          }
        }
      }
      // At least 18 valid bits remain, enough for the distance lookup: after
      // two literals and a length of up to 16 bits in deflate, after one
      // literal and a length of up to 27 bits in deflate64.
      if (Entry & FastExceptional) [[unlikely]] {
        if (Entry & FastLong) {
          // Nothing was consumed for it; the tree's full table decodes codes
          // of up to 15 bits, with their extra bits after a refill.
          Refill();
          Entry = T.LongLitLen(BitBuf, Deflate64);
          Saved = BitBuf;
          if (!(Entry & FastExceptional) || (Entry & FastEndOfBlock)) Consume(Entry);
          if (Entry & FastLiteral) {
            *Out++ = static_cast<uint8_t>(Entry >> 16);
            Entry = LitTable[BitBuf & LitMask];
            Refill();
            continue;
          }
        }
        if (Entry & FastEndOfBlock) {
          Commit(R, W, Start, In, BitsLeft, BitBuf, Out);
          return true;
        }
        if (Entry & FastExceptional) RaiseAt(R, W, Start, In, BitsLeft, BitBuf, Out, RaiseInvalidLengthSymbol);
      }
      const uint32_t Len = (Entry >> 16) + Extra(Saved, Entry);
      // The distance code is looked up with the bits left (at least 8); a
      // refill follows unless enough bits remain for the longest distance
      // code with its extra bits (28 bits, 29 in deflate64) and the next
      // lookup (11). After a refill at least 56 are valid.
      uint32_t DEntry = DistTable[BitBuf & DistMask];
      if ((BitsLeft & 0xFF) < (Deflate64 ? 29u : 28u) + FastLitLenBits) Refill();
      if (DEntry & FastExceptional) [[unlikely]] {
        if (DEntry & FastLong)
          DEntry = T.LongDist(BitBuf, Deflate64);
        if (DEntry & FastExceptional)
          RaiseAt(R, W, Start, In, BitsLeft, BitBuf, Out,
                  Deflate64 ? RaiseNoDistanceCode : RaiseInvalidDistanceSymbol);
      }
      Saved = BitBuf;
      Consume(DEntry);
      const uint32_t Dist = (DEntry >> 16) + Extra(Saved, DEntry);
      Entry = LitTable[BitBuf & LitMask];
      if (Dist > static_cast<uint64_t>(Out - OutBase)) [[unlikely]]
        RaiseAt(R, W, Start, In, BitsLeft, BitBuf, Out, TAbDfOutputWindow::RaiseBadDistance);
      Refill();
      CopyMatch(Out, Dist, Len);
      Out += Len;
    }
    // The entry looked up last is not consumed: the state handed back stands
    // before it.
    Commit(R, W, Start, In, BitsLeft, BitBuf, Out);
    W.owAfterOp();
    return false;
  }

  using TRun = bool (*)(TAbDfInBitStream &, TAbDfOutputWindow &, const TFastTables &);

  template <bool Deflate64>
  static bool RunPlain(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T) {
    return RunBody<Deflate64, false>(R, W, T);
  }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The same loop for processors with BMI2, whose shifts and bit-field
  // extraction take any register as count and need no masking.
  template <bool Deflate64>
  [[gnu::target("bmi2")]] static bool RunBmi2(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T) {
    return RunBody<Deflate64, true>(R, W, T);
  }
  static bool HasBmi2() {
    static const bool Has = __builtin_cpu_supports("bmi2");
    return Has;
  }
#endif

  static TRun Select(bool aDeflate64) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasBmi2()) return aDeflate64 ? RunBmi2<true> : RunBmi2<false>;
#endif
    return aDeflate64 ? RunPlain<true> : RunPlain<false>;
  }
};

namespace {

// ---- the exact loop and the block routines ----

struct TInflateContext {
  TAbDfInBitStream &Reader;
  TAbDfOutputWindow &Window;
  bool Deflate64;
  bool UseFastLoop;
};

// Where the exact loop looks codes up: a tree's full decode table, or (with
// the fast loop) the canonical code beside the fast tables. Both give the
// tree's decode entries: extra bits << 24 | code length << 16 | symbol, or
// AbDfEmptyEntry where no code matches.
struct TTreeLookup {
  const TAbDfDecodeHuffmanTree &Tree;
  int32_t Bits() const { return Tree.LookupBitLength(); }
  uint32_t Entry(uint32_t aBits) const { return Tree.Decode(aBits & AbDfBitMasks[Bits()]); }
};

struct TCodeLookup {
  const TCanonicalCode &Code;
  std::span<const uint8_t> ExtraBits;
  uint32_t ExtraOffset;
  int32_t Bits() const { return Code.MaxLength; }
  uint32_t Entry(uint32_t aBits) const {
    uint32_t Sym, L;
    if (!Code.Decode(aBits & AbDfBitMasks[Bits()], Sym, L)) return AbDfEmptyEntry;
    const uint32_t x = Sym >= ExtraOffset && Sym - ExtraOffset < ExtraBits.size() ? ExtraBits[Sym - ExtraOffset] : 0;
    return x << 24 | L << 16 | Sym;
  }
};

// One symbol (and, for a length, its distance) through peek, lookup and
// discard. True at the end of the block.
template <typename TLookup>
bool DecodeOneExact(TInflateContext &C, const TLookup &LitTree, const TLookup &DistTree) {
  TAbDfInBitStream &R = C.Reader;
  const int32_t LitBits = LitTree.Bits();
  const uint32_t Bits = R.PeekBits(LitBits + (C.Deflate64 ? 16 : 5));
  const uint32_t Entry = LitTree.Entry(Bits);
  const uint32_t Sym = EntrySymbol(Entry);
  const int32_t L = static_cast<int32_t>(EntryCodeLength(Entry));
  if (Sym == 256) {
    R.DiscardBits(L);
    return true;
  }
  if (Sym < 256) {
    C.Window.AddLiteral(static_cast<uint8_t>(Sym));
    R.DiscardBits(L);
    return false;
  }
  if (Sym > 285) RaiseInvalidLengthSymbol();
  int32_t Len;
  if (!C.Deflate64 && Sym == 285) {
    Len = 258;
    R.DiscardBits(L);
  } else {
    const int32_t x = static_cast<int32_t>(EntryExtraBits(Entry));
    Len = LengthBase[Sym - 257];
    if (x > 0) Len += static_cast<int32_t>((Bits >> L) & AbDfBitMasks[x]);
    R.DiscardBits(L + x);
  }
  const int32_t DistBits = DistTree.Bits();
  const uint32_t DBits = R.PeekBits(DistBits + 14);
  const uint32_t DEntry = DistTree.Entry(DBits);
  const uint32_t DSym = EntrySymbol(DEntry);
  if (!C.Deflate64 && DSym > 29) RaiseInvalidDistanceSymbol();
  if (C.Deflate64 && DEntry == AbDfEmptyEntry) RaiseNoDistanceCode();
  const int32_t DL = static_cast<int32_t>(EntryCodeLength(DEntry));
  const int32_t Dx = static_cast<int32_t>(EntryExtraBits(DEntry));
  int32_t Dist = static_cast<int32_t>(DistanceBase[DSym]);
  if (Dx > 0) Dist += static_cast<int32_t>((DBits >> DL) & AbDfBitMasks[Dx]);
  R.DiscardBits(DL + Dx);
  C.Window.AddLenDist(Len, Dist);
  return false;
}

// The symbols of one Huffman block: with the fast loop, through the fast
// tables and their canonical codes (the exact loop takes a symbol whenever
// the fast loop's margins run out); else through the trees alone.
void DecodeData(TInflateContext &C, const TAbDfDecodeHuffmanTree *aLitTree, const TAbDfDecodeHuffmanTree *aDistTree,
                const TFastTables &aFast) {
  if (C.UseFastLoop) {
    const TAbDfFastDecoder::TRun FastRun = TAbDfFastDecoder::Select(C.Deflate64);
    const TCodeLookup Lit{aFast.LitCode, LengthExtraBits, 257};
    const TCodeLookup Dist{aFast.DistCode, DistanceExtraBits, 0};
    for (;;) {
      if (FastRun(C.Reader, C.Window, aFast)) return;
      if (DecodeOneExact(C, Lit, Dist)) return;
    }
  }
  const TTreeLookup Lit{*aLitTree}, Dist{*aDistTree};
  while (!DecodeOneExact(C, Lit, Dist)) {
  }
}

void InflateStoredBlock(TInflateContext &C) {
  C.Reader.AlignToByte();
  uint8_t Header[4];
  C.Reader.ReadBuffer(Header, 4);
  const uint32_t Len = LoadLE16(Header);
  const uint32_t NLen = LoadLE16(Header + 2);
  if (NLen != (~Len & 0xFFFF))
    RaiseInternal("invalid stored block (length and NOT length do not match) [InflateStoredBlock]");
  C.Window.AddStoredBlock(C.Reader, static_cast<int32_t>(Len));
}

void InflateFixedBlock(TInflateContext &C) {
  const TFixedFastTables &Fast = FixedFastTables();
  DecodeData(C, &FixedLitLenTree(), &FixedDistTree(), C.Deflate64 ? Fast.Deflate64 : Fast.Deflate);
}

void ReadLitDistCodeLengths(TAbDfInBitStream &R, const TAbDfDecodeHuffmanTree &CodeLenTree,
                            std::array<int32_t, MaxCodeLengths> &Lengths, int32_t aCount) {
  Lengths.fill(0);
  const int32_t LookupBits = CodeLenTree.LookupBitLength();
  int32_t i = 0;
  while (i < aCount) {
    const uint32_t Bits = R.PeekBits(LookupBits + 7);
    const uint32_t Entry = CodeLenTree.Decode(Bits & AbDfBitMasks[LookupBits]);
    const uint32_t Sym = EntrySymbol(Entry);
    const int32_t L = static_cast<int32_t>(EntryCodeLength(Entry));
    if (Sym > 18) RaiseInternal("decoded a symbol not between 0 and 18 {ReadLitDistCodeLengths}");
    if (L == 0 || L > LookupBits) RaiseInternal("decoded a code length out of range {ReadLitDistCodeLengths}");
    if (Sym <= 15) {
      Lengths[static_cast<size_t>(i++)] = static_cast<int32_t>(Sym);
      R.DiscardBits(L);
      continue;
    }
    int32_t Run;
    int32_t ExtraBits;
    if (Sym == 16) {
      ExtraBits = 2;
      Run = 3 + static_cast<int32_t>((Bits >> L) & 3);
      if (i == 0) RaiseInternal("repeat of the previous code length, but there is none {ReadLitDistCodeLengths}");
    } else if (Sym == 17) {
      ExtraBits = 3;
      Run = 3 + static_cast<int32_t>((Bits >> L) & 7);
    } else {
      ExtraBits = 7;
      Run = 11 + static_cast<int32_t>((Bits >> L) & 0x7F);
    }
    if (i + Run > MaxCodeLengths)
      RaiseInternal("a run of code lengths goes past the end of the length array {ReadLitDistCodeLengths}");
    if (Sym == 16) {
      const int32_t Previous = Lengths[static_cast<size_t>(i - 1)];
      for (int32_t k = 0; k < Run; ++k) Lengths[static_cast<size_t>(i + k)] = Previous;
    }
    i += Run;
    R.DiscardBits(L + ExtraBits);
  }
}

void InflateDynamicBlock(TInflateContext &C) {
  TAbDfInBitStream &R = C.Reader;
  const int32_t HLit = static_cast<int32_t>(R.ReadBits(5)) + 257;
  const int32_t HDist = static_cast<int32_t>(R.ReadBits(5)) + 1;
  const int32_t HCLen = static_cast<int32_t>(R.ReadBits(4)) + 4;
  if (HLit > 286) RaiseInternal("count of literal codes in dynamic block is greater than 286 [InflateDynamicBlock]");
  if (!C.Deflate64 && HDist > 30)
    RaiseInternal("count of distance codes in dynamic block is greater than 30 [InflateDynamicBlock]");

  std::array<int32_t, MaxCodeLengths> Lengths{};
  for (int32_t i = 0; i < HCLen; ++i) Lengths[CodeLengthOrder[static_cast<size_t>(i)]] = static_cast<int32_t>(R.ReadBits(3));
  TAbDfDecodeHuffmanTree CodeLenTree(19, 7, huDecoding);
  CodeLenTree.Build(Lengths, 0, 19, {}, 0);
  if (CodeLenTree.OverSubscribed())
    RaiseInternal("over-subscribed set of code length codes [InflateDynamicBlock]");

  ReadLitDistCodeLengths(R, CodeLenTree, Lengths, HLit + HDist);

  const std::span<const int32_t> LitLengths(Lengths.data(), static_cast<size_t>(HLit));
  const std::span<const int32_t> DistLengths(Lengths.data() + HLit, static_cast<size_t>(HDist));
  if (C.UseFastLoop) {
    // The fast tables and their canonical codes stand in for the trees.
    if (OverSubscribed(LitLengths)) RaiseInternal("over-subscribed set of literal/length codes [InflateDynamicBlock]");
    if (OverSubscribed(DistLengths)) RaiseInternal("over-subscribed set of distance codes [InflateDynamicBlock]");
    TFastTables Fast;
    Fast.Build(LitLengths, DistLengths, C.Deflate64);
    DecodeData(C, nullptr, nullptr, Fast);
    return;
  }
  TAbDfDecodeHuffmanTree LitTree(286, 15, huDecoding);
  LitTree.Build(Lengths, 0, HLit, LengthExtraBits, 257);
  if (LitTree.OverSubscribed())
    RaiseInternal("over-subscribed set of literal/length codes [InflateDynamicBlock]");
  TAbDfDecodeHuffmanTree DistTree(C.Deflate64 ? 32 : 30, 15, huDecoding);
  DistTree.Build(Lengths, HLit, HDist, DistanceExtraBits, 0);
  if (DistTree.OverSubscribed()) RaiseInternal("over-subscribed set of distance codes [InflateDynamicBlock]");
  DecodeData(C, &LitTree, &DistTree, FixedFastTables().Deflate);
}

uint32_t InflateRun(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper, bool aUseFastLoop) {
  OVK_ASSERT(aSource != nullptr, "Inflate: a source stream is required");
  OVK_ASSERT(aDest != nullptr, "Inflate: a destination stream is required");

  // A private copy of the options; the caller's object is written only at
  // the end.
  TAbDeflateHelper Options;
  if (aHelper) Options.Assign(*aHelper);
  const int64_t SourceStart = aSource->Position();
  const int64_t DestStart = aDest->Position();

  if (Options.OnProgressStep()) {
    if (Options.StreamSize() == -1) Options.SetStreamSize(aSource->Size());
  } else {
    Options.SetOnProgressStep(nullptr);
    Options.SetStreamSize(0);
  }

  std::unique_ptr<TAbLogger> Log;
  if (!Options.LogFile().empty()) {
    Log = std::make_unique<TAbLogger>(Options.LogFile());
    Log->WriteLine("INFLATING STREAM...");
    Log->WriteLine("Need to recompile the app with UseLogging turned on");
  }

  const bool Deflate64 = (Options.Options() & AbDfOptionDeflate64) != 0;
  const bool UseCRC32 = (Options.Options() & AbDfOptionAdler32) == 0;
  const bool TestOnly = (Options.Options() & AbDfOptionTestOnly) != 0;

  std::unique_ptr<TAbDfInBitStream> Reader;
  std::unique_ptr<TAbDfOutputWindow> Window;
  uint32_t Result = 0;
  std::exception_ptr Failure;
  try {
    Reader = std::make_unique<TAbDfInBitStream>(aSource, Options.StreamSize(), Options.OnProgressStep());
    Window = std::make_unique<TAbDfOutputWindow>(aDest, Deflate64, UseCRC32, Options.PartialSize(), TestOnly,
                                                 Log.get());
    TInflateContext C{*Reader, *Window, Deflate64, aUseFastLoop};
    bool LastBlock;
    do {
      LastBlock = Reader->ReadBit();
      switch (Reader->ReadBits(2)) {
      case 0:
        InflateStoredBlock(C);
        break;
      case 1:
        InflateFixedBlock(C);
        break;
      case 2:
        InflateDynamicBlock(C);
        break;
      default:
        RaiseInternal("starting new block, but invalid block type [Inflate]");
      }
    } while (!LastBlock);
    Result = Window->Checksum();
    if (TestOnly && aHelper) aHelper->SetNormalSize(Window->Position());
  } catch (const EAbPartSizedInflate &) {
    Result = 0;
  } catch (const EAbAbortProgress &) {
    Result = 0;
  } catch (const EAbInternalInflateError &E) {
    try {
      if (Log) Log->WriteLine("Internal exception raised: " + E.Message());
    } catch (...) {
      // The log is a diagnostic; the inflate error below is what counts.
    }
    Failure = std::make_exception_ptr(EAbInflateError(E.Message()));
  } catch (...) {
    Failure = std::current_exception();
  }

  // Finish in order: the window writes out what it holds, the reader puts the
  // source back after the data consumed, the log is flushed. After a failure
  // the first exception is the one reported.
  auto FinishStep = [&Failure](auto &&aStep) {
    try {
      aStep();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  };
  if (Window) FinishStep([&] { Window->Finish(); });
  if (Reader) FinishStep([&] { Reader->Finish(); });
  if (Log) FinishStep([&] { Log->Close(); });
  if (Failure) std::rethrow_exception(Failure);

  if (aHelper) {
    if (!TestOnly) aHelper->SetNormalSize(aDest->Position() - DestStart);
    aHelper->SetCompressedSize(aSource->Position() - SourceStart);
  }
  return Result;
}

} // namespace

uint32_t Inflate(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper) {
  return InflateRun(aSource, aDest, aHelper, true);
}

namespace inflate_detail {
uint32_t InflateUsing(TStream *aSource, TStream *aDest, TAbDeflateHelper *aHelper, TAbDfDecodeLoop aLoop) {
  return InflateRun(aSource, aDest, aHelper, aLoop == dlFast);
}
} // namespace inflate_detail

} // namespace ovk
