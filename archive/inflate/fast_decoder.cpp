#include "archive/inflate/fast_decoder.h"

#include <bit>
#include <cstring>

#include "archive/inflate/huffman_tree.h"
#include "platform/byte_order.h"

namespace ovk::inflate_detail {

namespace {

// Fast-loop tables. The fast loop looks symbols up in small flat tables of
// the next P bits (P = 11 for literal/length codes, 8 for distance codes;
// a shorter tree's codes repeat to fill them) whose entries say directly what
// to do, so that the hot symbols stay in the first-level cache. A code longer
// than P bits is found in a subtable indexed by the bits after its first P,
// which the entry of those P bits points to. Entry layout:
//   bits  0-7   bits to consume: code length plus extra bits (none in an
//               entry that points to a subtable)
//   bits  8-11  code length (where the extra bits start); in an entry that
//               points to a subtable, the bits that index it
//   bit  12     end of block          } with bit 14
//   bit  13     longer than P bits    }
//   bit  14     exceptional: end of block, long code, or no valid symbol
//   bit  15     literal
//   bits 16-31  literal byte, length base or distance base; in an entry of
//               a long code, where its subtable starts in the entries (0:
//               no subtable, the canonical code decodes it)
constexpr uint32_t FastEndOfBlock = 0x1000;
constexpr uint32_t FastLong = 0x2000;
constexpr uint32_t FastExceptional = 0x4000;
constexpr uint32_t FastLiteral = 0x8000;

constexpr uint32_t FastEntry(uint32_t aValue, uint32_t aCodeLength, uint32_t aExtra) {
  return aValue << 16 | aCodeLength << 8 | (aCodeLength + aExtra);
}

// The fast entry of literal/length symbol aSym whose code is aCodeLength
// bits long.
[[gnu::always_inline]] inline uint32_t FastLitLenEntry(uint32_t aSym, uint32_t aCodeLength, bool aDeflate64) {
  if (aSym < 256) return FastEntry(aSym, aCodeLength, 0) | FastLiteral;
  if (aSym == 256) return FastEntry(0, aCodeLength, 0) | FastExceptional | FastEndOfBlock;
  if (aSym > 285) return FastExceptional;
  if (!aDeflate64 && aSym == 285) return FastEntry(258, aCodeLength, 0);
  return FastEntry(LengthBase[aSym - 257], aCodeLength, LengthExtraBits[aSym - 257]);
}

[[gnu::always_inline]] inline uint32_t FastDistEntry(uint32_t aSym, uint32_t aCodeLength, bool aDeflate64) {
  if (aSym > 31 || (!aDeflate64 && aSym > 29)) return FastExceptional;
  return FastEntry(DistanceBase[aSym], aCodeLength, DistanceExtraBits[aSym]);
}

// The subtable entry that the entry aEntry of a long code points to, for
// the bits after the table's aTableBits.
[[gnu::always_inline]] inline uint32_t SubtableEntry(const uint32_t *aEntries, uint32_t aEntry,
                                                     uint64_t aBits, int32_t aTableBits) {
  const uint32_t Index = static_cast<uint32_t>(aBits >> aTableBits) & ((1u << ((aEntry >> 8) & 15)) - 1);
  return aEntries[(aEntry >> 16) + Index];
}

// The value of a length or distance entry: its base plus the extra bits
// that follow its code in aBits.
[[gnu::always_inline]] inline uint32_t EntryValue(uint32_t aEntry, uint32_t aBits) {
  const uint32_t CodeLength = (aEntry >> 8) & 15;
  return (aEntry >> 16) + ((aBits >> CodeLength) & AbDfBitMasks[(aEntry & 0xFF) - CodeLength]);
}

} // namespace

namespace {

// Codes in canonical order (by length, then symbol) take consecutive
// values from the first code of their length. The table grows by
// doubling: once its first 2^(L-1) entries are right for every code of up
// to L-1 bits, a copy of them makes the first 2^L right too, and the codes
// of L bits go in at their reversed values. Entries no code reaches keep
// the invalid entry they start from.
//
// Longer codes follow with their first Bits bits in the table and the rest
// in a subtable. Left-aligned to 15 bits, canonical codes rise in canonical
// order, so the long codes that share their first bits come one after
// another, the longest last: the first of them opens the subtable, sized by
// the longest, and each fills every 2^(L - Bits)-th entry of it from the
// reversal of its remaining bits on. Subtables are taken from aSubNext on,
// inside aEntries.
template <int32_t Bits, typename TMake>
void FillTable(const TCanonicalCode &aCode, uint32_t *aEntries, uint32_t aTableStart, uint32_t &aSubNext,
               TMake &&aMake) {
  constexpr uint32_t Size = 1u << Bits;
  uint32_t *const Table = aEntries + aTableStart;
  // The first code of each length.
  std::array<uint32_t, 16> FirstCode{};
  for (uint32_t L = 2; L < 16; ++L) FirstCode[L] = (FirstCode[L - 1] + aCode.Count[L - 1]) << 1;
  // The longest code from length aL on whose first Bits bits are aPrefix
  // (the code's first bits as sent, most significant first).
  auto LongestUnder = [&](uint32_t aPrefix, uint32_t aL) {
    for (uint32_t M = 15; M > aL; --M) {
      const uint32_t Low = aPrefix << (M - Bits), High = (aPrefix + 1) << (M - Bits);
      const uint32_t First = FirstCode[M], End = FirstCode[M] + aCode.Count[M];
      if (First < High && Low < End) return M;
    }
    return aL;
  };
  Table[0] = FastExceptional;
  uint32_t Filled = 1;
  size_t Index = 0;
  uint32_t SubPrefix = ~0u; // the first bits of the subtable being filled
  uint32_t SubStart = 0;    // where it starts; 0 when it found no room
  uint32_t SubSize = 0;
  for (uint32_t L = 1; L < 16; ++L) {
    if (L <= static_cast<uint32_t>(Bits)) {
      std::memcpy(Table + Filled, Table, Filled * sizeof(uint32_t));
      Filled *= 2;
    }
    for (uint32_t k = 0; k < aCode.Count[L]; ++k) {
      const uint32_t Sym = aCode.Symbols[Index++];
      const uint32_t C = FirstCode[L] + k;
      if (C >= (1u << L)) continue; // no room left in an over-subscribed set
      const uint32_t Rev = ReverseCode(C, static_cast<int32_t>(L));
      if (L <= static_cast<uint32_t>(Bits)) {
        Table[Rev] = aMake(Sym, L);
        continue;
      }
      const uint32_t Prefix = C >> (L - Bits);
      if (Prefix != SubPrefix) {
        SubPrefix = Prefix;
        const uint32_t SubBits = LongestUnder(Prefix, L) - Bits;
        SubSize = 1u << SubBits;
        if (aSubNext + SubSize <= FastSubtablesStart + FastSubtableRoom) {
          SubStart = aSubNext;
          aSubNext += SubSize;
          std::fill_n(aEntries + SubStart, SubSize, FastExceptional);
          Table[Rev & (Size - 1)] = SubStart << 16 | FastExceptional | FastLong | SubBits << 8;
        } else {
          SubStart = 0;
          Table[Rev & (Size - 1)] = FastExceptional | FastLong;
        }
      }
      if (SubStart != 0)
        for (uint32_t j = Rev >> Bits; j < SubSize; j += 1u << (L - Bits)) aEntries[SubStart + j] = aMake(Sym, L);
    }
  }
}

} // namespace

void TFastTables::Build(std::span<const int32_t> aLitLengths, std::span<const int32_t> aDistLengths,
                        bool aDeflate64) {
  LitCode.Build(aLitLengths);
  DistCode.Build(aDistLengths);
  Fill(aDeflate64);
}

void TFastTables::Fill(bool aDeflate64) {
  uint32_t SubNext = FastSubtablesStart;
  FillTable<FastLitLenBits>(LitCode, Entries.data(), 0, SubNext, [&](uint32_t aSym, uint32_t aLen) {
    return FastLitLenEntry(aSym, aLen, aDeflate64);
  });
  FillTable<FastDistBits>(
      DistCode, Entries.data(), FastDistStart, SubNext,
      [&](uint32_t aSym, uint32_t aLen) { return FastDistEntry(aSym, aLen, aDeflate64); });
}

uint32_t TFastTables::LongLitLen(uint64_t aBits, bool aDeflate64) const {
  uint32_t Sym, L;
  return LitCode.Decode(aBits, Sym, L) ? FastLitLenEntry(Sym, L, aDeflate64) : FastExceptional;
}

uint32_t TFastTables::LongDist(uint64_t aBits, bool aDeflate64) const {
  uint32_t Sym, L;
  return DistCode.Decode(aBits, Sym, L) ? FastDistEntry(Sym, L, aDeflate64) : FastExceptional;
}

bool DecodeOneCareful(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T, bool aDeflate64) {
  const uint32_t *const Tab = T.Entries.data();
  // A code and its extra bits; bits past the end of the data peek as zeros,
  // and a code that needs them fails where they are discarded.
  const uint32_t Bits = R.PeekBits(T.LitCode.MaxLength + (aDeflate64 ? 16 : 5));
  uint32_t Entry = Tab[Bits & ((1u << FastLitLenBits) - 1)];
  if (Entry & FastLong)
    Entry = Entry >> 16 ? SubtableEntry(Tab, Entry, Bits, FastLitLenBits) : T.LongLitLen(Bits, aDeflate64);
  if (Entry & FastLiteral) {
    W.AddLiteral(static_cast<uint8_t>(Entry >> 16));
    R.DiscardBits(static_cast<int32_t>(Entry & 0xFF));
    return false;
  }
  if (Entry & FastExceptional) {
    if (!(Entry & FastEndOfBlock)) RaiseInvalidLengthSymbol();
    R.DiscardBits(static_cast<int32_t>(Entry & 0xFF));
    return true;
  }
  const uint32_t Len = EntryValue(Entry, Bits);
  R.DiscardBits(static_cast<int32_t>(Entry & 0xFF));
  const uint32_t DBits = R.PeekBits(T.DistCode.MaxLength + 14);
  uint32_t DEntry = Tab[FastDistStart + (DBits & ((1u << FastDistBits) - 1))];
  if (DEntry & FastLong)
    DEntry = DEntry >> 16 ? SubtableEntry(Tab, DEntry, DBits, FastDistBits) : T.LongDist(DBits, aDeflate64);
  if (DEntry & FastExceptional) {
    if (aDeflate64) RaiseNoDistanceCode();
    RaiseInvalidDistanceSymbol();
  }
  const uint32_t Dist = EntryValue(DEntry, DBits);
  R.DiscardBits(static_cast<int32_t>(DEntry & 0xFF));
  W.AddLenDist(static_cast<int32_t>(Len), static_cast<int32_t>(Dist));
  return false;
}

void HandBackBits(TAbDfInBitStream &R, const uint8_t *aP0, uint32_t aB0, const uint8_t *aIn, uint32_t aBitsLeft,
                  uint64_t aBitBuf) {
  const uint32_t BitsLeft = aBitsLeft & 0xFF;
  const uint64_t Consumed = aB0 + 8 * static_cast<uint64_t>(aIn - aP0) - BitsLeft;
  if (Consumed <= aB0) {
    const int32_t Left = static_cast<int32_t>(aB0 - Consumed);
    R.SetDirectState(aP0, static_cast<uint32_t>(aBitBuf) & AbDfBitMasks[Left], Left);
  } else {
    const uint64_t Words = (Consumed - aB0 + 31) / 32;
    const uint8_t *const Pos = aP0 + 4 * Words;
    const int32_t Left = static_cast<int32_t>(aB0 + 32 * Words - Consumed);
    R.SetDirectState(Pos, Left == 0 ? 0 : LoadLE32(Pos - 4) >> (32 - Left), Left);
  }
}

namespace {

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

const TFixedFastTables &FixedFastTablesOnce() {
  static const TFixedFastTables Tables;
  return Tables;
}
[[maybe_unused]] const TFixedFastTables &FixedFastTablesAtStartUp = FixedFastTablesOnce();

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


  // Where the fast loop took over the reader's state.
  struct TEntryState {
    const uint8_t *P0; // the reader's FBufPos
    uint32_t B0;       // the reader's FBitsLeft
  };

  // Hands the state back: the reader as HandBackBits leaves it, the window
  // with the bytes produced.
  [[gnu::cold]] [[gnu::noinline]] static void Commit(TAbDfInBitStream &R, TAbDfOutputWindow &W, TEntryState S,
                                                     const uint8_t *In, uint32_t aBitsLeft, uint64_t BitBuf,
                                                     uint8_t *Out) {
    W.SetDirectCurrent(Out);
    HandBackBits(R, S.P0, S.B0, In, aBitsLeft, BitBuf);
  }

  [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void RaiseAt(TAbDfInBitStream &R, TAbDfOutputWindow &W, TEntryState S,
                                                      const uint8_t *In, uint32_t BitsLeft, uint64_t BitBuf,
                                                      uint8_t *Out, void (*aRaise)()) {
    Commit(R, W, S, In, BitsLeft, BitBuf, Out);
    aRaise();
    __builtin_unreachable(); // every aRaise throws
  }

  // How one pass over the margins ended: at the end of the block; at the
  // output limit (the window has written out what was due and may offer
  // room for more); at a margin the loop cannot pass.
  enum class TRunEnd { EndOfBlock, OutputLimit, Margin };

  // One run of the loop up to its margins.
  //
  // Bit buffer: BitBuf holds the valid bits, the next one at bit 0; bits
  // above them are zero or the true bits that follow. The low byte of
  // BitsLeft counts the valid bits (0 to 63); its higher bits may hold
  // garbage from subtracting whole table entries (whose low byte is the
  // count to consume), which saves a mask per symbol. In is the first byte
  // not yet in BitBuf. After a refill at least 56 bits are valid.
  template <bool Deflate64, bool Bmi2>
  [[gnu::always_inline]] static inline TRunEnd RunBody(TAbDfInBitStream &R, TAbDfOutputWindow &W,
                                                       const TFastTables &T) {
    const TAbDfInBitStream::TDirectState Input = R.DirectState();
    const uint8_t *const P0 = Input.BufPos;
    if (Input.BufEnd - P0 < InputMargin) return TRunEnd::Margin;
    const TAbDfOutputWindow::TDirectRoom Room = W.DirectRoom();
    uint8_t *const OutLimit = Room.Limit;
    uint8_t *Out = Room.Current;
    if (OutLimit - Out <= 3) return TRunEnd::Margin;
    const uint8_t *const OutBase = Room.Base;
    const uint8_t *const InLimit = Input.BufEnd - InputMargin;

    // Both tables and their subtables from one base, which the loop keeps
    // in one register.
    const uint32_t *const Tab = T.Entries.data();
    const uint32_t *const LitTable = Tab;
    constexpr uint64_t LitMask = (uint64_t{1} << FastLitLenBits) - 1;
    constexpr uint64_t DistMask = (uint64_t{1} << FastDistBits) - 1;
    auto SubEntry = [Tab](uint32_t aEntry, uint64_t aBits, int32_t aTableBits) __attribute__((always_inline)) {
      return SubtableEntry(Tab, aEntry, aBits, aTableBits);
    };

    const TEntryState Start{P0, static_cast<uint32_t>(Input.BitsLeft)};
    uint64_t BitBuf = Input.BitBuffer;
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
          // Nothing was consumed for it; its subtable (or the canonical
          // code) decodes it after a refill, which leaves enough bits for
          // codes of up to 15 bits with their extra bits.
          Refill();
          Entry = Entry >> 16 ? SubEntry(Entry, BitBuf, FastLitLenBits) : T.LongLitLen(BitBuf, Deflate64);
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
          return TRunEnd::EndOfBlock;
        }
        if (Entry & FastExceptional) RaiseAt(R, W, Start, In, BitsLeft, BitBuf, Out, RaiseInvalidLengthSymbol);
      }
      const uint32_t Len = (Entry >> 16) + Extra(Saved, Entry);
      // The distance code is looked up with the bits left (at least 8); a
      // refill follows unless enough bits remain for the longest distance
      // code with its extra bits (28 bits, 29 in deflate64) and the next
      // lookup (11). After a refill at least 56 are valid.
      uint32_t DEntry = Tab[FastDistStart + (BitBuf & DistMask)];
      if ((BitsLeft & 0xFF) < (Deflate64 ? 29u : 28u) + FastLitLenBits) Refill();
      if (DEntry & FastExceptional) [[unlikely]] {
        if (DEntry & FastLong)
          DEntry = DEntry >> 16 ? SubEntry(DEntry, BitBuf, FastDistBits) : T.LongDist(BitBuf, Deflate64);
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
      TAbDfOutputWindow::CopyMatch(Out, Dist, Len);
      Out += Len;
    }
    // The entry looked up last is not consumed: the state handed back stands
    // before it.
    Commit(R, W, Start, In, BitsLeft, BitBuf, Out);
    W.AfterDirectWrites();
    // A pass starts below PassLimit, so one that ends at or above it has
    // made progress.
    return Out >= PassLimit ? TRunEnd::OutputLimit : TRunEnd::Margin;
  }

  // One run (see TFastRun): passes follow one another while each ends at
  // the output limit (every slice the window writes out), without the
  // careful step between them that only a margin of input or room needs.
  template <bool Deflate64, bool Bmi2>
  [[gnu::always_inline]] static inline bool RunPasses(TAbDfInBitStream &R, TAbDfOutputWindow &W,
                                                      const TFastTables &T) {
    for (;;) {
      const TRunEnd End = RunBody<Deflate64, Bmi2>(R, W, T);
      if (End != TRunEnd::OutputLimit) return End == TRunEnd::EndOfBlock;
    }
  }

  template <bool Deflate64>
  static bool RunPlain(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T) {
    return RunPasses<Deflate64, false>(R, W, T);
  }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // The same loop for processors with BMI2, whose shifts and bit-field
  // extraction take any register as count and need no masking.
  template <bool Deflate64>
  [[gnu::target("bmi2")]] static bool RunBmi2(TAbDfInBitStream &R, TAbDfOutputWindow &W, const TFastTables &T) {
    return RunPasses<Deflate64, true>(R, W, T);
  }
  static bool HasBmi2() {
    static const bool Has = __builtin_cpu_supports("bmi2");
    return Has;
  }
#endif

  static TFastRun Select(bool aDeflate64) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (HasBmi2()) return aDeflate64 ? RunBmi2<true> : RunBmi2<false>;
#endif
    return aDeflate64 ? RunPlain<true> : RunPlain<false>;
  }
};

} // namespace

const TFastTables &FixedFastTables(bool aDeflate64) {
  const TFixedFastTables &Tables = FixedFastTablesOnce();
  return aDeflate64 ? Tables.Deflate64 : Tables.Deflate;
}

TFastRun SelectFastRun(bool aDeflate64) { return TAbDfFastDecoder::Select(aDeflate64); }

} // namespace ovk::inflate_detail
